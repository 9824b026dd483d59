// Asks the status script for a fresh report and reads it record by record.
#include <stdio.h>
#include <string.h>

#include "inventory/file.h"
#include "inventory/storage.h"
#include "service/log.h"

namespace {

// Working state of one read; every record overwrites the previous one's
// fields, except the serial number, which stays for its disk's partitions.
struct StorageRead {
    char sLabel[21];
    char sSerialNumber[65];
    char sDiskName[101];
    char sMountPath[101];  // the report's conversion takes at most 100 characters
    char sFileSystem[32];
    char sTotalSize[32];
    char sUsedSpace[32];
    char sFreeSpace[32];
    char sPercentUsed[32];
    unsigned int unDiskCount;
    unsigned int unPartCount;
};

}  // namespace

int32_t usb_utils_getUSBInfo(uint32_t unNoPublish)
{
    StorageRead xRead;
    memset(&xRead, 0, sizeof(xRead));

    char sCommand[100];
    snprintf(sCommand, sizeof(sCommand), "%s status", kStatusScript);
    int32_t iSpawnArg = 100;
    (void)scapi_spawn(sCommand, 1, &iSpawnArg);

    usbfile::File xReport(kStatusReportFile, kStatusReportMaxSize, __func__);
    if (!xReport) {
        USB_ERROR(__func__, "failed to read /tmp/usb_info.txt\n");
        USB_INFO(__func__, "No USB/SATA Storage Devices mounted.\n");
        return USBHOSTS_ERR_MISSING;
    }
    FILE *const pxFile = xReport.get();
    if (fscanf(pxFile, "%20s %u", xRead.sLabel, &xRead.unDiskCount) != 2) {
        USB_ERROR(__func__, "failed to read diskcount from /tmp/usb_info.txt\n");
        return USBHOSTS_ERR_MISSING;
    }
    USB_INFO(__func__, "Disk count -> %u\n", xRead.unDiskCount);
    if (xRead.unDiskCount == 0) {
        USB_INFO(__func__, "No USB/SATA Storage Devices mounted.\n");
        return USBHOSTS_OK;
    }

    for (unsigned int unDisk = 0; unDisk < xRead.unDiskCount; ++unDisk) {
        if (fscanf(pxFile, "%20s %64s %100[^=\n]", xRead.sLabel, xRead.sSerialNumber,
                   xRead.sDiskName) != 3) {
            USB_ERROR(__func__, "failed to read diskname from /tmp/usb_info.txt");
            return USBHOSTS_ERR_MISSING;
        }
        USB_INFO(__func__, "Disk [%u] : diskname [%s]\n", unDisk, xRead.sDiskName);
        if (fscanf(pxFile, "%20s %u", xRead.sLabel, &xRead.unPartCount) != 2) {
            USB_ERROR(__func__, "failed to read diskpartcount from /tmp/usb_info.txt");
            return USBHOSTS_ERR_MISSING;
        }
        USB_DEBUG(__func__, "Disk [%u] : diskpartcount [%u]\n", unDisk, xRead.unPartCount);

        for (unsigned int unPart = 0; unPart < xRead.unPartCount; ++unPart) {
            if (fscanf(pxFile, "%20s %100s %20s %20s %20s %20s %20s", xRead.sLabel,
                       xRead.sMountPath, xRead.sFileSystem, xRead.sTotalSize, xRead.sUsedSpace,
                       xRead.sFreeSpace, xRead.sPercentUsed) != 7) {
                USB_ERROR(__func__, "failed to read diskpartvalue from /tmp/usb_info.txt\n");
                return USBHOSTS_ERR_MISSING;
            }
            if (unNoPublish == 0) {
                const StoragePartition xPart{
                    xRead.sSerialNumber, xRead.sMountPath, xRead.sFileSystem, xRead.sTotalSize,
                    xRead.sUsedSpace,    xRead.sFreeSpace, xRead.sPercentUsed};
                // Partitions after one that could not be queued are not
                // published: the host is told the table is incomplete.
                if (usb_storage_publishPartition(xPart) != USBHOSTS_OK) {
                    return USBHOSTS_ERR_NO_MEMORY;
                }
            }
            USB_INFO(__func__,
                     "Enable [%d] diskpath [%s] sDiskInfoFileSystem [%s] diskinfosize [%s] "
                     "DiskInfoFree [%s] diskinfoused [%s] sDiskInfoPerUsed [%s]\n",
                     0, xRead.sMountPath, xRead.sFileSystem, xRead.sTotalSize, xRead.sFreeSpace,
                     xRead.sUsedSpace, xRead.sPercentUsed);
        }
    }
    return USBHOSTS_OK;
}
