// The storage status script and the report it leaves behind.
#ifndef USBHOSTS_INVENTORY_STATUS_SCRIPT_H
#define USBHOSTS_INVENTORY_STATUS_SCRIPT_H

#include <stddef.h>

#define USBHOSTS_STATUS_SCRIPT "/opt/querna/etc/usb_automount_status.sh"
inline constexpr char kStatusCommand[] = USBHOSTS_STATUS_SCRIPT " status";
inline constexpr char kStatusReport[] = "/tmp/usb_info.txt";

#endif
