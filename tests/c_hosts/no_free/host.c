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
#include <stdlib.h>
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

/* Every block is kept, so that nothing the library leaves counts as a leak. */
static void *apvBlocks[64];
static unsigned unBlocks;

static void *keep(void *pv)
{
    if (pv != NULL && unBlocks < sizeof(apvBlocks) / sizeof(apvBlocks[0])) {
        apvBlocks[unBlocks++] = pv;
        return pv;
    }
    free(pv);
    return NULL;
}

void *help_calloc(size_t nmemb, size_t size, const char *pcFile, int iLine)
{
    (void)pcFile;
    (void)iLine;
    return keep(calloc(nmemb, size));
}

ObjList *help_addObjList(ObjList *pxList, const char *pcName, uint16_t unServiceId,
                         int32_t iReserved, uint32_t unOperation, int32_t iReserved2)
{
    ObjList *pxObj;
    (void)unServiceId;
    (void)iReserved;
    (void)unOperation;
    (void)iReserved2;
    pxObj = keep(calloc(1, sizeof(*pxObj)));
    if (pxList == NULL || pxObj == NULL) {
        return NULL;
    }
    snprintf(pxObj->acName, sizeof(pxObj->acName), "%s", pcName);
    host_listInit(&pxObj->xParamList);
    host_listAppend(&pxList->xLink, &pxObj->xLink);
    return pxObj;
}

ParamList *help_addParamList(ObjList *pxObj, const char *pcName, int32_t iReserved,
                             const char *pcValue, int32_t iReserved2)
{
    ParamList *pxParam;
    (void)iReserved;
    (void)iReserved2;
    pxParam = keep(calloc(1, sizeof(*pxParam)));
    if (pxObj == NULL || pxParam == NULL) {
        return NULL;
    }
    snprintf(pxParam->acName, sizeof(pxParam->acName), "%s", pcName);
    snprintf(pxParam->acValue, sizeof(pxParam->acValue), "%s", pcValue);
    host_listAppend(&pxObj->xParamList, &pxParam->xLink);
    return pxParam;
}

int scapi_spawn(const char *pcCommand, int32_t iWait, int32_t *piTimeout)
{
    (void)pcCommand;
    (void)iWait;
    (void)piTimeout;
    return 0;
}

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
    (void)pxList;
    (void)pvScratch;
    (void)pcPath;
    (void)iMode;
    (void)iFlags;
    return 0;
}

int main(int argc, char **argv)
{
    void *pvLib;
    int32_t (*pfnHandler)(SlToCall *, SlData *);
    SlToCall xTable;
    static ObjList xHead, xObj;
    static ParamList xEnable;
    int iRequest;
    unsigned unBlock;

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
    for (unBlock = 0; unBlock < unBlocks; unBlock++) {
        free(apvBlocks[unBlock]);
    }
    return unTold == 1 ? 0 : 1;
}
