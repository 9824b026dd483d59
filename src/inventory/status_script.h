// The storage status script and the report it leaves behind.
#ifndef USBHOSTS_INVENTORY_STATUS_SCRIPT_H
#define USBHOSTS_INVENTORY_STATUS_SCRIPT_H

#include <stddef.h>

#define USBHOSTS_STATUS_SCRIPT "/opt/querna/etc/usb_automount_status.sh"
inline constexpr char kStatusCommand[] = USBHOSTS_STATUS_SCRIPT " status";
inline constexpr char kStatusReport[] = "/tmp/usb_info.txt";
// A report past this size is refused unread.  A gateway's few disks take a
// few hundred bytes (64 partitions about 1.2 KB); the bound keeps what one
// report can make the host allocate, whatever the cost per entry.
inline constexpr size_t kStatusReportMaxSize = 64u << 10;

#endif
