// Operations of the service, called by the handler.
#ifndef USBHOSTS_SERVICE_SERVICE_H
#define USBHOSTS_SERVICE_SERVICE_H

#include "exported.h"

int32_t sl_usb_hosts_init(SlData *pxSlData);
int32_t sl_usb_hosts_uninit(SlData *pxSlData);
int32_t sl_usb_hosts_get(SlData *pxSlData);
int32_t sl_usb_hosts_notify(SlData *pxSlData);
int32_t sl_usb_hosts_modify(SlData *pxSlData);

#endif
