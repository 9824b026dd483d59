// Object lists of the library's own: the response list when a request has
// none, and the temporary lists that the database reads fill.
#ifndef USBHOSTS_OBJLIST_CREATE_OBJ_H
#define USBHOSTS_OBJLIST_CREATE_OBJ_H

#include "exported.h"

// A new, empty object list (its head node), or null when memory is exhausted.
[[nodiscard]] ObjList *HELP_CREATE_OBJ();

// Hands a temporary list back to the host when its framework can release
// one.  Otherwise the list stays allocated: its nodes are the host's, which
// alone knows how to free them, and nothing reads the list once its deletes
// are queued, since each delete entry holds its own copy of the name.
void usb_objlist_release(ObjList *pxList);

#endif
