// Disabling a MountedDevice instance unmounts its disk and republishes the
// table.  Every disabled disk of the request is unmounted first; the table
// is then replaced once, so the host never sees its old rows deleted twice
// or the fresh ones added twice.
#include <string.h>

#include "inventory/storage.h"
#include "objlist/catalogue.h"
#include "objlist/list.h"
#include "objlist/objlist.h"
#include "service/log.h"
#include "service/service.h"

namespace {

enum class Decision : uint8_t { kUndecided, kEnabled, kDisabled };
enum class Reading : uint8_t { kFalse, kTrue, kNeither };

// Empty, "0" and beginnings of "false" read false; "1" and beginnings of
// "true" read true; case matters.
Reading usb_modify_readEnable(const char (&acValue)[SL_VALUE_SIZE])
{
    const size_t unLen = strnlen(acValue, SL_VALUE_SIZE);
    if (strncmp(acValue, "0", unLen) == 0 || strncmp(acValue, "false", unLen) == 0) {
        return Reading::kFalse;
    }
    if (strncmp(acValue, "1", unLen) == 0 || strncmp(acValue, "true", unLen) == 0) {
        return Reading::kTrue;
    }
    return Reading::kNeither;
}

struct ModifyRun {
    ObjList *pxDb;     // MountedDevice objects of the database, read once
    bool bUnmounted;   // at least one disk was unmounted
    char sSerialNumber[SL_VALUE_SIZE];
    char sLine[kUnmountLineSize];
    int32_t iSpawnArg;
};

int32_t usb_modify_readDb(ModifyRun &xRun)
{
    if (xRun.pxDb != nullptr) {
        return USBHOSTS_OK;
    }
    xRun.pxDb = HELP_CREATE_OBJ();
    if (xRun.pxDb == nullptr) {
        USB_CRITICAL("sl_usb_hosts_modify", "Creating object failed\n");
        return USBHOSTS_ERR_NO_MEMORY;
    }
    char acScratch[SL_DB_SCRATCH_SIZE];
    int32_t iRc = USBHOSTS_ERR_NOT_SUPPORTED;
    if (pxSlToCall != nullptr && pxSlToCall->pfnGetFromDb != nullptr) {
        iRc = pxSlToCall->pfnGetFromDb(xRun.pxDb, acScratch, cat::kMountedDbPath, 4, 0);
    }
    if (iRc != 0) {
        USB_ERROR("sl_usb_hosts_modify", "[%s] Get value from DB failed\n", cat::kMountedDbPath);
    }
    return iRc;
}

// Looks the disk of one request object up and has the script unmount it.
int32_t usb_modify_unmount(ModifyRun &xRun, const ObjList &xRequestObj)
{
    const int32_t iRc = usb_modify_readDb(xRun);
    if (iRc != USBHOSTS_OK) {
        return iRc;
    }
    // Both names compared with their trailing dot: requests often come
    // without it, the database may hand them either way.
    char sWanted[SL_NAME_SIZE];
    usb_copyText(sWanted, xRequestObj.acName);
    usb_objlist_normaliseName(sWanted);

    xRun.sSerialNumber[0] = '\0';
    for (ObjList &xObj : usblist::objects(xRun.pxDb)) {
        USB_DEBUG("sl_usb_hosts_modify", "Get Obj Id =[%d]\n", xObj.nObjId);
        if (xObj.nObjId != cat::kMountedObjId) {
            continue;
        }
        usb_objlist_normaliseName(xObj.acName);
        if (strncmp(xObj.acName, sWanted, SL_NAME_SIZE) != 0) {
            continue;
        }
        for (const ParamList &xParam : usblist::params(&xObj)) {
            if (xParam.nParamId == static_cast<int16_t>(cat::kMntSerialNumber.unId)) {
                usb_copyText(xRun.sSerialNumber, xParam.acValue);
            }
        }
    }
    if (xRun.sSerialNumber[0] == '\0') {
        USB_ERROR("sl_usb_hosts_modify", "Unable to fetch SerialNumber from DB.\n");
        return USBHOSTS_ERR_MISSING;
    }
    USB_DEBUG("sl_usb_hosts_modify", "Unmounting [%s].\n", xRun.sSerialNumber);
    if (!usb_storage_unmountLine(xRun.sSerialNumber, xRun.sLine)) {
        USB_ERROR("sl_usb_hosts_modify", "Unmount command for [%s] exceeds %u characters.\n",
                  xRun.sSerialNumber, static_cast<unsigned>(kUnmountLineSize - 1));
        return USBHOSTS_ERR_MISSING;
    }
    (void)scapi_spawn(xRun.sLine, 1, &xRun.iSpawnArg);
    xRun.bUnmounted = true;
    return USBHOSTS_OK;
}

// Replaces the MountedDevice table once, after every unmount of the request.
void usb_modify_republish(ModifyRun &xRun)
{
    for (ObjList &xObj : usblist::objects(xRun.pxDb)) {
        if (xObj.nObjId != cat::kMountedObjId) {
            continue;
        }
        usb_objlist_normaliseName(xObj.acName);
        char sName[SL_NAME_SIZE];
        usb_copyText(sName, xObj.acName);
        USB_DEBUG("sl_usb_hosts_modify", "Object to be deleted [%s]\n", sName);
        (void)usb_utils_addPxslObj(sName, nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
    }
    (void)usb_utils_getUSBInfo(0);
    USB_INFO("sl_usb_hosts_modify", "Unmounted Successfully\n");
}

// Walks the request's objects; returns the first failure's code, else 0.
int32_t usb_modify_walk(ModifyRun &xRun, ObjList *pxRequestList)
{
    Decision eDecision = Decision::kUndecided;
    for (ObjList &xObj : usblist::objects(pxRequestList)) {
        char sName[SL_NAME_SIZE];
        usb_copyText(sName, xObj.acName);
        USB_DEBUG("sl_usb_hosts_modify", "Get Obj Id =[%d] [%s]\n", xObj.nObjId, sName);
        if (xObj.nObjId != cat::kMountedObjId) {
            continue;
        }
        for (const ParamList &xParam : usblist::params(&xObj)) {
            if (xParam.nParamId != static_cast<int16_t>(cat::kMntEnable.unId)) {
                continue;
            }
            const Reading eReading = usb_modify_readEnable(xParam.acValue);
            if (eReading == Reading::kTrue) {
                eDecision = Decision::kEnabled;
                continue;
            }
            if (eReading == Reading::kNeither && eDecision != Decision::kDisabled) {
                continue;
            }
            const int32_t iRc = usb_modify_unmount(xRun, xObj);
            if (iRc != USBHOSTS_OK) {
                return iRc;
            }
            eDecision = Decision::kDisabled;
        }
    }
    return USBHOSTS_OK;
}

}  // namespace

int32_t sl_usb_hosts_modify(SlData *pxSlData)
{
    gpxSlData = pxSlData;
    USB_DEBUG(__func__, "USB Hosts >> MODIFY function: ops = %d\n", pxSlData->iOps);

    ModifyRun xRun;
    memset(&xRun, 0, sizeof(xRun));
    xRun.iSpawnArg = 100;
    // The request's own objects are walked before anything is appended
    // behind them, so only they can ask for an unmount.
    const int32_t iResult = usb_modify_walk(xRun, pxSlData->pxObjList);
    if (xRun.bUnmounted) {
        usb_modify_republish(xRun);
    }
    usb_objlist_release(xRun.pxDb);

    gpxSlData = nullptr;
    pxSlData->iResult = iResult;
    USB_DEBUG(__func__, "Modify Return: [%d]\n", iResult);
    return iResult;
}
