/*
 * The smallest host for libusbhosts.so: what a configuration daemon provides
 * and how it talks to the library.  It loads the library, reads _sl_id,
 * serves an INIT and a USB notification (NOTIFY 142 with a "Product"
 * parameter, as when a memory stick is plugged in), and prints the entries
 * the library appends to the response list, which a daemon would then apply
 * to its database.  Its database is empty, so there is nothing to delete.
 *
 * Build: cc -rdynamic -I<prefix>/include host.c host_calls.c -ldl
 * (-rdynamic: the library takes help_* and scapi_spawn from the program that
 * loads it; host_calls.c has them)
 * usage: host [LIBRARY]          default: /usr/lib/libusbhosts.so
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "host_calls.h"
#include "usbhosts/usbhosts.h"

/* --- the callback table ---------------------------------------------- */

/* Level 6 (INFO and more severe), console: level * 10 + sink mask. */
static uint32_t getLogSettings(uint16_t unServiceId)
{
    (void)unServiceId;
    return 6 * 10 + 2;
}

/* --- serving requests ------------------------------------------------ */

int main(int argc, char **argv)
{
    const char *pcLibrary = argc > 1 ? argv[1] : "/usr/lib/libusbhosts.so";
    void *pvLib = dlopen(pcLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (pvLib == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    const SlId *pxId = dlsym(pvLib, "_sl_id");
    int32_t (*pfnHandler)(SlToCall *, SlData *) =
        (int32_t(*)(SlToCall *, SlData *))dlsym(pvLib, "sl_usb_hosts_handler");
    if (pxId == NULL || pfnHandler == NULL) {
        fprintf(stderr, "host: %s is not a service library\n", pcLibrary);
        dlclose(pvLib);
        return 1;
    }

    printf("service %s\n", pxId->pcName);
    for (uint32_t i = 0; i < pxId->unSupportedCount; i++) {
        printf("  serves %s\n", pxId->ppcSupported[i]);
    }
    for (uint32_t i = 0; i < pxId->unNotifyCount; i++) {
        printf("  wants notification %u\n", (unsigned)pxId->punNotify[i]);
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
    xNotify.unNotifyId = SL_NOTIFY_USB_ADD_REMOVE;
    xNotify.pxNotifyParams = host_productParams();
    int32_t iResult = pfnHandler(&xTable, &xNotify);
    printf("NOTIFY %u: %d\n", (unsigned)xNotify.unNotifyId, (int)iResult);
    host_printResponse(xNotify.pxObjList);
    help_freeObjList(xNotify.pxObjList);

    dlclose(pvLib);
    return 0;
}
