// Internal side of the object list builder.
#ifndef USBHOSTS_OBJLIST_OBJLIST_H
#define USBHOSTS_OBJLIST_OBJLIST_H

#include <stddef.h>
#include <stdint.h>

#include "exported.h"
#include "objlist/catalogue.h"

// A new, empty object list (its head node), or null when memory is exhausted.
[[nodiscard]] ObjList *HELP_CREATE_OBJ();

// Hands a temporary list back to the host when its framework can release
// one.  Otherwise the list stays allocated: its nodes are the host's, which
// alone knows how to free them, and nothing reads the list once its deletes
// are queued, since each delete entry holds its own copy of the name.
void usb_objlist_release(ObjList *pxList);

// Appends "." to an object name in place when it lacks one and there is room.
void usb_objlist_normaliseName(char (&acName)[SL_NAME_SIZE]);

// Draws alias numbers until pcPrefix and the number make an alias that no
// entry named pcTable in the response list carries yet; writes it into
// pcAlias and returns how many such entries the list holds.
int32_t usb_objlist_newAlias(const char *pcTable, const cat::ParamDef &xAlias, const char *pcPrefix,
                             char *pcAlias, size_t unAliasSize);

// Places a parameter of an add entry (appending the entry first when
// unObjExists is 0), unless an earlier call with the same iResult failed.
// The first failure stays in iResult as -12, so that a refresh queues
// nothing after it: a table with missing rows beats one with an instance
// twice.
void usb_objlist_addParam(int32_t &iResult, const char *pcPath, const cat::ParamDef &xParam,
                          const char *pcValue, int32_t nInstance, uint32_t unObjExists);

#endif
