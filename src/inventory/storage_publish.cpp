// One MountedDevice add entry per partition of the fresh report.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inventory/storage.h"
#include "inventory/text.h"
#include "objlist/catalogue.h"
#include "objlist/objlist.h"

namespace {

// The percentage ends before the first blank or "%" from its second
// character on; the first character is never looked at.
void usb_storage_trimPercent(char *pcPercent)
{
    for (size_t unAt = strlen(pcPercent); unAt > 1; --unAt) {
        const char c = pcPercent[unAt - 1];
        if (usbtext::isSpace(c) || c == '%') {
            pcPercent[unAt - 1] = '\0';
        }
    }
}

// 0 to 100 as the text's leading decimal number reads (0 without one).
bool usb_storage_percentOk(const char *pcPercent)
{
    const long lValue = strtol(pcPercent, nullptr, 10);
    return lValue >= 0 && lValue <= 100;
}

void usb_storage_add(const cat::ParamDef &xParam, const char *pcValue, int32_t nInstance,
                     uint32_t unObjExists)
{
    (void)usb_utils_addPxslObj(cat::kMountedTable, xParam.pcName, xParam.unId, pcValue, nInstance,
                               OBJ_OP_ADD, unObjExists);
}

}  // namespace

void usb_storage_publishPartition(const StoragePartition &xPart)
{
    char sAlias[64];
    const int32_t nInstance = usb_objlist_newAlias(cat::kMountedTable, cat::kMntAlias,
                                                   cat::kMountedAliasPrefix, sAlias, sizeof(sAlias)) +
                              1;
    usb_storage_add(cat::kMntAlias, sAlias, nInstance, 0);
    usb_storage_add(cat::kMntEnable, cat::kTrue, nInstance, 1);
    usb_storage_add(cat::kMntMountPath, xPart.pcMountPath, nInstance, 1);
    usb_storage_add(cat::kMntFileSystem, xPart.pcFileSystem, nInstance, 1);
    usb_storage_add(cat::kMntTotalSize, xPart.pcTotalSize, nInstance, 1);
    usb_storage_add(cat::kMntUsedSpace, xPart.pcUsedSpace, nInstance, 1);
    usb_storage_add(cat::kMntFreeSpace, xPart.pcFreeSpace, nInstance, 1);
    usb_storage_trimPercent(xPart.pcPercentUsed);
    if (usb_storage_percentOk(xPart.pcPercentUsed)) {
        usb_storage_add(cat::kMntPercentageUsage, xPart.pcPercentUsed, nInstance, 1);
    }
    usb_storage_add(cat::kMntSerialNumber, xPart.pcSerialNumber, nInstance, 1);
}
