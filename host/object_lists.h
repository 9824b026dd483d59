// The circular object and parameter lists as the stand-in makes, walks and
// frees them: appending nodes, bounded copies into their text fields, the
// walk that a damaged list cannot hang, and releasing a whole list.
#ifndef USBHOSTS_HOST_OBJECT_LISTS_H
#define USBHOSTS_HOST_OBJECT_LISTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "node_mark.h"
#include "usbhosts/usbhosts.h"

namespace host::detail {

void initHead(SlListLink *head);
// Appends at the end of a circular list; a head that was never initialised
// (both pointers null) is initialised first.
void append(SlListLink *head, SlListLink *link);

// A new object node appended to a list: name bounded to its field, an empty
// parameter list, the host's mark.  A new parameter node appended behind
// head.  Both null when memory is exhausted.
ObjList *appendObject(ObjList *list, const char *name, int16_t objId, Origin origin,
                      uint32_t operation, const void *owner);
ParamList *appendParam(SlListLink *head, const char *name, const char *value, int16_t id,
                       const void *owner);

// Bounded copies into the records' text fields.
void copyName(char (&dest)[SL_NAME_SIZE], const char *text);
void copyValue(char (&dest)[SL_VALUE_SIZE], const char *text);
std::string fieldText(const char *field, size_t size);

// Walks a circular list from head->pxNext until the head comes back; a null
// link ends the walk, and so does a walk longer than any list the host
// makes (a damaged list must not hang the host).
inline constexpr long kMaxWalk = 1L << 20;
template <typename Node, size_t kLinkOffset, typename Fn>
void walk(const SlListLink *head, Fn &&fn)
{
    if (head == nullptr) {
        return;
    }
    const SlListLink *at = head->pxNext;
    for (long steps = 0; at != nullptr && at != head && steps < kMaxWalk; ++steps) {
        // The next link is read before fn runs, so fn may free the node.
        const SlListLink *next = at->pxNext;
        // Through void *: the link lies inside a Node, so the node is as
        // aligned as the link field's offset makes it (strict-alignment
        // targets would otherwise warn on the char * arithmetic).
        void *node = reinterpret_cast<char *>(const_cast<SlListLink *>(at)) - kLinkOffset;
        fn(static_cast<Node *>(node));
        at = next;
    }
}
template <typename Fn>
void forEachObject(const ObjList *list, Fn &&fn)
{
    if (list != nullptr) {
        walk<ObjList, offsetof(ObjList, xLink)>(&list->xLink, fn);
    }
}
template <typename Fn>
void forEachParam(const ObjList *object, Fn &&fn)
{
    walk<ParamList, offsetof(ParamList, xLink)>(&object->xParamList, fn);
}
// Frees an object list head, its objects and their parameters, as far as
// the host handed them out; returns false when the head was not its own.
bool releaseList(ObjList *list);

}  // namespace host::detail

#endif
