// The status script's report, read record by record.
#ifndef USBHOSTS_INVENTORY_STORAGE_READER_H
#define USBHOSTS_INVENTORY_STORAGE_READER_H

#include <stdint.h>

#include "inventory/checked_open.h"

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

#endif
