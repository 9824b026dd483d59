// The kernel's USB device listing, cut into one record per device.
#ifndef USBHOSTS_INVENTORY_USB_BLOCK_H
#define USBHOSTS_INVENTORY_USB_BLOCK_H

#include "inventory/input_limits.h"

// One device block of the listing.  Every pc* field is a view into the
// listing buffer (null: the block lacks its key); only the driver names are
// copied, joined by "/".
struct UsbDeviceInfo {
    char *pcVer;
    char *pcCls;
    char *pcSub;
    char *pcProt;
    char *pcVendor;
    char *pcProdID;
    char *pcPort;
    char *pcManufacturer;
    char *pcProduct;
    char *pcSerialNumber;
    char sDriver[kUsbDriverJoinSize];
};

// The next block at *ppcCursor (terminated in place), or null at the end.
char *usb_utils_nextUSBBlock(char **ppcCursor);
// Fills a cleared record from a block, cutting its values in place.
void usb_utils_parseUSBBlock(char *pcBlock, UsbDeviceInfo *pxInfo);
// True for a block with nothing but white space in it.
bool usb_reader_isBlankBlock(const char *pcBlock);

#endif
