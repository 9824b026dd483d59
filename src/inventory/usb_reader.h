// The kernel's USB device listing, read whole from its file.
#ifndef USBHOSTS_INVENTORY_USB_READER_H
#define USBHOSTS_INVENTORY_USB_READER_H

#include "inventory/usb_block.h"

// The whole listing, NUL-terminated, in a heap buffer the caller frees; null
// after a logged failure.
[[nodiscard]] char *usb_utils_readUSBDevices();

#endif
