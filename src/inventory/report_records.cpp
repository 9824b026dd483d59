#include "inventory/report_records.h"

namespace {

// A conversion of at most WIDTH characters, the width written in.
#define USBHOSTS_TEXT(x) #x
#define USBHOSTS_CONVERSION(width, kind) "%" USBHOSTS_TEXT(width) kind
#define USBHOSTS_WORD USBHOSTS_CONVERSION(USBHOSTS_REPORT_WORD_WIDTH, "s")
#define USBHOSTS_SERIAL USBHOSTS_CONVERSION(USBHOSTS_REPORT_SERIAL_WIDTH, "s")
#define USBHOSTS_PATH USBHOSTS_CONVERSION(USBHOSTS_REPORT_PATH_WIDTH, "s")
// The disk's name runs to the end of its line, or to an "=" that would
// start the next key.
#define USBHOSTS_NAME USBHOSTS_CONVERSION(USBHOSTS_REPORT_NAME_WIDTH, "[^=\n]")

constexpr char kCountFormat[] = USBHOSTS_WORD " %u";
constexpr char kDiskFormat[] = USBHOSTS_WORD " " USBHOSTS_SERIAL " " USBHOSTS_NAME;
constexpr char kPartitionFormat[] =
    USBHOSTS_WORD " " USBHOSTS_PATH " " USBHOSTS_WORD " " USBHOSTS_WORD " " USBHOSTS_WORD
                  " " USBHOSTS_WORD " " USBHOSTS_WORD;

static_assert(sizeof(ReportRecords) < 512, "a report reader lives on the daemon's stack");

}  // namespace

ReportRecords::Record ReportRecords::next()
{
    switch (eState_) {
    case kFailed:
        return kFailed;
    case kEnd:
        if (bStarted_) {
            return kEnd;
        }
        bStarted_ = true;
        if (fscanf(pxFile_, kCountFormat, sLabel_, &unDiskCount_) != 2) {
            return fail(kDiskCount);
        }
        eState_ = unDiskCount_ == 0 ? kEnd : kDiskCount;
        return kDiskCount;
    case kDiskCount:
    case kPartCount:
    case kPartition:
        break;
    case kDisk:
        if (fscanf(pxFile_, kCountFormat, sLabel_, &unPartCount_) != 2) {
            return fail(kPartCount);
        }
        unPart_ = 0;
        eState_ = kPartCount;
        return kPartCount;
    }
    // After the count, a partition count or a partition: the next disk when
    // this one has no partition left (disks without partitions are passed
    // by), else its next partition.
    if (eState_ != kDiskCount && unPart_ == unPartCount_) {
        if (++unDisk_ >= unDiskCount_) {
            eState_ = kEnd;
            return kEnd;
        }
    }
    if (eState_ == kDiskCount || unPart_ == unPartCount_) {
        if (fscanf(pxFile_, kDiskFormat, sLabel_, sSerialNumber_, sDiskName_) != 3) {
            return fail(kDisk);
        }
        eState_ = kDisk;
        return kDisk;
    }
    if (fscanf(pxFile_, kPartitionFormat, sLabel_, sMountPath_, sFileSystem_, sTotalSize_,
               sUsedSpace_, sFreeSpace_, sPercentUsed_) != 7) {
        return fail(kPartition);
    }
    ++unPart_;
    eState_ = kPartition;
    return kPartition;
}
