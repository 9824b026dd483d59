// The publishers' add entries, filled where they are made.
#include "objlist/list.h"
#include "objlist/objlist.h"
#include "service/log.h"

namespace {

// The exported builder's name: the messages of an entry are the ones it
// would write for the same calls.
constexpr char kBuilder[] = "usb_utils_addPxslObj";

// The first parameter placed in a pass walked, in the exported builder, from
// the first entry to its own: the names queued before it, the refresh's
// deletes and a MODIFY's own objects among them, got their dot then.
void usb_objlist_dotAll(ObjList *pxList)
{
    for (ObjList &xObj : usblist::objects(pxList)) {
        usb_objlist_normaliseName(xObj.acName);
    }
}

}  // namespace

void usb_objlist_startEntry(EntryWriter &xWriter, const char *pcPath, bool bAppend)
{
    xWriter.pcPath = pcPath;
    xWriter.pxEntry = nullptr;
    if (!bAppend || xWriter.iResult != USBHOSTS_OK || gpxSlData == nullptr) {
        return;
    }
    if (gpxSlData->pxObjList == nullptr) {
        gpxSlData->pxObjList = HELP_CREATE_OBJ();
        if (gpxSlData->pxObjList == nullptr) {
            USB_CRITICAL(kBuilder, "Creating object failed\n");
            xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
            return;
        }
    }
    xWriter.pxEntry =
        help_addObjList(gpxSlData->pxObjList, pcPath, gpxSlData->unServiceId, 0, OBJ_OP_ADD, 0);
    if (xWriter.pxEntry == nullptr) {
        USB_CRITICAL(kBuilder, "Failed to allocate memory \n");
        xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
        return;
    }
    if (!xWriter.bDotted) {
        usb_objlist_dotAll(gpxSlData->pxObjList);
        xWriter.bDotted = true;
    }
}

void usb_objlist_put(EntryWriter &xWriter, const cat::ParamDef &xParam, const char *pcValue)
{
    if (xWriter.iResult != USBHOSTS_OK) {
        return;
    }
    if (gpxSlData == nullptr) {
        // Nothing is queued without a request; the exported builder says so.
        (void)usb_utils_addPxslObj(xWriter.pcPath, xParam.pcName, xParam.nId, pcValue, 0,
                                   OBJ_OP_ADD, 1);
        return;
    }
    if (xWriter.pxEntry != nullptr) {
        ParamList *const pxNew = help_addParamList(xWriter.pxEntry, xParam.pcName, 0, pcValue, 0);
        if (pxNew == nullptr) {
            USB_CRITICAL(kBuilder, "Failed to add param [%s] to [%s]\n", xParam.pcName,
                         xWriter.pcPath);
            xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
            return;
        }
        pxNew->nParamId = xParam.nId;
    }
    USB_DEBUG(kBuilder, "Add pxSLData Object [%s] Param [%s] Value [%s] Return [%d]\n",
              xWriter.pcPath, xParam.pcName, pcValue, 0);
}
