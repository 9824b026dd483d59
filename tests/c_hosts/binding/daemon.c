/*
 * Plays a configuration daemon as an integrator's would be: linked -rdynamic
 * (so that services find its help_* calls, those of the example host), with
 * globals of its own, one of
 * them named notify, and with another service library loaded RTLD_GLOBAL
 * before libusbhosts.  Checks that libusbhosts binds its own names to its
 * own definitions all the same: _sl_id's three pointers lead to its own
 * records, and serving INIT and a USB notification writes its own globals
 * and calls its own refresh, leaving the sibling's untouched.  The last
 * holds without the binding too: the library never calls its exported
 * refreshers itself.
 *
 * usage: daemon SIBLING.so LIBUSBHOSTS.so [--expect-interposed]
 *   --expect-interposed: the library was linked without its own binding;
 *   succeed only if every check sees the daemon's or the sibling's names win
 *   (shows that the checks can fail).
 * Exit status: 0 as expected, 1 a check failed, 2 cannot load.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_calls.h"
#include "usbhosts/usbhosts.h"

/* The daemon's own event list, exported with everything else. */
const uint32_t notify[SL_USB_HOSTS_NOTIFY_COUNT] = {1, 2};

/*
 * With AddressSanitizer: the sibling, built without its own binding, makes
 * its notify the daemon's, which the sanitizer reports as a violation of the
 * one-definition rule.  That is the situation under test, not a fault.
 */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define USBHOSTS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(USBHOSTS_UNDER_ASAN)
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "detect_odr_violation=0"; }
#endif

/* Level 3, no sink: the library adopts the setting and prints nothing. */
static uint32_t getLogSettings(uint16_t unServiceId)
{
    (void)unServiceId;
    return 30;
}

static int expectInterposed;
static int failures;

/* ok: the library's own binding held for this name. */
static void check(const char *pcWhat, int ok)
{
    const char *verdict;
    if (expectInterposed) {
        verdict = ok ? "NOT interposed (expected interposed)" : "interposed, as expected";
    } else {
        verdict = ok ? "ok" : "FAILED";
    }
    if (ok == expectInterposed) {
        failures++;
    }
    printf("%-58s %s\n", pcWhat, verdict);
}

/*
 * A check that holds however the library is bound: its request path calls
 * the work behind its exported refreshers, hidden names that nothing can
 * interpose, never the exported names themselves.
 */
static void checkEither(const char *pcWhat, int ok)
{
    if (!ok) {
        failures++;
    }
    printf("%-58s %s\n", pcWhat, ok ? "ok, under either binding" : "FAILED");
}

static void *need(void *pvHandle, const char *pcName, const char *pcFile)
{
    void *pv = dlsym(pvHandle, pcName);
    if (pv == NULL) {
        fprintf(stderr, "daemon: %s has no %s\n", pcFile, pcName);
        exit(2);
    }
    return pv;
}

static void *load(const char *pcFile)
{
    void *pv = dlopen(pcFile, RTLD_NOW | RTLD_GLOBAL);
    if (pv == NULL) {
        fprintf(stderr, "daemon: cannot load %s: %s\n", pcFile, dlerror());
        exit(2);
    }
    return pv;
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "--expect-interposed") != 0)) {
        fprintf(stderr, "usage: daemon SIBLING.so LIBUSBHOSTS.so [--expect-interposed]\n");
        return 2;
    }
    expectInterposed = argc == 4;
    void *pvSibling = load(argv[1]);
    void *pvLib = load(argv[2]);

    /* dlsym on a handle starts from that library: these are its own. */
    const SlId *pxId = need(pvLib, "_sl_id", argv[2]);
    void *pvOwnSupported = need(pvLib, "supported", argv[2]);
    void *pvOwnDepends = need(pvLib, "depends", argv[2]);
    void *pvOwnNotify = need(pvLib, "notify", argv[2]);
    SlToCall **ppxOwnToCall = need(pvLib, "pxSlToCall", argv[2]);
    uint16_t *punOwnLevel = need(pvLib, "unlibusbhostsLogLevel", argv[2]);
    int32_t (*pfnHandler)(SlToCall *, SlData *) =
        (int32_t(*)(SlToCall *, SlData *))need(pvLib, "sl_usb_hosts_handler", argv[2]);

    SlData **ppxSibSlData = need(pvSibling, "gpxSlData", argv[1]);
    SlToCall **ppxSibToCall = need(pvSibling, "pxSlToCall", argv[1]);
    uint16_t *punSibLevel = need(pvSibling, "unlibusbhostsLogLevel", argv[1]);
    uint16_t *punSibType = need(pvSibling, "unlibusbhostsLogType", argv[1]);
    unsigned *punSibCalls = need(pvSibling, "sibling_calls", argv[1]);
    SlData *pxSibSlData = *ppxSibSlData;
    SlToCall *pxSibToCall = *ppxSibToCall;
    uint16_t unSibLevel = *punSibLevel;
    uint16_t unSibType = *punSibType;

    check("_sl_id.ppcSupported is the library's supported", pxId->ppcSupported == pvOwnSupported);
    check("_sl_id.ppcDepends is the library's depends",
          (const void *)pxId->ppcDepends == pvOwnDepends);
    check("_sl_id.punNotify is the library's notify (not the daemon's)",
          (const void *)pxId->punNotify == pvOwnNotify && pxId->punNotify != notify);

    /* INIT, then a USB notification with one "Product" parameter. */
    SlToCall xTable;
    memset(&xTable, 0, sizeof(xTable));
    xTable.pfnGetLogSettings = getLogSettings;
    xTable.pfnGetFromDb = host_readEmptyDatabase;
    static SlData xRequest;
    static ParamList xParams;
    static ParamList xProduct;
    xRequest.iOps = SL_OP_INIT;
    int32_t iInit = pfnHandler(&xTable, &xRequest);
    host_listInit(&xParams.xLink);
    strcpy(xProduct.acName, "Product");
    strcpy(xProduct.acValue, "Mass Storage");
    host_listAppend(&xParams.xLink, &xProduct.xLink);
    xRequest.iOps = SL_OP_NOTIFY;
    xRequest.unNotifyId = SL_NOTIFY_USB_ADD_REMOVE;
    xRequest.pxNotifyParams = &xParams;
    int32_t iNotify = pfnHandler(&xTable, &xRequest);
    help_freeObjList(xRequest.pxObjList);
    printf("INIT answered %d, NOTIFY %u answered %d\n", (int)iInit,
           (unsigned)SL_NOTIFY_USB_ADD_REMOVE, (int)iNotify);

    check("the library's pxSlToCall holds the callback table", *ppxOwnToCall == &xTable);
    check("the library's log level is the host's setting", *punOwnLevel == 3);
    check("the sibling's pxSlToCall is untouched", *ppxSibToCall == pxSibToCall);
    check("the sibling's gpxSlData is untouched", *ppxSibSlData == pxSibSlData);
    check("the sibling's log settings are untouched",
          *punSibLevel == unSibLevel && *punSibType == unSibType);
    checkEither("the sibling's refresh functions were not called", *punSibCalls == 0);

    dlclose(pvLib);
    dlclose(pvSibling);
    if (failures != 0) {
        printf("%d check(s) did not hold\n", failures);
        return 1;
    }
    return 0;
}
