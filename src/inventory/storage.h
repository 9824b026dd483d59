// The storage status script and its report.
#ifndef USBHOSTS_INVENTORY_STORAGE_H
#define USBHOSTS_INVENTORY_STORAGE_H

#include <stddef.h>
#include <stdint.h>

#include "inventory/file.h"

inline constexpr char kStatusScript[] = "/opt/querna/etc/usb_automount_status.sh";
inline constexpr char kStatusReport[] = "/tmp/usb_info.txt";
inline constexpr usbfile::FixedPath kStatusReportFile{"/tmp", "usb_info.txt", kStatusReport};
// A report past this size is refused unread.  A gateway's few disks take a
// few hundred bytes (64 partitions about 1.2 KB); the bound keeps what one
// report can make the host allocate, whatever the cost per entry.
inline constexpr size_t kStatusReportMaxSize = 64u << 10;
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

// Appends one MountedDevice add entry for a partition: 0, or -12 when an
// entry or parameter could not be queued (the rest of the partition is not).
[[nodiscard]] int32_t usb_storage_publishPartition(const StoragePartition &xPart);

// "<script> umount '<serial>'" with the serial quoted so that the shell takes
// it as one literal argument.  False, with sLine emptied, when the line does
// not fit: a cut line would break the quoting.
[[nodiscard]] bool usb_storage_unmountLine(const char *pcSerialNumber,
                                           char (&sLine)[kUnmountLineSize]);

#endif
