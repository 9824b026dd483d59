#include <string.h>

#include "objlist/list.h"
#include "objlist/objlist.h"
#include "service/log.h"

// Shown in the closing debug line for calls that place no parameter.
static constexpr char kNoParam[] = "<none>";

int usb_hosts_getLastChar(const char *pcText, char cChar)
{
    if (pcText == nullptr || pcText[0] == '\0') {
        return 0;
    }
    return pcText[strlen(pcText) - 1] == cChar ? 1 : 0;
}

void usb_objlist_normaliseName(char (&acName)[SL_NAME_SIZE])
{
    // Host-filled names are not trusted to be terminated within the field.
    const size_t unLen = strnlen(acName, SL_NAME_SIZE);
    if (unLen == 0 || unLen + 2 > SL_NAME_SIZE || acName[unLen - 1] == '.') {
        return;
    }
    acName[unLen] = '.';
    acName[unLen + 1] = '\0';
}

// The object of the response list that receives a parameter: the first one
// named pcPath, or for an add entry the nInstance-th of them (0: the first).
static ObjList *usb_objlist_findReceiver(ObjList *pxList, const char *pcPath, int32_t nInstance,
                                         uint32_t unOperation)
{
    int32_t nMatches = 0;
    for (ObjList &xObj : usblist::objects(pxList)) {
        usb_objlist_normaliseName(xObj.acName);
        if (strncmp(xObj.acName, pcPath, SL_NAME_SIZE) != 0) {
            continue;
        }
        ++nMatches;
        if (unOperation != OBJ_OP_ADD || nInstance == 0 || nMatches == nInstance) {
            return &xObj;
        }
    }
    return nullptr;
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
        if (help_addObjList(pxList, pcPath, gpxSlData->unServiceId, 0, unOperation, 0) == nullptr) {
            USB_CRITICAL(__func__, "Failed to allocate memory \n");
            return USBHOSTS_ERR_NO_MEMORY;
        }
    }

    if (pcParamName != nullptr) {
        ObjList *const pxObj = usb_objlist_findReceiver(pxList, pcPath, nInstance, unOperation);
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
                USB_DEBUG(__func__,
                          "Object and Param present in psxldata updating DB pcPath : [%s] "
                          "pcParamName:[%s] pcParamValue:[%s][%d]\n",
                          pcPath, pcParamName, pcValue, nInstance);
            } else {
                ParamList *const pxNew = help_addParamList(pxObj, pcParamName, 0, pcValue, 0);
                if (pxNew == nullptr) {
                    USB_CRITICAL(__func__, "Failed to add param [%s] to [%s]\n", pcParamName, pcPath);
                    return USBHOSTS_ERR_NO_MEMORY;
                }
                pxNew->nParamId = static_cast<int16_t>(unParamId);
            }
        }
    }

    USB_DEBUG(__func__, "Add pxSLData Object [%s] Param [%s] Value [%s] Return [%d]\n", pcPath,
              pcShownName, pcValue, 0);
    return 0;
}

TableScan usb_objlist_scanTable(const char *pcTable, const cat::ParamDef &xAlias, const char *pcAlias)
{
    TableScan xScan{0, false};
    if (gpxSlData == nullptr) {
        return xScan;
    }
    for (ObjList &xObj : usblist::objects(gpxSlData->pxObjList)) {
        if (strncmp(xObj.acName, pcTable, SL_NAME_SIZE) != 0) {
            continue;
        }
        ++xScan.nEntries;
        if (pcAlias == nullptr || xScan.bAliasTaken) {
            continue;
        }
        for (const ParamList &xParam : usblist::params(&xObj)) {
            if (xParam.nParamId == static_cast<int16_t>(xAlias.unId) &&
                strncmp(xParam.acValue, pcAlias, SL_VALUE_SIZE) == 0) {
                xScan.bAliasTaken = true;
                break;
            }
        }
    }
    return xScan;
}
