// The status script's report, read record by record.
#ifndef USBHOSTS_INVENTORY_STORAGE_READER_H
#define USBHOSTS_INVENTORY_STORAGE_READER_H

#include <stdint.h>

#include "inventory/checked_open.h"
#include "inventory/report_records.h"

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
    usbfile::File xFile_;
    ReportRecords xRecords_;
};

#endif
