// One MountedDevice add entry per partition of the fresh report.
#include <stdlib.h>
#include <string.h>

#include "inventory/publish.h"
#include "inventory/storage.h"
#include "objlist/catalogue.h"
#include "objlist/objlist.h"
#include "service/log.h"
#include "text.h"

namespace {

// The percentage ends before the first blank or "%" from its second
// character on; the first character is never looked at.
void usb_storage_trimPercent(char *pcPercent)
{
    for (size_t unAt = strlen(pcPercent); unAt > 1; --unAt) {
        const char cAt = pcPercent[unAt - 1];
        if (usbtext::isSpace(cAt) || cAt == '%') {
            pcPercent[unAt - 1] = '\0';
        }
    }
}

// The trimmed percentage when its leading decimal number (0 without one)
// lies from 0 to 100; null otherwise, which leaves its parameter out.
const char *usb_storage_percent(char *pcPercent)
{
    usb_storage_trimPercent(pcPercent);
    const long lValue = strtol(pcPercent, nullptr, 10);
    return (lValue >= 0 && lValue <= 100) ? pcPercent : nullptr;
}

// What one partition publishes, each value null when its parameter is left
// out.
struct PartitionValues {
    const char *pcAlias;
    const char *pcEnable;
    const char *pcMountPath;
    const char *pcFileSystem;
    const char *pcTotalSize;
    const char *pcUsedSpace;
    const char *pcFreeSpace;
    const char *pcPercentUsed;
    const char *pcSerialNumber;
};

constexpr ParamRule<PartitionValues> kMountedParams[] = {
    {cat::kMntAlias, &PartitionValues::pcAlias},
    {cat::kMntEnable, &PartitionValues::pcEnable},
    {cat::kMntMountPath, &PartitionValues::pcMountPath},
    {cat::kMntFileSystem, &PartitionValues::pcFileSystem},
    {cat::kMntTotalSize, &PartitionValues::pcTotalSize},
    {cat::kMntUsedSpace, &PartitionValues::pcUsedSpace},
    {cat::kMntFreeSpace, &PartitionValues::pcFreeSpace},
    {cat::kMntPercentageUsage, &PartitionValues::pcPercentUsed},
    {cat::kMntSerialNumber, &PartitionValues::pcSerialNumber},
};

}  // namespace

void usb_storage_publishPartition(StoragePublisher &xPublisher, const StoragePartition &xPart)
{
    char sAlias[64];
    if (!usb_objlist_newAlias(xPublisher.xAliases, cat::kMountedTable, cat::kMntAlias,
                              cat::kMountedAliasPrefix, sAlias)) {
        xPublisher.xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
        return;
    }
    usb_objlist_startEntry(xPublisher.xWriter, cat::kMountedTable, true);
    const PartitionValues xValues{
        sAlias,
        cat::kTrue,
        xPart.pcMountPath,
        xPart.pcFileSystem,
        xPart.pcTotalSize,
        xPart.pcUsedSpace,
        xPart.pcFreeSpace,
        usb_storage_percent(xPart.pcPercentUsed),
        xPart.pcSerialNumber,
    };
    usb_objlist_putAll(xPublisher.xWriter, kMountedParams, xValues);
}

int32_t usb_publish_mounted(uint32_t unNoPublish)
{
    StorageReport xReport;
    StoragePublisher xPublisher{};
    StoragePartition xPart{};
    int32_t iRead;
    while ((iRead = xReport.next(xPart)) > 0) {
        if (unNoPublish == 0) {
            usb_storage_publishPartition(xPublisher, xPart);
            // Partitions after one that could not be queued are not
            // published: the host is told the table is incomplete.
            if (xPublisher.xWriter.iResult != USBHOSTS_OK) {
                return USBHOSTS_ERR_NO_MEMORY;
            }
        }
        USB_INFO("usb_utils_getUSBInfo",
                 "Enable [%d] diskpath [%s] sDiskInfoFileSystem [%s] diskinfosize [%s] "
                 "DiskInfoFree [%s] diskinfoused [%s] sDiskInfoPerUsed [%s]\n",
                 0, xPart.pcMountPath, xPart.pcFileSystem, xPart.pcTotalSize, xPart.pcFreeSpace,
                 xPart.pcUsedSpace, xPart.pcPercentUsed);
    }
    return iRead;
}

int32_t usb_utils_getUSBInfo(uint32_t unNoPublish) { return usb_publish_mounted(unNoPublish); }
