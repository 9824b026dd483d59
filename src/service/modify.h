// The unmount operation of the service, called by the handler for MODIFY.
#ifndef USBHOSTS_SERVICE_MODIFY_H
#define USBHOSTS_SERVICE_MODIFY_H

#include "exported.h"

int32_t sl_usb_hosts_modify(SlData *pxSlData);

#endif
