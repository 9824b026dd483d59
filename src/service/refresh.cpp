// Replacing a table when the host notifies a change: a delete entry for every
// instance the database holds, then the publisher's add entries.  The unmount
// on disable replaces the MountedDevice table through the same two steps.
#include "host_args.h"
#include "inventory/publish.h"
#include "objlist/builder.h"
#include "objlist/catalogue.h"
#include "objlist/create_release.h"
#include "objlist/list.h"
#include "service/log.h"
#include "service/refresh.h"
#include "service/serving.h"
#include "text.h"

namespace {

constexpr RefreshTable kHostRefresh{cat::kHostsDbPath, cat::kHostObjId};

// The fresh scan of the MountedDevice table: 0, or -12 once an entry could
// not be queued.  A missing or malformed report is no storage: the table is
// emptied, not failed.
int32_t usb_refresh_publishMounted()
{
    return usb_publish_mounted(0) == USBHOSTS_ERR_NO_MEMORY ? USBHOSTS_ERR_NO_MEMORY : USBHOSTS_OK;
}

// The whole refresh of a table: the database read, a delete entry for each
// instance it holds, then the fresh scan of pfnPublish.  Once an entry cannot
// be queued, nothing more is: a table with missing rows beats one holding an
// instance twice.  0, the read's code, or -12.
template <int32_t (*pfnPublish)()>
int32_t usb_refresh_run(const char *pcFunc, const RefreshTable &xTable)
{
    ObjList *pxDb = nullptr;
    const int32_t iRead = usb_refresh_readDb(pcFunc, xTable, &pxDb);
    if (pxDb == nullptr) {
        return iRead;
    }
    // A failed read still gets the deletes of whatever it left in the list.
    int32_t iResult = usb_refresh_deleteAll(pcFunc, xTable, pxDb);
    if (iResult == USBHOSTS_OK) {
        iResult = pfnPublish();
    }
    usb_objlist_release(pxDb);
    return iResult;
}

}  // namespace

constexpr RefreshTable kMountedRefresh{cat::kMountedDbPath, cat::kMountedObjId};

int32_t usb_refresh_deleteAll(const char *pcFunc, const RefreshTable &xTable, ObjList *pxDb)
{
    for (ObjList &xObj : usblist::objects(pxDb)) {
        if (xObj.nObjId != xTable.nObjId) {
            continue;
        }
        // The host's name is not trusted to be terminated within its field.
        char sName[SL_NAME_SIZE];
        usb_copyText(sName, xObj.acName);
        USB_DEBUG(pcFunc, "Object to be deleted [%s]\n", sName);
        if (usb_objlist_add(sName, nullptr, 0, "0", 0, OBJ_OP_DELETE, 0) != USBHOSTS_OK) {
            return USBHOSTS_ERR_NO_MEMORY;
        }
    }
    return USBHOSTS_OK;
}

int32_t usb_refresh_readDb(const char *pcFunc, const RefreshTable &xTable, ObjList **ppxDb)
{
    *ppxDb = nullptr;
    // Without the read the deletes cannot be queued, and adds alone would
    // put every instance in the table a second time.
    if (pxSlToCall == nullptr || pxSlToCall->pfnGetFromDb == nullptr) {
        USB_ERROR(pcFunc, "pfnGetFromDb is NULL.\n");
        return USBHOSTS_ERR_MISSING;
    }
    ObjList *const pxDb = HELP_CREATE_OBJ();
    if (pxDb == nullptr) {
        USB_CRITICAL(pcFunc, "Creating object failed\n");
        return USBHOSTS_ERR_NO_MEMORY;
    }
    char acScratch[SL_DB_SCRATCH_SIZE];
    const int32_t iRc = pxSlToCall->pfnGetFromDb(pxDb, acScratch, xTable.pcDbPath, kDbReadMode, 0);
    if (iRc != 0) {
        USB_ERROR(pcFunc, "[%s] Get value from DB failed\n", xTable.pcDbPath);
    }
    *ppxDb = pxDb;
    return iRc;
}

int32_t usb_refresh_connected()
{
    return usb_refresh_run<usb_publish_connections>("usb_hosts_handleConnectedDevice",
                                                    kHostRefresh);
}

int32_t usb_refresh_mounted()
{
    return usb_refresh_run<usb_refresh_publishMounted>("usb_hosts_handleMountedDevice",
                                                       kMountedRefresh);
}

int32_t usb_hosts_handleConnectedDevice()
{
    return usb_serving_entry(__func__, usb_refresh_connected);
}

int32_t usb_hosts_handleMountedDevice() { return usb_serving_entry(__func__, usb_refresh_mounted); }
