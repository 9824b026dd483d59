// What the stand-in host's own files share: the allocation tracker, the mark
// it leaves in a node's host-defined bytes, and the list primitives.
#ifndef USBHOSTS_HOST_INTERNAL_H
#define USBHOSTS_HOST_INTERNAL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host.h"

namespace host::detail {

// Who made an object node; kept in aucHost1 with the operation, so that the
// outcome of a request can tell its entries apart.
enum class Origin : uint8_t { kUnknown = 0, kAppended = 1, kRequest = 2, kDatabase = 3 };

struct NodeMark {
    Origin origin;
    uint32_t operation;
};
void markNode(ObjList *node, Origin origin, uint32_t operation);
NodeMark markOf(const ObjList *node);

// Every block handed out is tracked with its owner: the Request being run or
// built (or null outside one), so that each owner frees exactly its own.
void track(void *block, const void *owner);
bool isTracked(const void *block);
// Frees a tracked block; false (and nothing freed) for an unknown one.
bool release(void *block);
void releaseOwnedBy(const void *owner);
long trackedCount();
// The owner given to blocks made while a request is being served.
void setCurrentOwner(const void *owner);
const void *currentOwner();
// A node hung on a list belongs to the list's owner, so that a Request frees
// what the library appended to its list even outside Request::run.
const void *ownerFor(const void *container);

// A zero-filled, tracked block that the host makes for itself (never fails
// on purpose; null only when memory is really exhausted).
void *hostCalloc(size_t size, const void *owner);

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

// "Device.USB." for "Device.USB" and "Device.USB."; "" stays "".
std::string withDot(const std::string &path);
// Byte comparisons for the stand-in's inner loops, eight bytes at a time and
// without the C library, whose calls the fuzzing build's interceptors wrap
// and hand to the fuzzer; the stand-in is not what is being fuzzed.
inline size_t commonPrefix(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= common; at += sizeof(uint64_t)) {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, a.data() + at, sizeof(wa));
        std::memcpy(&wb, b.data() + at, sizeof(wb));
        if (wa != wb) {
            break;
        }
    }
    while (at < common && a[at] == b[at]) {
        ++at;
    }
    return at;
}
inline bool sameBytes(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && commonPrefix(a, b) == a.size();
}
inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && commonPrefix(text, prefix) == prefix.size();
}
// Digits only, at least one; a plain loop, for the same reason (a
// find_first_not_of looks each byte up with memchr).
inline bool isDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace host::detail

#endif
