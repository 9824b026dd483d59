// The records the host reads after loading the library.
#include "exported.h"
#include "objlist/catalogue.h"

const char *const supported[] = {USBHOSTS_SUPPORTED_PATHS};
static_assert(sizeof(supported) / sizeof(supported[0]) == SL_USB_HOSTS_SUPPORTED_COUNT,
              "the catalogue's paths are the count the public header gives");

const char *const depends[1] = {nullptr};

const uint32_t notify[SL_USB_HOSTS_NOTIFY_COUNT] = {SL_NOTIFY_USB_ADD_REMOVE,
                                                    SL_NOTIFY_USB_MOUNT_UNMOUNT};

SlId _sl_id = {
    "sl_usb_hosts",
    3,
    0,
    supported,
    SL_USB_HOSTS_SUPPORTED_COUNT,
    depends,
    0,
    {0, 0, 0, 0},
    notify,
    SL_USB_HOSTS_NOTIFY_COUNT,
    0,
};

SlData *gpxSlData = nullptr;
SlToCall *pxSlToCall = nullptr;

#ifndef USBHOSTS_VERSION
#error "USBHOSTS_VERSION must give the project version (src/CMakeLists.txt sets it)"
#endif
// What `strings libusbhosts.so` shows to tell a firmware's build apart; not
// exported, kept by the link although no code reads it.
extern "C" const char usbhosts_version[] = "libusbhosts version " USBHOSTS_VERSION;
