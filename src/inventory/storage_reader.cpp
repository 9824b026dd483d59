// Asks the status script for a fresh report and reads it record by record.
#include <stdio.h>
#include <time.h>

#include "inventory/storage_reader.h"

#include "host_args.h"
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

}  // namespace

StorageReport::StorageReport()
    : xFile_(kStatusReport, kStatusReportMaxSize, kReaderLogName, usb_storage_runStatus())
{
}

int32_t StorageReport::nextDisk()
{
    FILE *const pxFile = xFile_.get();
    if (fscanf(pxFile, "%20s %64s %100[^=\n]", sLabel_, sSerialNumber_, sDiskName_) != 3) {
        USB_ERROR(kReaderLogName, "failed to read diskname from /tmp/usb_info.txt");
        return USBHOSTS_ERR_MISSING;
    }
    USB_INFO(kReaderLogName, "Disk [%u] : diskname [%s]\n", unDisk_, sDiskName_);
    if (fscanf(pxFile, "%20s %u", sLabel_, &unPartCount_) != 2) {
        USB_ERROR(kReaderLogName, "failed to read diskpartcount from /tmp/usb_info.txt");
        return USBHOSTS_ERR_MISSING;
    }
    USB_DEBUG(kReaderLogName, "Disk [%u] : diskpartcount [%u]\n", unDisk_, unPartCount_);
    unPart_ = 0;
    return USBHOSTS_OK;
}

int32_t StorageReport::next(StoragePartition &xPart)
{
    if (!xFile_) {
        USB_ERROR(kReaderLogName, "failed to read /tmp/usb_info.txt\n");
        USB_INFO(kReaderLogName, "No USB/SATA Storage Devices mounted.\n");
        return USBHOSTS_ERR_MISSING;
    }
    FILE *const pxFile = xFile_.get();
    if (!bStarted_) {
        bStarted_ = true;
        if (fscanf(pxFile, "%20s %u", sLabel_, &unDiskCount_) != 2) {
            USB_ERROR(kReaderLogName, "failed to read diskcount from /tmp/usb_info.txt\n");
            return USBHOSTS_ERR_MISSING;
        }
        USB_INFO(kReaderLogName, "Disk count -> %u\n", unDiskCount_);
        if (unDiskCount_ == 0) {
            USB_INFO(kReaderLogName, "No USB/SATA Storage Devices mounted.\n");
            return USBHOSTS_OK;
        }
        if (nextDisk() != USBHOSTS_OK) {
            return USBHOSTS_ERR_MISSING;
        }
    }
    // Disks without partitions are passed by.
    while (unPart_ == unPartCount_) {
        if (++unDisk_ >= unDiskCount_) {
            return USBHOSTS_OK;
        }
        if (nextDisk() != USBHOSTS_OK) {
            return USBHOSTS_ERR_MISSING;
        }
    }
    if (fscanf(pxFile, "%20s %100s %20s %20s %20s %20s %20s", sLabel_, sMountPath_, sFileSystem_,
               sTotalSize_, sUsedSpace_, sFreeSpace_, sPercentUsed_) != 7) {
        USB_ERROR(kReaderLogName, "failed to read diskpartvalue from /tmp/usb_info.txt\n");
        return USBHOSTS_ERR_MISSING;
    }
    ++unPart_;
    xPart = StoragePartition{sSerialNumber_, sMountPath_, sFileSystem_, sTotalSize_,
                             sUsedSpace_,    sFreeSpace_, sPercentUsed_};
    return 1;
}
