/*
 * Another service library of the same daemon, loaded before libusbhosts with
 * RTLD_GLOBAL.  Every service exports the same conventional names; this one
 * also carries the log settings and refresh entry points of libusbhosts
 * itself, as a second build of it under another name would.  Each global
 * starts with a value of its own so that the daemon can tell whether
 * libusbhosts wrote it, and each function counts its calls.
 */
#include "usbhosts/usbhosts.h"

static SlData xSiblingRequest;
static SlToCall xSiblingTable;

const char *const supported[SL_USB_HOSTS_SUPPORTED_COUNT] = {"Device.Sibling"};
const char *const depends[1] = {"Device.Sibling.Base"};
const uint32_t notify[SL_USB_HOSTS_NOTIFY_COUNT] = {901, 902};
SlId _sl_id = {"sl_sibling", 3, 0, supported, 1, depends, 1, {0, 0, 0, 0}, notify, 2, 0};

SlData *gpxSlData = &xSiblingRequest;
SlToCall *pxSlToCall = &xSiblingTable;
uint16_t unlibusbhostsLogLevel = 4321;
uint16_t unlibusbhostsLogType = 8765;

unsigned sibling_calls;

int32_t usb_hosts_handleConnectedDevice(void)
{
    sibling_calls++;
    return 0;
}

int32_t usb_hosts_handleMountedDevice(void)
{
    sibling_calls++;
    return 0;
}
