// The status script's report as the records it is made of, read one at a
// time from a stream: a disk count, then per disk its serial line and its
// partition count, then one record of seven words per partition.  Words,
// not lines: each conversion takes the next word, at most its width.  No
// file and no log of its own: the library reads its report with it, and the
// field tool reads a customer's report with it, so both read alike.
#ifndef USBHOSTS_INVENTORY_REPORT_RECORDS_H
#define USBHOSTS_INVENTORY_REPORT_RECORDS_H

#include <stdio.h>

#include "inventory/input_limits.h"

class ReportRecords {
public:
    enum Record : signed char {
        kFailed = -1,    // the record the stream should hold next cannot be read
        kEnd = 0,        // the last partition of the last disk was read
        kPartition = 1,  // a partition record: the fields below
        kDiskCount,      // diskCount()
        kDisk,           // disk(): its serial number and name
        kPartCount,      // partCount() of disk()
    };

    explicit ReportRecords(FILE *pxFile) : pxFile_(pxFile) {}

    // The next record; after kFailed, failed() names the record that could
    // not be read, and every later call gives kFailed again.
    Record next();

    Record failed() const { return eFailed_; }
    unsigned int diskCount() const { return unDiskCount_; }
    unsigned int disk() const { return unDisk_; }  // from 0
    unsigned int partCount() const { return unPartCount_; }
    const char *serialNumber() const { return sSerialNumber_; }
    const char *diskName() const { return sDiskName_; }
    const char *mountPath() const { return sMountPath_; }
    const char *fileSystem() const { return sFileSystem_; }
    const char *totalSize() const { return sTotalSize_; }
    const char *usedSpace() const { return sUsedSpace_; }
    const char *freeSpace() const { return sFreeSpace_; }
    char *percentUsed() { return sPercentUsed_; }

private:
    Record fail(Record eWhat)
    {
        eFailed_ = eWhat;
        eState_ = kFailed;
        return kFailed;
    }

    FILE *pxFile_;
    // What was read last: kEnd before the first record.
    Record eState_ = kEnd;
    Record eFailed_ = kEnd;
    bool bStarted_ = false;
    unsigned int unDiskCount_ = 0;
    unsigned int unDisk_ = 0;
    unsigned int unPartCount_ = 0;
    unsigned int unPart_ = 0;
    char sLabel_[kReportWordWidth + 1] = {};
    char sSerialNumber_[kReportSerialWidth + 1] = {};
    char sDiskName_[kReportNameWidth + 1] = {};
    char sMountPath_[kReportPathWidth + 1] = {};
    char sFileSystem_[32] = {};
    char sTotalSize_[32] = {};
    char sUsedSpace_[32] = {};
    char sFreeSpace_[32] = {};
    char sPercentUsed_[32] = {};
};

#endif
