#include "objlist/list.h"
#include "objlist/objlist.h"
#include "service/log.h"

// Not every host framework has a release call.  Bound weakly, the name is
// null in a host without one, and the library loads and runs there all the
// same.
extern "C" void help_freeObjList(ObjList *pxList) __attribute__((weak));

ObjList *HELP_CREATE_OBJ()
{
    ObjList *pxList = static_cast<ObjList *>(help_calloc(1, sizeof(ObjList), __FILE__, __LINE__));
    if (pxList == nullptr) {
        USB_CRITICAL("HELP_CREATE_OBJ", " malloc failed\n");
        return nullptr;
    }
    pxList->xLink.pxNext = &pxList->xLink;
    pxList->xLink.pxPrev = &pxList->xLink;
    return pxList;
}

void usb_objlist_release(ObjList *pxList)
{
    if (pxList != nullptr && help_freeObjList != nullptr) {
        help_freeObjList(pxList);
    }
}
