// The exported builder: appends an entry, places a parameter on an entry
// found by its path and rank, or both.
#include <string.h>

#include "objlist/builder.h"
#include "objlist/create_release.h"
#include "objlist/list.h"
#include "objlist/object_name.h"
#include "service/log.h"
#include "service/serving.h"
#include "text.h"

namespace {

// Shown in the closing debug line for calls that place no parameter.
constexpr char kNoParam[] = "<none>";

// The entry a walk from the first one stops at: the first named pcPath, or
// for an add entry the nInstance-th of them (0: the first).
ObjList *usb_objlist_receiver(ObjList *pxList, const char *pcPath, int32_t nInstance,
                              uint32_t unOperation)
{
    int32_t nMatches = 0;
    return usb_objlist_walkDotting(pxList, [&](const ObjList &xObj) {
        if (strncmp(xObj.acName, pcPath, SL_NAME_SIZE) != 0) {
            return false;
        }
        ++nMatches;
        return unOperation != OBJ_OP_ADD || nInstance == 0 || nMatches == nInstance;
    });
}

// The request's response list, made first when it has none; null after a
// logged failure.
ObjList *usb_objlist_responseList()
{
    if (gpxSlData->pxObjList == nullptr) {
        gpxSlData->pxObjList = HELP_CREATE_OBJ();
        if (gpxSlData->pxObjList == nullptr) {
            USB_CRITICAL(USB_BUILDER_NAME, "Creating object failed\n");
        }
    }
    return gpxSlData->pxObjList;
}

}  // namespace

ObjList *usb_objlist_append(const char *pcPath, uint32_t unOperation)
{
    if (usb_objlist_responseList() == nullptr) {
        return nullptr;
    }
    ObjList *const pxObj =
        help_addObjList(gpxSlData->pxObjList, pcPath, gpxSlData->unServiceId, 0, unOperation, 0);
    if (pxObj == nullptr) {
        USB_CRITICAL(USB_BUILDER_NAME, "Failed to allocate memory \n");
    }
    return pxObj;
}

bool usb_objlist_newParam(ObjList *pxObj, const char *pcPath, const char *pcName, int16_t nId,
                          const char *pcValue)
{
    ParamList *const pxNew = help_addParamList(pxObj, pcName, 0, pcValue, 0);
    if (pxNew == nullptr) {
        USB_CRITICAL(USB_BUILDER_NAME, "Failed to add param [%s] to [%s]\n", pcName, pcPath);
        return false;
    }
    pxNew->nParamId = nId;
    return true;
}

void usb_objlist_logAdded(const char *pcPath, const char *pcName, const char *pcValue)
{
    USB_DEBUG(USB_BUILDER_NAME, "Add pxSLData Object [%s] Param [%s] Value [%s] Return [%d]\n",
              pcPath, pcName != nullptr ? pcName : kNoParam, pcValue, 0);
}

int32_t usb_objlist_add(const char *pcPath, const char *pcParamName, uint16_t unParamId,
                        const char *pcParamValue, int32_t nInstance, uint32_t unOperation,
                        uint32_t unObjExists)
{
    const char *const pcValue = (pcParamValue != nullptr) ? pcParamValue : "";
    if (pcPath == nullptr) {
        USB_CRITICAL(USB_BUILDER_NAME, "pcPath is NULL.Not adding in Objlist.\n");
        return 0;
    }
    if (gpxSlData == nullptr) {
        USB_CRITICAL(USB_BUILDER_NAME, "psxlData is NULL.Not adding in Objlist.\n");
        usb_objlist_logAdded(pcPath, pcParamName, pcValue);
        return 0;
    }
    // The list is made on any call, also one that appends nothing.
    if (unObjExists != 0 ? usb_objlist_responseList() == nullptr
                         : usb_objlist_append(pcPath, unOperation) == nullptr) {
        return USBHOSTS_ERR_NO_MEMORY;
    }

    ObjList *const pxObj =
        (pcParamName != nullptr)
            ? usb_objlist_receiver(gpxSlData->pxObjList, pcPath, nInstance, unOperation)
            : nullptr;
    if (pxObj != nullptr) {
        ParamList *pxFound = nullptr;
        for (ParamList &xParam : usblist::params(pxObj)) {
            if (strncmp(xParam.acName, pcParamName, SL_NAME_SIZE) == 0) {
                pxFound = &xParam;
                break;
            }
        }
        if (pxFound != nullptr) {
            usb_copyText(pxFound->acValue, pcValue);
            USB_DEBUG(USB_BUILDER_NAME,
                      "Object and Param present in psxldata updating DB pcPath : [%s] "
                      "pcParamName:[%s] pcParamValue:[%s][%d]\n",
                      pcPath, pcParamName, pcValue, nInstance);
        } else if (!usb_objlist_newParam(pxObj, pcPath, pcParamName,
                                         static_cast<int16_t>(unParamId), pcValue)) {
            return USBHOSTS_ERR_NO_MEMORY;
        }
    }
    usb_objlist_logAdded(pcPath, pcParamName, pcValue);
    return 0;
}

int32_t usb_utils_addPxslObj(const char *pcPath, const char *pcParamName, uint16_t unParamId,
                             const char *pcParamValue, int32_t nInstance, uint32_t unOperation,
                             uint32_t unObjExists)
{
    return usb_serving_entry(__func__, [=] {
        return usb_objlist_add(pcPath, pcParamName, unParamId, pcParamValue, nInstance, unOperation,
                               unObjExists);
    });
}
