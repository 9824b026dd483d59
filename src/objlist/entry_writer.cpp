// The publishers' add entries, filled where they are made.
#include "objlist/entry_writer.h"

#include "objlist/builder.h"
#include "objlist/object_name.h"

void usb_objlist_startEntry(EntryWriter &xWriter, const char *pcPath, bool bAppend)
{
    xWriter.pcPath = pcPath;
    xWriter.pxEntry = nullptr;
    if (!bAppend || xWriter.iResult != USBHOSTS_OK || gpxSlData == nullptr) {
        return;
    }
    // The messages of an entry are the ones the exported builder writes for
    // the same calls.
    xWriter.pxEntry = usb_objlist_append(pcPath, OBJ_OP_ADD);
    if (xWriter.pxEntry == nullptr) {
        xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
        return;
    }
    // The builder's walk to the pass's first entry gives the names queued
    // before it, the refresh's deletes and a MODIFY's own objects among them,
    // their dot; the entries after it are the pass's own, dotted already.
    if (!xWriter.bDotted) {
        const ObjList *const pxEntry = xWriter.pxEntry;
        (void)usb_objlist_walkDotting(gpxSlData->pxObjList,
                                      [pxEntry](const ObjList &xObj) { return &xObj == pxEntry; });
        xWriter.bDotted = true;
    }
}

void usb_objlist_put(EntryWriter &xWriter, const cat::ParamDef &xParam, const char *pcValue)
{
    if (pcValue == nullptr || xWriter.iResult != USBHOSTS_OK) {
        return;
    }
    if (gpxSlData == nullptr) {
        // Nothing is queued without a request; the exported builder says so.
        (void)usb_objlist_add(xWriter.pcPath, xParam.acName, xParam.nId, pcValue, 0, OBJ_OP_ADD, 1);
        return;
    }
    if (xWriter.pxEntry != nullptr && !usb_objlist_newParam(xWriter.pxEntry, xWriter.pcPath,
                                                            xParam.acName, xParam.nId, pcValue)) {
        xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
        return;
    }
    usb_objlist_logAdded(xWriter.pcPath, xParam.acName, pcValue);
}
