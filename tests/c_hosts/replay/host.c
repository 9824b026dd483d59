/*
 * Replays one listing or report through the library as a daemon would and
 * prints what it publishes: the answer to INIT and to the notification, the
 * response list entry by entry, and every message the library logs (the
 * system logger's records, which carry no clock).  The same program built
 * against two C libraries prints the same bytes for the same input, so the
 * two runs are compared as a transcript (tests/c_hosts/replay/run).
 *
 * The input sits at the library's fixed paths, put there by the caller:
 * the listing at /sys/kernel/debug/usb/devices (usb), the status report at
 * /tmp/usb_info.txt (storage).
 *
 * usage: host LIBUSBHOSTS.so usb|storage LEVEL
 */
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "host_calls.h"
#include "usbhosts/usbhosts.h"

void syslog(int iPriority, const char *pcFormat, ...)
{
    va_list xArgs;
    printf("log %d: ", iPriority & LOG_PRIMASK);
    va_start(xArgs, pcFormat);
    vprintf(pcFormat, xArgs);
    va_end(xArgs);
}

static uint32_t unLevel;

static uint32_t getLogSettings(uint16_t unServiceId)
{
    (void)unServiceId;
    return unLevel * 10 + 1;
}

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[2], "usb") != 0 && strcmp(argv[2], "storage") != 0)) {
        fprintf(stderr, "usage: %s LIBUSBHOSTS.so usb|storage LEVEL\n", argv[0]);
        return 2;
    }
    unLevel = (uint32_t)strtoul(argv[3], NULL, 10);
    void *pvLib = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (pvLib == NULL) {
        fprintf(stderr, "replay: %s\n", dlerror());
        return 2;
    }
    int32_t (*pfnHandler)(SlToCall *, SlData *) =
        (int32_t(*)(SlToCall *, SlData *))dlsym(pvLib, "sl_usb_hosts_handler");
    if (pfnHandler == NULL) {
        fprintf(stderr, "replay: no sl_usb_hosts_handler in %s\n", argv[1]);
        return 2;
    }
    SlToCall xTable;
    memset(&xTable, 0, sizeof(xTable));
    xTable.pfnGetLogSettings = getLogSettings;
    xTable.pfnGetFromDb = host_readEmptyDatabase;

    SlData xInit;
    memset(&xInit, 0, sizeof(xInit));
    xInit.iOps = SL_OP_INIT;
    printf("INIT: %d\n", (int)pfnHandler(&xTable, &xInit));

    SlData xNotify;
    memset(&xNotify, 0, sizeof(xNotify));
    xNotify.iOps = SL_OP_NOTIFY;
    xNotify.unNotifyId =
        strcmp(argv[2], "usb") == 0 ? SL_NOTIFY_USB_ADD_REMOVE : SL_NOTIFY_USB_MOUNT_UNMOUNT;
    xNotify.pxNotifyParams = host_productParams();
    const int32_t iResult = pfnHandler(&xTable, &xNotify);
    printf("NOTIFY %u: %d\n", (unsigned)xNotify.unNotifyId, (int)iResult);
    host_printResponse(xNotify.pxObjList);
    help_freeObjList(xNotify.pxObjList);
    fflush(stdout);
    dlclose(pvLib);
    return 0;
}
