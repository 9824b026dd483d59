// Disabling a MountedDevice instance unmounts its disk and republishes the
// table.  Every disabled disk of the request is unmounted first; the table
// is then replaced once, so the host never sees its old rows deleted twice
// or the fresh ones added twice.
#include <string.h>

#include "host_args.h"
#include "inventory/publish.h"
#include "inventory/storage_reader.h"
#include "inventory/unmount_cmd.h"
#include "objlist/catalogue.h"
#include "objlist/create_obj.h"
#include "objlist/list.h"
#include "objlist/object_name.h"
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

struct ModifyRun {
    ObjList *pxDb;         // MountedDevice objects of the database, read once
    bool bRead;            // the read was made (pxDb may still be null)
    uint32_t unUnmounted;  // disks unmounted, one per request object asking
    bool bStillMounted;    // the fresh report still holds a partition of one
};

// The serial number of the database instance named pcWanted (with its
// trailing dot): the last SerialNumber of the last instance of that name, as
// a walk to the end of the read finds it; null when there is none.
const ParamList *usb_modify_findSerial(const ModifyRun &xRun, const char *pcWanted)
{
    const ParamList *pxSerial = nullptr;
    for (ObjList &xObj : usblist::objects(xRun.pxDb)) {
        if (xObj.nObjId != cat::kMountedObjId ||
            strncmp(xObj.acName, pcWanted, SL_NAME_SIZE) != 0) {
            continue;
        }
        for (const ParamList &xParam : usblist::params(&xObj)) {
            if (xParam.nParamId == cat::kMntSerialNumber.nId) {
                pxSerial = &xParam;
            }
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
    // Every instance is compared with its trailing dot.
    for (ObjList &xObj : usblist::objects(xRun.pxDb)) {
        USB_DEBUG("sl_usb_hosts_modify", "Get Obj Id =[%d]\n", xObj.nObjId);
        if (xObj.nObjId == cat::kMountedObjId) {
            usb_objlist_normaliseName(xObj.acName);
        }
    }
    return USBHOSTS_OK;
}

// The database's serial number for the disk of one request object, null
// when there is none; the database has been read.
const ParamList *usb_modify_serialOf(const ModifyRun &xRun, const ObjList &xRequestObj)
{
    // Both names compared with their trailing dot: requests often come
    // without it, the database may hand them either way.
    char sWanted[SL_NAME_SIZE];
    usb_copyText(sWanted, xRequestObj.acName);
    usb_objlist_normaliseName(sWanted);
    return usb_modify_findSerial(xRun, sWanted);
}

// Looks the disk of one request object up and has the script unmount it.
int32_t usb_modify_unmount(ModifyRun &xRun, const ObjList &xRequestObj)
{
    const int32_t iRc = usb_modify_readDb(xRun);
    if (iRc != USBHOSTS_OK) {
        return iRc;
    }
    // The host's value is read as its first 1023 characters at most.
    const ParamList *const pxSerial = usb_modify_serialOf(xRun, xRequestObj);
    if (pxSerial == nullptr || pxSerial->acValue[0] == '\0') {
        USB_ERROR("sl_usb_hosts_modify", "Unable to fetch SerialNumber from DB.\n");
        return USBHOSTS_ERR_MISSING;
    }
    const char *const pcSerialNumber = pxSerial->acValue;
    USB_DEBUG("sl_usb_hosts_modify", "Unmounting [%.1023s].\n", pcSerialNumber);
    char sLine[kUnmountLineSize];
    if (!usb_storage_unmountLine(pxSerial->acValue, sLine)) {
        USB_ERROR("sl_usb_hosts_modify", "Unmount command for [%.1023s] exceeds %u characters.\n",
                  pcSerialNumber, static_cast<unsigned>(kUnmountLineSize - 1));
        return USBHOSTS_ERR_MISSING;
    }
    int32_t iSpawnArg = kSpawnArg;
    (void)scapi_spawn(sLine, kSpawnMode, &iSpawnArg);
    ++xRun.unUnmounted;
    return USBHOSTS_OK;
}

// What a walk does with each request object that asks for its disk to be
// unmounted: the first walk of a request (kCompare false) unmounts it; a
// walk for a partition of the fresh report (pxSeen) compares its disk with
// that partition's.  Two walks, not one with a switch, so that the
// compiler's call graph (and the stack chain the footprint reports) has no
// path from the fresh report's pass to an unmount.
struct WalkStep {
    const StoragePartition *pxSeen;
    uint32_t unVisited;  // objects compared so far
};
// A comparing walk's ends: the partition's disk was asked for, or every
// object unmounted has been compared (the ones after it were not reached).
constexpr int32_t kSeenAsked = 1;
constexpr int32_t kSeenNotAsked = 2;

template <bool kCompare>
int32_t usb_modify_step(ModifyRun &xRun, const ObjList &xObj, WalkStep &xStep)
{
    if constexpr (!kCompare) {
        (void)xStep;
        return usb_modify_unmount(xRun, xObj);
    }
    const ParamList *const pxSerial = usb_modify_serialOf(xRun, xObj);
    if (pxSerial != nullptr &&
        strncmp(pxSerial->acValue, xStep.pxSeen->pcSerialNumber, SL_VALUE_SIZE) == 0) {
        return kSeenAsked;
    }
    return ++xStep.unVisited < xRun.unUnmounted ? USBHOSTS_OK : kSeenNotAsked;
}

// Takes the step for every request object that asks for its disk to be
// unmounted, in order, until one returns non-zero; returns that, else 0.
// The first walk logs every object it passes.
template <bool kCompare>
int32_t usb_modify_walk(ModifyRun &xRun, ObjList *pxRequestList, WalkStep &xStep)
{
    Decision eDecision = Decision::kUndecided;
    for (ObjList &xObj : usblist::objects(pxRequestList)) {
        if (!kCompare) {
            // The host's name is shown as its first 255 characters at most.
            USB_DEBUG("sl_usb_hosts_modify", "Get Obj Id =[%d] [%.255s]\n", xObj.nObjId,
                      xObj.acName);
        }
        if (xObj.nObjId != cat::kMountedObjId) {
            continue;
        }
        for (const ParamList &xParam : usblist::params(&xObj)) {
            if (xParam.nParamId != cat::kMntEnable.nId) {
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
            const int32_t iRc = usb_modify_step<kCompare>(xRun, xObj, xStep);
            if (iRc != USBHOSTS_OK) {
                return iRc;
            }
            eDecision = Decision::kDisabled;
        }
    }
    return USBHOSTS_OK;
}

}  // namespace

// The MODIFY's watch over the pass that republishes its table.
struct StorageWatch {
    ModifyRun *pxRun;
    ObjList *pxRequestList;
};

// A partition of the fresh report that belongs to a disk the request has
// unmounted: the script did not unmount it (busy, say), and the host must
// not take the request for done.  The objects walked are the request's own
// up to the last one unmounted, in the order of the first walk; the entries
// queued behind them since are never reached.
void usb_storage_seen(StorageWatch &xWatch, const StoragePartition &xPart)
{
    if (xPart.pcSerialNumber == nullptr || xPart.pcSerialNumber[0] == '\0') {
        return;
    }
    WalkStep xStep{&xPart, 0};
    if (usb_modify_walk<true>(*xWatch.pxRun, xWatch.pxRequestList, xStep) != kSeenAsked) {
        return;
    }
    USB_ERROR("sl_usb_hosts_modify", "Unmount of [%s] failed: [%s] is still mounted.\n",
              xPart.pcSerialNumber, xPart.pcMountPath);
    xWatch.pxRun->bStillMounted = true;
}

namespace {

// Replaces the MountedDevice table once, after every unmount of the
// request, and judges the unmounts by the fresh report it publishes.
int32_t usb_modify_republish(ModifyRun &xRun, ObjList *pxRequestList)
{
    int32_t iResult = usb_refresh_deleteAll("sl_usb_hosts_modify", kMountedRefresh, xRun.pxDb);
    if (iResult == USBHOSTS_OK) {
        StorageWatch xWatch{&xRun, pxRequestList};
        iResult = usb_publish_mounted(0, &xWatch) == USBHOSTS_ERR_NO_MEMORY
                      ? USBHOSTS_ERR_NO_MEMORY
                      : USBHOSTS_OK;
    }
    if (xRun.bStillMounted) {
        return iResult != USBHOSTS_OK ? iResult : USBHOSTS_ERR_MISSING;
    }
    USB_INFO("sl_usb_hosts_modify", "Unmounted Successfully\n");
    return iResult;
}

}  // namespace

int32_t sl_usb_hosts_modify(SlData *pxSlData)
{
    gpxSlData = pxSlData;
    USB_DEBUG(__func__, USBHOSTS_OPS_FORMAT, "MODIFY", pxSlData->iOps);

    ModifyRun xRun;
    memset(&xRun, 0, sizeof(xRun));
    // The request's own objects are walked before anything is appended
    // behind them, so only they can ask for an unmount.
    WalkStep xUnmount{nullptr, 0};
    int32_t iResult = usb_modify_walk<false>(xRun, pxSlData->pxObjList, xUnmount);
    if (xRun.unUnmounted != 0) {
        // The walk's own failure, when there was one, is the first told.
        const int32_t iRepublished = usb_modify_republish(xRun, pxSlData->pxObjList);
        iResult = (iResult != USBHOSTS_OK) ? iResult : iRepublished;
    }
    usb_objlist_release(xRun.pxDb);

    gpxSlData = nullptr;
    pxSlData->iResult = iResult;
    USB_DEBUG(__func__, "Modify Return: [%d]\n", iResult);
    return iResult;
}
