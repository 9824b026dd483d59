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
#include "text.h"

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

// The MountedDevice instances of the database by name, so that each disabled
// object of the request finds its serial number without a walk of the whole
// read.  Kept in static memory; the slots of earlier reads count as empty.
// A database holding more instances than it takes (far more partitions than
// a gateway mounts) is searched by a walk.
constexpr size_t kIndexSlots = 64;
constexpr size_t kIndexMax = kIndexSlots / 4 * 3;

struct IndexSlot {
    const char *pcName;         // the instance's name with its trailing dot
    const ParamList *pxSerial;  // its last SerialNumber
    uint32_t unRead;            // the read it belongs to; other slots are empty
};
IndexSlot gaxIndex[kIndexSlots];
// Numbers the reads, so that no request clears the whole index.
uint32_t gunRead = 0;

struct ModifyRun {
    ObjList *pxDb;    // MountedDevice objects of the database, read once
    bool bRead;       // the read was made (pxDb may still be null)
    bool bIndexed;    // gaxIndex holds every instance that has a serial
    bool bUnmounted;  // at least one disk was unmounted
};

// Names share the table path; their ends tell them apart.
constexpr size_t kHashedTail = 24;

uint32_t usb_modify_hash(const char *pcName)
{
    const size_t unLen = strnlen(pcName, SL_NAME_SIZE);
    const size_t unFrom = (unLen > kHashedTail) ? unLen - kHashedTail : 0;
    return usbtext::hash(usbtext::kHashStart, pcName + unFrom, unLen - unFrom);
}

// The last SerialNumber among the parameters of an instance, or null.
const ParamList *usb_modify_serialOf(ObjList &xObj)
{
    const ParamList *pxSerial = nullptr;
    for (const ParamList &xParam : usblist::params(&xObj)) {
        if (xParam.nParamId == static_cast<int16_t>(cat::kMntSerialNumber.unId)) {
            pxSerial = &xParam;
        }
    }
    return pxSerial;
}

IndexSlot &usb_modify_slot(const char *pcName)
{
    size_t unAt = usb_modify_hash(pcName) % kIndexSlots;
    while (gaxIndex[unAt].unRead == gunRead &&
           strncmp(gaxIndex[unAt].pcName, pcName, SL_NAME_SIZE) != 0) {
        unAt = (unAt + 1) % kIndexSlots;
    }
    return gaxIndex[unAt];
}

// One walk of the read: every instance gets its trailing dot, and those with
// a serial number go into the index.  Of instances sharing a name, the later
// one's serial is the one found, as a walk to the end would find it.
void usb_modify_index(ModifyRun &xRun)
{
    if (++gunRead == 0) {
        // Once in four thousand million reads: no slot may look current.
        memset(gaxIndex, 0, sizeof(gaxIndex));
        gunRead = 1;
    }
    size_t unCount = 0;
    xRun.bIndexed = true;
    for (ObjList &xObj : usblist::objects(xRun.pxDb)) {
        USB_DEBUG("sl_usb_hosts_modify", "Get Obj Id =[%d]\n", xObj.nObjId);
        if (xObj.nObjId != cat::kMountedObjId) {
            continue;
        }
        usb_objlist_normaliseName(xObj.acName);
        const ParamList *const pxSerial = usb_modify_serialOf(xObj);
        if (pxSerial == nullptr || !xRun.bIndexed) {
            continue;
        }
        IndexSlot &xSlot = usb_modify_slot(xObj.acName);
        if (xSlot.unRead != gunRead && ++unCount > kIndexMax) {
            xRun.bIndexed = false;
            continue;
        }
        xSlot = IndexSlot{xObj.acName, pxSerial, gunRead};
    }
}

const ParamList *usb_modify_findSerial(const ModifyRun &xRun, const char *pcWanted)
{
    if (xRun.bIndexed) {
        const IndexSlot &xSlot = usb_modify_slot(pcWanted);
        return (xSlot.unRead == gunRead) ? xSlot.pxSerial : nullptr;
    }
    const ParamList *pxSerial = nullptr;
    for (ObjList &xObj : usblist::objects(xRun.pxDb)) {
        if (xObj.nObjId == cat::kMountedObjId &&
            strncmp(xObj.acName, pcWanted, SL_NAME_SIZE) == 0) {
            const ParamList *const pxOwn = usb_modify_serialOf(xObj);
            pxSerial = (pxOwn != nullptr) ? pxOwn : pxSerial;
        }
    }
    return pxSerial;
}

// The database is read once per request, at the first unmount.
int32_t usb_modify_readDb(ModifyRun &xRun)
{
    if (xRun.bRead) {
        return xRun.pxDb != nullptr ? USBHOSTS_OK : USBHOSTS_ERR_MISSING;
    }
    xRun.bRead = true;
    const int32_t iRc = usb_refresh_readDb("sl_usb_hosts_modify", kMountedRefresh, &xRun.pxDb);
    if (iRc != USBHOSTS_OK) {
        usb_objlist_release(xRun.pxDb);
        xRun.pxDb = nullptr;
        return iRc;
    }
    usb_modify_index(xRun);
    return USBHOSTS_OK;
}

// Looks the disk of one request object up and has the script unmount it.
// Out of line, so that its text buffers are not on the stack while the
// table is republished.
__attribute__((noinline)) int32_t usb_modify_unmount(ModifyRun &xRun, const ObjList &xRequestObj)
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

    char sSerialNumber[SL_VALUE_SIZE];
    const ParamList *const pxSerial = usb_modify_findSerial(xRun, sWanted);
    usb_copyText(sSerialNumber, pxSerial != nullptr ? pxSerial->acValue : "");
    if (sSerialNumber[0] == '\0') {
        USB_ERROR("sl_usb_hosts_modify", "Unable to fetch SerialNumber from DB.\n");
        return USBHOSTS_ERR_MISSING;
    }
    USB_DEBUG("sl_usb_hosts_modify", "Unmounting [%s].\n", sSerialNumber);
    char sLine[kUnmountLineSize];
    if (!usb_storage_unmountLine(sSerialNumber, sLine)) {
        USB_ERROR("sl_usb_hosts_modify", "Unmount command for [%s] exceeds %u characters.\n",
                  sSerialNumber, static_cast<unsigned>(kUnmountLineSize - 1));
        return USBHOSTS_ERR_MISSING;
    }
    int32_t iSpawnArg = 100;
    (void)scapi_spawn(sLine, 1, &iSpawnArg);
    xRun.bUnmounted = true;
    return USBHOSTS_OK;
}

// Replaces the MountedDevice table once, after every unmount of the request.
int32_t usb_modify_republish(ModifyRun &xRun)
{
    const int32_t iResult = usb_refresh_replace("sl_usb_hosts_modify", kMountedRefresh, xRun.pxDb);
    USB_INFO("sl_usb_hosts_modify", "Unmounted Successfully\n");
    return iResult;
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
    // The request's own objects are walked before anything is appended
    // behind them, so only they can ask for an unmount.
    int32_t iResult = usb_modify_walk(xRun, pxSlData->pxObjList);
    if (xRun.bUnmounted) {
        // The walk's own failure, when there was one, is the first told.
        const int32_t iRepublished = usb_modify_republish(xRun);
        iResult = (iResult != USBHOSTS_OK) ? iResult : iRepublished;
    }
    usb_objlist_release(xRun.pxDb);

    gpxSlData = nullptr;
    pxSlData->iResult = iResult;
    USB_DEBUG(__func__, "Modify Return: [%d]\n", iResult);
    return iResult;
}
