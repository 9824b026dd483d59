// The status script's unmount command line for one disk.
#ifndef USBHOSTS_INVENTORY_UNMOUNT_CMD_H
#define USBHOSTS_INVENTORY_UNMOUNT_CMD_H

#include <stddef.h>

#include "exported.h"

inline constexpr size_t kUnmountLineSize = 128;

// "<script> umount '<serial>'" with the serial quoted so that the shell takes
// it as one literal argument.  False, with sLine emptied, when the line does
// not fit: a cut line would break the quoting.
[[nodiscard]] bool usb_storage_unmountLine(const char (&acSerialNumber)[SL_VALUE_SIZE],
                                           char (&sLine)[kUnmountLineSize]);

#endif
