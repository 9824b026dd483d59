// The publishers' add entries, written with the builder's steps: an add
// entry is always new, so the writer keeps the entry that help_addObjList
// returned and puts each parameter straight on it, with the messages the
// exported builder writes for the same calls.
#ifndef USBHOSTS_OBJLIST_ENTRY_WRITER_H
#define USBHOSTS_OBJLIST_ENTRY_WRITER_H

#include <stdint.h>

#include "objlist/catalogue.h"

struct ObjList;

// The add entries of one publishing pass.  After the first failure (-12 in
// iResult) nothing more is queued: a table with missing rows beats one with
// an instance twice.
struct EntryWriter {
    const char *pcPath;  // the entry's path, as the messages show it
    ObjList *pxEntry;    // null: no entry, its parameters are dropped
    int32_t iResult;
    bool bDotted;  // the names queued before the pass have their dot
};

// Starts the entry named pcPath: appended when bAppend, else none, so that
// the parameters meant for it are dropped.
void usb_objlist_startEntry(EntryWriter &xWriter, const char *pcPath, bool bAppend);
// Puts a parameter on the current entry; a value left out (null) leaves the
// parameter out.
void usb_objlist_put(EntryWriter &xWriter, const cat::ParamDef &xParam, const char *pcValue);

#endif
