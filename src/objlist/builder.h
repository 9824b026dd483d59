// The object list builder: the one writer of the response list.  The
// exported usb_utils_addPxslObj is usb_objlist_add; the publishers' entry
// writer (entry_writer.h) is made of the same steps.
#ifndef USBHOSTS_OBJLIST_BUILDER_H
#define USBHOSTS_OBJLIST_BUILDER_H

#include <stdint.h>

#include "exported.h"

// The exported builder's name, which its messages carry wherever they are
// written.
#define USB_BUILDER_NAME "usb_utils_addPxslObj"

// Appends an entry, places a parameter on an entry found by its path and
// rank, or both: usb_utils_addPxslObj, as the library's own callers reach it.
int32_t usb_objlist_add(const char *pcPath, const char *pcParamName, uint16_t unParamId,
                        const char *pcParamValue, int32_t nInstance, uint32_t unOperation,
                        uint32_t unObjExists);

// The builder's steps.
// Appends an entry to the response list (made first when the request has
// none); null after a logged failure.  gpxSlData must be set.
[[nodiscard]] ObjList *usb_objlist_append(const char *pcPath, uint32_t unOperation);
// Appends a parameter with its id; false after a logged failure.
[[nodiscard]] bool usb_objlist_newParam(ObjList *pxObj, const char *pcPath, const char *pcName,
                                        int16_t nId, const char *pcValue);
// The closing message of a call (pcName null: no parameter).
void usb_objlist_logAdded(const char *pcPath, const char *pcName, const char *pcValue);

#endif
