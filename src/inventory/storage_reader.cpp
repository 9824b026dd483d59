// Asks the status script for a fresh report and reads it record by record.
#include <stdio.h>
#include <time.h>

#include "inventory/storage_reader.h"

#include "host_args.h"
#include "inventory/input_limits.h"
#include "inventory/status_script.h"
#include "service/log.h"

namespace {

// The reader's messages carry the name of the operation that reads.
constexpr char kReaderLogName[] = "usb_utils_getUSBInfo";

// The command runs before the report is opened: its result says nothing of
// the report, which is read whatever the script did.  Returns when it was
// started: a report written since may have more than one link.
time_t usb_storage_runStatus()
{
    time_t tStarted = time(nullptr);
    if (tStarted == static_cast<time_t>(-1)) {
        tStarted = 0;  // no clock: one link only, as for any other file
    }
    int32_t iSpawnArg = kSpawnArg;
    (void)scapi_spawn(kStatusCommand, kSpawnMode, &iSpawnArg);
    return tStarted;
}

// The record the report should have held next, named as the gateway's
// operators know these messages.
void usb_storage_logFailure(ReportRecords::Record eWhat)
{
    switch (eWhat) {
    case ReportRecords::kDiskCount:
        USB_ERROR(kReaderLogName, "failed to read diskcount from /tmp/usb_info.txt\n");
        break;
    case ReportRecords::kDisk:
        USB_ERROR(kReaderLogName, "failed to read diskname from /tmp/usb_info.txt");
        break;
    case ReportRecords::kPartCount:
        USB_ERROR(kReaderLogName, "failed to read diskpartcount from /tmp/usb_info.txt");
        break;
    default:
        USB_ERROR(kReaderLogName, "failed to read diskpartvalue from /tmp/usb_info.txt\n");
        break;
    }
}

}  // namespace

StorageReport::StorageReport()
    : xFile_(kStatusReport, kStatusReportMaxSize, kReaderLogName, usb_storage_runStatus()),
      xRecords_(xFile_.get())
{
}

int32_t StorageReport::next(StoragePartition &xPart)
{
    if (!xFile_) {
        USB_ERROR(kReaderLogName, "failed to read /tmp/usb_info.txt\n");
        USB_INFO(kReaderLogName, "No USB/SATA Storage Devices mounted.\n");
        return USBHOSTS_ERR_MISSING;
    }
    for (;;) {
        switch (xRecords_.next()) {
        case ReportRecords::kDiskCount:
            USB_INFO(kReaderLogName, "Disk count -> %u\n", xRecords_.diskCount());
            if (xRecords_.diskCount() == 0) {
                USB_INFO(kReaderLogName, "No USB/SATA Storage Devices mounted.\n");
            }
            break;
        case ReportRecords::kDisk:
            USB_INFO(kReaderLogName, "Disk [%u] : diskname [%s]\n", xRecords_.disk(),
                     xRecords_.diskName());
            break;
        case ReportRecords::kPartCount:
            USB_DEBUG(kReaderLogName, "Disk [%u] : diskpartcount [%u]\n", xRecords_.disk(),
                      xRecords_.partCount());
            break;
        case ReportRecords::kPartition:
            xPart = StoragePartition{xRecords_.serialNumber(), xRecords_.mountPath(),
                                     xRecords_.fileSystem(),   xRecords_.totalSize(),
                                     xRecords_.usedSpace(),    xRecords_.freeSpace(),
                                     xRecords_.percentUsed()};
            return 1;
        case ReportRecords::kEnd:
            return USBHOSTS_OK;
        case ReportRecords::kFailed:
            usb_storage_logFailure(xRecords_.failed());
            return USBHOSTS_ERR_MISSING;
        }
    }
}
