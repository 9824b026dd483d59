// Which USB device each disk of the storage report is, and why a disk of the
// listing is not in the report.  The status script names a USB disk by its
// device's serial number, trimmed and with blanks, control bytes and "%"
// written as %XX; it leaves out a disk whose serial number so written is
// longer than the library reads, and names one without a serial number by
// its block device ("%sdb"), which the listing does not give.
#ifndef USBHOSTS_TOOL_DISKS_H
#define USBHOSTS_TOOL_DISKS_H

#include <string>

#include "inventory.h"

namespace sim {

// The serial number as the script writes it in the report.
std::string reportSerial(const std::string &serial);

// Gives each MountedDevice row the Host row of its disk, and, once a report
// has been read (inventory.reportRead), lists the USB disks of the listing
// that no MountedDevice row names, each with the reason where one can be
// told.
void pairDisks(Inventory &inventory);

}  // namespace sim

#endif
