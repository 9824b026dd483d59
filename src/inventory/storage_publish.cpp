// One MountedDevice add entry per partition of the fresh report.
#include <stdlib.h>
#include <string.h>

#include "inventory/publish.h"
#include "inventory/storage_reader.h"
#include "objlist/alias.h"
#include "objlist/catalogue.h"
#include "objlist/entry_writer.h"
#include "service/log.h"
#include "service/serving.h"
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

// The MountedDevice entries of one read of the report.
struct StoragePublisher {
    EntryWriter xWriter;
    AliasSet xAliases;
};

// Appends one MountedDevice add entry for a partition; once an entry or
// parameter could not be queued, xPublisher.xWriter.iResult holds -12 and
// nothing more is queued.
void usb_storage_publishPartition(StoragePublisher &xPublisher, const StoragePartition &xPart)
{
    char sAlias[64];
    if (!usb_objlist_newAlias(xPublisher.xAliases, cat::kMountedTable, cat::kMntAlias,
                              cat::kMountedAliasPrefix, sAlias)) {
        xPublisher.xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
        return;
    }
    usb_objlist_startEntry(xPublisher.xWriter, cat::kMountedTable, true);
    usb_objlist_put(xPublisher.xWriter, cat::kMntAlias, sAlias);
    usb_objlist_put(xPublisher.xWriter, cat::kMntEnable, cat::kTrue);
    usb_objlist_put(xPublisher.xWriter, cat::kMntMountPath, xPart.pcMountPath);
    usb_objlist_put(xPublisher.xWriter, cat::kMntFileSystem, xPart.pcFileSystem);
    usb_objlist_put(xPublisher.xWriter, cat::kMntTotalSize, xPart.pcTotalSize);
    usb_objlist_put(xPublisher.xWriter, cat::kMntUsedSpace, xPart.pcUsedSpace);
    usb_objlist_put(xPublisher.xWriter, cat::kMntFreeSpace, xPart.pcFreeSpace);
    usb_objlist_put(xPublisher.xWriter, cat::kMntPercentageUsage,
                    usb_storage_percent(xPart.pcPercentUsed));
    usb_objlist_put(xPublisher.xWriter, cat::kMntSerialNumber, xPart.pcSerialNumber);
}

}  // namespace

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

int32_t usb_utils_getUSBInfo(uint32_t unNoPublish)
{
    return usb_serving_entry(__func__, [unNoPublish] { return usb_publish_mounted(unNoPublish); });
}
