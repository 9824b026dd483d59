#include <string.h>

#include "objlist/list.h"
#include "objlist/list_index.h"
#include "objlist/objlist.h"
#include "service/log.h"
#include "text.h"

namespace {

// Shown in the closing debug line for calls that place no parameter.
constexpr char kNoParam[] = "<none>";

}  // namespace

int usb_hosts_getLastChar(const char *pcText, char cChar)
{
    if (pcText == nullptr || pcText[0] == '\0') {
        return 0;
    }
    return pcText[strlen(pcText) - 1] == cChar ? 1 : 0;
}

int32_t usb_utils_addPxslObj(const char *pcPath, const char *pcParamName, uint16_t unParamId,
                             const char *pcParamValue, int32_t nInstance, uint32_t unOperation,
                             uint32_t unObjExists)
{
    const char *const pcShownName = (pcParamName != nullptr) ? pcParamName : kNoParam;
    const char *const pcValue = (pcParamValue != nullptr) ? pcParamValue : "";
    if (pcPath == nullptr) {
        USB_CRITICAL(__func__, "pcPath is NULL.Not adding in Objlist.\n");
        return 0;
    }
    if (gpxSlData == nullptr) {
        USB_CRITICAL(__func__, "psxlData is NULL.Not adding in Objlist.\n");
        USB_DEBUG(__func__, "Add pxSLData Object [%s] Param [%s] Value [%s] Return [%d]\n", pcPath,
                  pcShownName, pcValue, 0);
        return 0;
    }
    if (gpxSlData->pxObjList == nullptr) {
        gpxSlData->pxObjList = HELP_CREATE_OBJ();
        if (gpxSlData->pxObjList == nullptr) {
            USB_CRITICAL(__func__, "Creating object failed\n");
            return USBHOSTS_ERR_NO_MEMORY;
        }
    }
    ObjList *const pxList = gpxSlData->pxObjList;

    if (unObjExists == 0) {
        ObjList *const pxAppended =
            help_addObjList(pxList, pcPath, gpxSlData->unServiceId, 0, unOperation, 0);
        if (pxAppended == nullptr) {
            USB_CRITICAL(__func__, "Failed to allocate memory \n");
            return USBHOSTS_ERR_NO_MEMORY;
        }
        usbindex::appended(pxList, pxAppended);
    }

    if (pcParamName != nullptr) {
        ObjList *const pxObj =
            usbindex::receiver(gpxSlData, pxList, pcPath, nInstance, unOperation);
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
                usbindex::noteValue(pxFound->nParamId, pxFound->acValue);
                USB_DEBUG(__func__,
                          "Object and Param present in psxldata updating DB pcPath : [%s] "
                          "pcParamName:[%s] pcParamValue:[%s][%d]\n",
                          pcPath, pcParamName, pcValue, nInstance);
            } else {
                ParamList *const pxNew = help_addParamList(pxObj, pcParamName, 0, pcValue, 0);
                if (pxNew == nullptr) {
                    USB_CRITICAL(__func__, "Failed to add param [%s] to [%s]\n", pcParamName,
                                 pcPath);
                    return USBHOSTS_ERR_NO_MEMORY;
                }
                pxNew->nParamId = static_cast<int16_t>(unParamId);
                usbindex::noteValue(pxNew->nParamId, pxNew->acValue);
            }
        }
    }

    USB_DEBUG(__func__, "Add pxSLData Object [%s] Param [%s] Value [%s] Return [%d]\n", pcPath,
              pcShownName, pcValue, 0);
    return 0;
}

void usb_objlist_addParam(int32_t &iResult, const char *pcPath, const cat::ParamDef &xParam,
                          const char *pcValue, int32_t nInstance, uint32_t unObjExists)
{
    if (iResult == USBHOSTS_OK &&
        usb_utils_addPxslObj(pcPath, xParam.pcName, xParam.unId, pcValue, nInstance, OBJ_OP_ADD,
                             unObjExists) != USBHOSTS_OK) {
        iResult = USBHOSTS_ERR_NO_MEMORY;
    }
}
