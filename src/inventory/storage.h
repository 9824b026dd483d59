// The storage status script and its report.
#ifndef USBHOSTS_INVENTORY_STORAGE_H
#define USBHOSTS_INVENTORY_STORAGE_H

#include <stddef.h>
#include <stdint.h>

#include "objlist/objlist.h"

inline constexpr char kStatusScript[] = "/opt/querna/etc/usb_automount_status.sh";
inline constexpr char kStatusReport[] = "/tmp/usb_info.txt";
inline constexpr size_t kUnmountLineSize = 128;

// One partition record of the report, with its disk's serial number.
struct StoragePartition {
    const char *pcSerialNumber;
    const char *pcMountPath;
    const char *pcFileSystem;
    const char *pcTotalSize;
    const char *pcUsedSpace;
    const char *pcFreeSpace;
    char *pcPercentUsed;  // trimmed in place when published
};

// The MountedDevice entries of one read of the report.
struct StoragePublisher {
    EntryWriter xWriter;
    AliasSet xAliases;
};

// Appends one MountedDevice add entry for a partition; once an entry or
// parameter could not be queued, xPublisher.xWriter.iResult holds -12 and
// nothing more is queued.
void usb_storage_publishPartition(StoragePublisher &xPublisher, const StoragePartition &xPart);

// "<script> umount '<serial>'" with the serial quoted so that the shell takes
// it as one literal argument.  False, with sLine emptied, when the line does
// not fit: a cut line would break the quoting.
[[nodiscard]] bool usb_storage_unmountLine(const char (&acSerialNumber)[SL_VALUE_SIZE],
                                           char (&sLine)[kUnmountLineSize]);

#endif
