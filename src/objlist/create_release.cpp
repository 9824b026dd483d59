#include "objlist/create_release.h"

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

namespace {

// Whether the host has been told that its framework lacks the release call.
bool gbToldNoFree = false;

}  // namespace

void usb_objlist_release(ObjList *pxList)
{
    if (pxList == nullptr) {
        return;
    }
    if (help_freeObjList != nullptr) {
        help_freeObjList(pxList);
        return;
    }
    // Once per load, and only once it can be seen: at a level that shows
    // errors.
    if (!gbToldNoFree && unlibusbhostsLogLevel >= usblog::info(usblog::Kind::kError).unThreshold) {
        gbToldNoFree = true;
        USB_ERROR(__func__,
                  "The host provides no help_freeObjList: every database read (its list and "
                  "the objects and parameters read into it) stays allocated.\n");
    }
}
