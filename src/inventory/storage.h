// The storage status script and its report.
#ifndef USBHOSTS_INVENTORY_STORAGE_H
#define USBHOSTS_INVENTORY_STORAGE_H

#include <stddef.h>
#include <stdint.h>

#include "inventory/checked_open.h"
#include "objlist/objlist.h"

#define USBHOSTS_STATUS_SCRIPT "/opt/querna/etc/usb_automount_status.sh"
inline constexpr char kStatusCommand[] = USBHOSTS_STATUS_SCRIPT " status";
inline constexpr char kStatusReport[] = "/tmp/usb_info.txt";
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

// A fresh report, asked of the status script, read record by record.  Every
// record overwrites the previous one's fields, except the serial number,
// which stays for its disk's partitions.
class StorageReport {
public:
    // Runs the status command and opens the report it writes.
    StorageReport();
    // 1 with the next partition record in xPart (valid until the next
    // call); 0 at the end of the report; -1 after a failure it has logged.
    [[nodiscard]] int32_t next(StoragePartition &xPart);

private:
    [[nodiscard]] int32_t nextDisk();

    usbfile::File xFile_;
    bool bStarted_ = false;
    unsigned int unDiskCount_ = 0;
    unsigned int unDisk_ = 0;  // the disk whose partitions are read
    unsigned int unPartCount_ = 0;
    unsigned int unPart_ = 0;
    char sLabel_[21] = {};
    char sSerialNumber_[65] = {};
    char sDiskName_[101] = {};
    char sMountPath_[101] = {};  // the report's conversion takes at most 100 characters
    char sFileSystem_[32] = {};
    char sTotalSize_[32] = {};
    char sUsedSpace_[32] = {};
    char sFreeSpace_[32] = {};
    char sPercentUsed_[32] = {};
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
