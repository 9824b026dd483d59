// Disabling a MountedDevice instance unmounts its disk and republishes the
// table.  Every disabled disk of the request is unmounted first; the table
// is then replaced once, so the host never sees its old rows deleted twice
// or the fresh ones added twice.
#include <string.h>

#include "host_args.h"
#include "inventory/publish.h"
#include "inventory/unmount_cmd.h"
#include "objlist/catalogue.h"
#include "objlist/create_release.h"
#include "objlist/list.h"
#include "objlist/object_name.h"
#include "service/log.h"
#include "service/modify.h"
#include "service/refresh.h"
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

// The most disks one request may unmount: a gateway has a few ports and a
// disk's partitions share its serial number, so a request naming more is
// refused at the first disk that does not fit.
constexpr uint32_t kMaxDisks = 16;

struct ModifyRun {
    ObjList *pxDb;  // MountedDevice objects of the database, read once
    bool bRead;     // the read was made (pxDb may still be null)
    // The serial numbers the script was asked to unmount, each once: values
    // of pxDb, which lives until the end of the request.
    uint32_t unDisks;
    const char *apcDisks[kMaxDisks];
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

// Whether the request has asked for the disk of this serial number.
bool usb_modify_asked(const ModifyRun &xRun, const char *pcSerialNumber)
{
    for (uint32_t unAt = 0; unAt < xRun.unDisks; ++unAt) {
        if (strncmp(xRun.apcDisks[unAt], pcSerialNumber, SL_VALUE_SIZE) == 0) {
            return true;
        }
    }
    return false;
}

// Records a disk about to be unmounted; false when the request has already
// filled the record with other disks.
bool usb_modify_remember(ModifyRun &xRun, const char *pcSerialNumber)
{
    if (usb_modify_asked(xRun, pcSerialNumber)) {
        return true;
    }
    if (xRun.unDisks == kMaxDisks) {
        return false;
    }
    xRun.apcDisks[xRun.unDisks++] = pcSerialNumber;
    return true;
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
    if (!usb_modify_remember(xRun, pcSerialNumber)) {
        USB_ERROR("sl_usb_hosts_modify", "More than %u disks to unmount: [%.1023s] left mounted.\n",
                  static_cast<unsigned>(kMaxDisks), pcSerialNumber);
        return USBHOSTS_ERR_MISSING;
    }
    int32_t iSpawnArg = kSpawnArg;
    (void)scapi_spawn(sLine, kSpawnMode, &iSpawnArg);
    return USBHOSTS_OK;
}

// Unmounts the disk of every request object whose Enable asks for it, in
// order; the first failure ends the walk and is returned, else 0.
int32_t usb_modify_walk(ModifyRun &xRun, ObjList *pxRequestList)
{
    Decision eDecision = Decision::kUndecided;
    for (ObjList &xObj : usblist::objects(pxRequestList)) {
        // The host's name is shown as its first 255 characters at most.
        USB_DEBUG("sl_usb_hosts_modify", "Get Obj Id =[%d] [%.255s]\n", xObj.nObjId, xObj.acName);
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
            const int32_t iRc = usb_modify_unmount(xRun, xObj);
            if (iRc != USBHOSTS_OK) {
                return iRc;
            }
            eDecision = Decision::kDisabled;
        }
    }
    return USBHOSTS_OK;
}

// Names every partition of a disk asked for among the entries queued after
// the first unSkip objects of the list: the script did not unmount it (busy,
// say), and the host must not take the request for done.  True when there
// was one.
bool usb_modify_stillMounted(const ModifyRun &xRun, ObjList *pxList, size_t unSkip)
{
    bool bStill = false;
    size_t unAt = 0;
    for (ObjList &xObj : usblist::objects(pxList)) {
        if (unAt++ < unSkip) {
            continue;
        }
        const char *pcSerialNumber = nullptr;
        const char *pcMountPath = "";
        for (const ParamList &xParam : usblist::params(&xObj)) {
            if (xParam.nParamId == cat::kMntSerialNumber.nId) {
                pcSerialNumber = xParam.acValue;
            } else if (xParam.nParamId == cat::kMntMountPath.nId) {
                pcMountPath = xParam.acValue;
            }
        }
        if (pcSerialNumber == nullptr || !usb_modify_asked(xRun, pcSerialNumber)) {
            continue;
        }
        USB_ERROR("sl_usb_hosts_modify", "Unmount of [%s] failed: [%s] is still mounted.\n",
                  pcSerialNumber, pcMountPath);
        bStill = true;
    }
    return bStill;
}

// Replaces the MountedDevice table once, after every unmount of the
// request, and judges the unmounts by the fresh report it publishes.
int32_t usb_modify_republish(ModifyRun &xRun, ObjList *pxList)
{
    int32_t iResult = usb_refresh_deleteAll("sl_usb_hosts_modify", kMountedRefresh, xRun.pxDb);
    bool bStillMounted = false;
    if (iResult == USBHOSTS_OK) {
        // What the fresh report's pass queues follows the request's objects
        // and the deletes.
        size_t unQueued = 0;
        for (ObjList &xObj : usblist::objects(pxList)) {
            (void)xObj;
            ++unQueued;
        }
        iResult =
            usb_publish_mounted(0) == USBHOSTS_ERR_NO_MEMORY ? USBHOSTS_ERR_NO_MEMORY : USBHOSTS_OK;
        bStillMounted = usb_modify_stillMounted(xRun, pxList, unQueued);
    }
    if (bStillMounted) {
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
    int32_t iResult = usb_modify_walk(xRun, pxSlData->pxObjList);
    if (xRun.unDisks != 0) {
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
