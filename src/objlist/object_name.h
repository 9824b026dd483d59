// The dotting rule: an object name is compared in its canonical form, with
// its trailing dot, and a walk of the response list gives every name it
// passes that form for good.
#ifndef USBHOSTS_OBJLIST_OBJECT_NAME_H
#define USBHOSTS_OBJLIST_OBJECT_NAME_H

#include "exported.h"
#include "objlist/list.h"

// Appends "." to an object name in place when it lacks one and there is room.
void usb_objlist_normaliseName(char (&acName)[SL_NAME_SIZE]);
// Whether the name, in the form usb_objlist_normaliseName gives it, is
// pcPath; the name is left as it is.
[[nodiscard]] bool usb_objlist_isNamed(const char (&acName)[SL_NAME_SIZE], const char *pcPath);

// Walks pxList from its first entry to the first for which bStop holds, and
// returns it (null: none).  Every name the walk reaches, that one's
// included, gets its dot before bStop sees it.
template <typename Stop>
ObjList *usb_objlist_walkDotting(ObjList *pxList, Stop bStop)
{
    for (ObjList &xObj : usblist::objects(pxList)) {
        usb_objlist_normaliseName(xObj.acName);
        if (bStop(xObj)) {
            return &xObj;
        }
    }
    return nullptr;
}

#endif
