// One MountedDevice add entry per partition of the fresh report.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inventory/storage.h"
#include "objlist/catalogue.h"
#include "objlist/objlist.h"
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

// 0 to 100 as the text's leading decimal number reads (0 without one).
bool usb_storage_percentOk(const char *pcPercent)
{
    const long lValue = strtol(pcPercent, nullptr, 10);
    return lValue >= 0 && lValue <= 100;
}

// The parameters of one partition; after the first that cannot be queued,
// none is, and the partition ends with -12.
struct StorageAdds {
    int32_t nInstance;
    int32_t iResult;

    void add(const cat::ParamDef &xParam, const char *pcValue, uint32_t unObjExists)
    {
        usb_objlist_addParam(iResult, cat::kMountedTable, xParam, pcValue, nInstance, unObjExists);
    }
};

}  // namespace

int32_t usb_storage_publishPartition(const StoragePartition &xPart)
{
    char sAlias[64];
    StorageAdds xAdds{usb_objlist_newAlias(cat::kMountedTable, cat::kMntAlias,
                                           cat::kMountedAliasPrefix, sAlias, sizeof(sAlias)) +
                          1,
                      USBHOSTS_OK};
    xAdds.add(cat::kMntAlias, sAlias, 0);
    xAdds.add(cat::kMntEnable, cat::kTrue, 1);
    xAdds.add(cat::kMntMountPath, xPart.pcMountPath, 1);
    xAdds.add(cat::kMntFileSystem, xPart.pcFileSystem, 1);
    xAdds.add(cat::kMntTotalSize, xPart.pcTotalSize, 1);
    xAdds.add(cat::kMntUsedSpace, xPart.pcUsedSpace, 1);
    xAdds.add(cat::kMntFreeSpace, xPart.pcFreeSpace, 1);
    usb_storage_trimPercent(xPart.pcPercentUsed);
    if (usb_storage_percentOk(xPart.pcPercentUsed)) {
        xAdds.add(cat::kMntPercentageUsage, xPart.pcPercentUsed, 1);
    }
    xAdds.add(cat::kMntSerialNumber, xPart.pcSerialNumber, 1);
    return xAdds.iResult;
}
