// Replacing a table when the host notifies a change: a delete entry for every
// instance the database holds, then the publisher's add entries.
#include "objlist/catalogue.h"
#include "objlist/list.h"
#include "objlist/objlist.h"
#include "service/log.h"

namespace {

struct RefreshTable {
    const char *pcFunc;   // the refresher's name, for its log lines
    const char *pcDbPath;
    int16_t nObjId;       // id of the instances to delete
    void (*pfnPublish)();
};

void usb_hosts_publishConnections() { (void)usb_utils_getUSBConnections(); }
void usb_hosts_publishMounted() { (void)usb_utils_getUSBInfo(0); }

constexpr RefreshTable kHostRefresh{"usb_hosts_handleConnectedDevice", cat::kHostsDbPath,
                                    cat::kHostObjId, usb_hosts_publishConnections};
constexpr RefreshTable kMountedRefresh{"usb_hosts_handleMountedDevice", cat::kMountedDbPath,
                                       cat::kMountedObjId, usb_hosts_publishMounted};

int32_t usb_hosts_refresh(const RefreshTable &xTable)
{
    ObjList *const pxDb = HELP_CREATE_OBJ();
    if (pxDb == nullptr) {
        USB_CRITICAL(xTable.pcFunc, "Creating object failed\n");
        return USBHOSTS_ERR_NO_MEMORY;
    }
    char acScratch[SL_DB_SCRATCH_SIZE];
    const bool bCanRead = pxSlToCall != nullptr && pxSlToCall->pfnGetFromDb != nullptr;
    if (!bCanRead || pxSlToCall->pfnGetFromDb(pxDb, acScratch, xTable.pcDbPath, 4, 0) != 0) {
        // Whatever the read left in the list still gets its deletes.
        USB_ERROR(xTable.pcFunc, "[%s] Get value from DB failed\n", xTable.pcDbPath);
    }
    for (ObjList &xObj : usblist::objects(pxDb)) {
        if (xObj.nObjId != xTable.nObjId) {
            continue;
        }
        // The host's name is not trusted to be terminated within its field.
        char sName[SL_NAME_SIZE];
        usb_copyText(sName, xObj.acName);
        USB_DEBUG(xTable.pcFunc, "Object to be deleted [%s]\n", sName);
        (void)usb_utils_addPxslObj(sName, nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
    }
    usb_objlist_release(pxDb);
    xTable.pfnPublish();
    return USBHOSTS_OK;
}

}  // namespace

int32_t usb_hosts_handleConnectedDevice() { return usb_hosts_refresh(kHostRefresh); }

int32_t usb_hosts_handleMountedDevice() { return usb_hosts_refresh(kMountedRefresh); }
