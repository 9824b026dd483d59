/*
 * A daemon whose framework has no help_freeObjList.  The library cannot hand
 * its database reads back there, and says so once per load, when errors are
 * shown: checked over three MODIFY requests that each read the database,
 * the first of them with logging silenced.
 *
 * usage: host LIBUSBHOSTS.so        Exit status: 0 as expected, 1 not, 2 cannot load.
 */
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "host_calls.h"
#include "usbhosts/usbhosts.h"

static unsigned unTold;   /* messages naming help_freeObjList */
static unsigned unErrors; /* every other message */

static void record(const char *pcFormat, va_list xArgs) __attribute__((format(printf, 1, 0)));
static void record(const char *pcFormat, va_list xArgs)
{
    char sText[1024];
    vsnprintf(sText, sizeof(sText), pcFormat, xArgs);
    if (strstr(sText, "help_freeObjList") != NULL && strstr(sText, "stays allocated") != NULL) {
        unTold++;
    } else {
        unErrors++;
    }
}

void syslog(int iPriority, const char *pcFormat, ...)
{
    va_list xArgs;
    (void)iPriority;
    va_start(xArgs, pcFormat);
    record(pcFormat, xArgs);
    va_end(xArgs);
}

/* The example host's calls, built with its help_freeObjList renamed to
 * host_lacks_help_freeObjList (-Dhelp_freeObjList=host_lacks_help_freeObjList),
 * so that the library finds no release call.  The host still releases the
 * lists its database reads filled, so that nothing counts as a leak. */
static ObjList *apxReads[8];
static unsigned unReads;

static uint32_t unLogSettings;

static uint32_t getLogSettings(uint16_t unServiceId)
{
    (void)unServiceId;
    return unLogSettings;
}

/* A database without the instance: the MODIFY finds no serial number. */
static int32_t getFromDb(ObjList *pxList, void *pvScratch, const char *pcPath, int32_t iMode,
                         int32_t iFlags)
{
    if (unReads < sizeof(apxReads) / sizeof(apxReads[0])) {
        apxReads[unReads++] = pxList;
    }
    return host_readEmptyDatabase(pxList, pvScratch, pcPath, iMode, iFlags);
}

int main(int argc, char **argv)
{
    void *pvLib;
    int32_t (*pfnHandler)(SlToCall *, SlData *);
    SlToCall xTable;
    static ObjList xHead, xObj;
    static ParamList xEnable;
    int iRequest;
    unsigned unRead;

    if (argc != 2) {
        fprintf(stderr, "usage: host LIBUSBHOSTS.so\n");
        return 2;
    }
    pvLib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (pvLib == NULL) {
        fprintf(stderr, "host: cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    pfnHandler = (int32_t(*)(SlToCall *, SlData *))dlsym(pvLib, "sl_usb_hosts_handler");
    if (pfnHandler == NULL) {
        fprintf(stderr, "host: %s has no sl_usb_hosts_handler\n", argv[1]);
        return 2;
    }
    memset(&xTable, 0, sizeof(xTable));
    xTable.pfnGetLogSettings = getLogSettings;
    xTable.pfnGetFromDb = getFromDb;

    for (iRequest = 0; iRequest < 3; iRequest++) {
        SlData xRequest;
        memset(&xRequest, 0, sizeof(xRequest));
        /* Level 0 first (nothing shown), then level 3 to the system logger. */
        unLogSettings = iRequest == 0 ? 2 : 31;
        host_listInit(&xHead.xLink);
        memset(&xObj, 0, sizeof(xObj));
        strcpy(xObj.acName, "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.");
        xObj.nObjId = 83;
        host_listInit(&xObj.xParamList);
        memset(&xEnable, 0, sizeof(xEnable));
        strcpy(xEnable.acName, "Enable");
        strcpy(xEnable.acValue, "false");
        xEnable.nParamId = 84;
        host_listAppend(&xObj.xParamList, &xEnable.xLink);
        host_listAppend(&xHead.xLink, &xObj.xLink);
        xRequest.iOps = SL_OP_MODIFY;
        xRequest.pxObjList = &xHead;
        printf("MODIFY %d answered %d\n", iRequest + 1, (int)pfnHandler(&xTable, &xRequest));
    }
    printf("told %u time(s) that help_freeObjList is missing, %u other message(s)\n", unTold,
           unErrors);
    dlclose(pvLib);
    for (unRead = 0; unRead < unReads; unRead++) {
        host_lacks_help_freeObjList(apxReads[unRead]);
    }
    return unTold == 1 ? 0 : 1;
}
