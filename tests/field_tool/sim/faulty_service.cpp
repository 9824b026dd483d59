// A service library that answers every request the way a faulty one would:
// it runs one command and appends a delete entry for an instance that does
// not exist and an add entry with a parameter the data model does not have.
// The simulator's "spawn:" and "refused:" lines and the trace's "spawned"
// and "refused" are tested with it; the real library gives the host nothing
// to refuse.
#include "usbhosts/usbhosts.h"

namespace {

const char *const kSupported[] = {"Device.USB"};

}  // namespace

extern "C" {

SlId _sl_id = {"faulty_service", 3, 0, kSupported, 1, nullptr, 0, {0, 0, 0, 0}, nullptr, 0, 0};

int32_t sl_usb_hosts_handler(SlToCall * /*pxSlToCall*/, SlData *pxSlData)
{
    int32_t iTimeout = 100;
    scapi_spawn("true 'faulty service'", 1, &iTimeout);
    if (pxSlData->pxObjList == nullptr) {
        auto *pxHead = static_cast<ObjList *>(help_calloc(1, sizeof(ObjList), __FILE__, __LINE__));
        if (pxHead == nullptr) {
            pxSlData->iResult = -12;
            return pxSlData->iResult;
        }
        pxHead->xLink.pxNext = &pxHead->xLink;
        pxHead->xLink.pxPrev = &pxHead->xLink;
        pxSlData->pxObjList = pxHead;
    }
    help_addObjList(pxSlData->pxObjList, "Device.USB.USBHosts.Host.42.", pxSlData->unServiceId, 0,
                    OBJ_OP_DELETE, 0);
    ObjList *pxAdd = help_addObjList(pxSlData->pxObjList, "Device.USB.USBHosts.Host.",
                                     pxSlData->unServiceId, 0, OBJ_OP_ADD, 0);
    if (pxAdd != nullptr) {
        ParamList *pxParam = help_addParamList(pxAdd, "Colour", 0, "blue", 0);
        if (pxParam != nullptr) {
            pxParam->nParamId = 99;
        }
    }
    pxSlData->iResult = 0;
    return 0;
}

}  // extern "C"
