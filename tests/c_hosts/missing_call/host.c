/*
 * A daemon that lacks one of the calls the library makes into it: the
 * example host's calls, built with one of them renamed away (the build
 * passes -D<call>=<other name> and HOST_LACKS, the call's name).  The
 * library must load (RTLD_NOW), answer INIT, and answer every request that
 * would call the host with -1 and an error naming the missing call, leaving
 * the response list empty; never crash.  The five exported functions that
 * call the host, called by the daemon directly, answer the same way.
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

#ifndef HOST_LACKS
#error "HOST_LACKS names the call this host lacks"
#endif

static unsigned unNamed;  /* errors naming the missing call */
static unsigned unOthers; /* every other message */
static char sLast[256];

void syslog(int iPriority, const char *pcFormat, ...)
{
    char sText[1024];
    va_list xArgs;
    va_start(xArgs, pcFormat);
    vsnprintf(sText, sizeof(sText), pcFormat, xArgs);
    va_end(xArgs);
    if ((iPriority & LOG_PRIMASK) == LOG_ERR && strstr(sText, HOST_LACKS " is NULL.") != NULL) {
        unNamed++;
    } else {
        unOthers++;
        memcpy(sLast, sText, sizeof(sLast) - 1);
    }
}

/* Errors, to the system logger only. */
static uint32_t getLogSettings(uint16_t unServiceId)
{
    (void)unServiceId;
    return 3 * 10 + 1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBUSBHOSTS.so\n", argv[0]);
        return 2;
    }
    void *pvLib = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (pvLib == NULL) {
        fprintf(stderr, "host without %s: %s\n", HOST_LACKS, dlerror());
        return 2;
    }
    int32_t (*pfnHandler)(SlToCall *, SlData *) =
        (int32_t(*)(SlToCall *, SlData *))dlsym(pvLib, "sl_usb_hosts_handler");
    if (pfnHandler == NULL) {
        fprintf(stderr, "host without %s: no sl_usb_hosts_handler\n", HOST_LACKS);
        return 2;
    }
    SlToCall xTable;
    memset(&xTable, 0, sizeof(xTable));
    xTable.pfnGetLogSettings = getLogSettings;
    xTable.pfnGetFromDb = host_readEmptyDatabase;


    static const struct {
        const char *pcName;
        int32_t iOps;
        uint16_t unNotifyId;
        int32_t iExpected;
    } axRequests[] = {
        {"INIT", SL_OP_INIT, 0, 0},
        {"NOTIFY 142", SL_OP_NOTIFY, SL_NOTIFY_USB_ADD_REMOVE, -1},
        {"NOTIFY 143", SL_OP_NOTIFY, SL_NOTIFY_USB_MOUNT_UNMOUNT, -1},
        {"MODIFY", SL_OP_MODIFY, 0, -1},
    };
    int iStatus = 0;
    for (size_t i = 0; i < sizeof(axRequests) / sizeof(axRequests[0]); i++) {
        const unsigned unBefore = unNamed;
        SlData xData;
        memset(&xData, 0, sizeof(xData));
        xData.iOps = axRequests[i].iOps;
        xData.unNotifyId = axRequests[i].unNotifyId;
        xData.pxNotifyParams = host_productParams();
        const int32_t iResult = pfnHandler(&xTable, &xData);
        const unsigned unTold = unNamed - unBefore;
        const int bOk = iResult == axRequests[i].iExpected && xData.pxObjList == NULL &&
                        unTold == (axRequests[i].iExpected != 0 ? 1u : 0u);
        printf("%s: %s answered %d (expected %d), %u error(s) naming %s, response list %s\n",
               bOk ? "ok" : "FAILED", axRequests[i].pcName, (int)iResult,
               (int)axRequests[i].iExpected, unTold, HOST_LACKS,
               xData.pxObjList == NULL ? "empty" : "NOT EMPTY");
        if (!bOk) {
            iStatus = 1;
        }
    }
    /* The exports a daemon may call itself, with a request of its own in
     * gpxSlData as the library's own path would have it. */
    static const char *const apcExports[] = {
        "usb_hosts_handleConnectedDevice", "usb_hosts_handleMountedDevice",
        "usb_utils_getUSBConnections", "usb_utils_getUSBInfo", "usb_utils_addPxslObj",
    };
    SlData **ppxSlData = (SlData **)dlsym(pvLib, "gpxSlData");
    SlToCall **ppxSlToCall = (SlToCall **)dlsym(pvLib, "pxSlToCall");
    if (ppxSlData == NULL || ppxSlToCall == NULL) {
        fprintf(stderr, "host without %s: no gpxSlData or pxSlToCall\n", HOST_LACKS);
        return 2;
    }
    for (size_t i = 0; i < sizeof(apcExports) / sizeof(apcExports[0]); i++) {
        void *pvExport = dlsym(pvLib, apcExports[i]);
        if (pvExport == NULL) {
            fprintf(stderr, "host without %s: no %s\n", HOST_LACKS, apcExports[i]);
            return 2;
        }
        SlData xData;
        memset(&xData, 0, sizeof(xData));
        xData.iOps = SL_OP_NOTIFY;
        *ppxSlToCall = &xTable;
        *ppxSlData = &xData;
        const unsigned unBefore = unNamed;
        int32_t iResult;
        if (i < 2) {
            iResult = ((int32_t(*)(void))pvExport)();
        } else if (i == 2) {
            iResult = ((int (*)(void))pvExport)();
        } else if (i == 3) {
            iResult = ((int32_t(*)(uint32_t))pvExport)(0);
        } else {
            iResult = ((int32_t(*)(const char *, const char *, uint16_t, const char *, int32_t,
                                   uint32_t, uint32_t))pvExport)(
                "Device.USB.USBHosts.Host.", "Alias", 42, "CPE-USB-Hosts-1", 0, OBJ_OP_ADD, 0);
        }
        *ppxSlData = NULL;
        const unsigned unTold = unNamed - unBefore;
        const int bOk = iResult == -1 && xData.pxObjList == NULL && unTold == 1;
        printf("%s: %s answered %d (expected -1), %u error(s) naming %s, response list %s\n",
               bOk ? "ok" : "FAILED", apcExports[i], (int)iResult, unTold, HOST_LACKS,
               xData.pxObjList == NULL ? "empty" : "NOT EMPTY");
        if (!bOk) {
            iStatus = 1;
        }
    }
    if (unOthers != 0) {
        printf("FAILED: %u other message(s), the last: %s", unOthers, sLast);
        iStatus = 1;
    }
    dlclose(pvLib);
    return iStatus;
}
