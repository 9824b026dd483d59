// The stand-in's record of the blocks it has handed out, each with its
// owner: the Request being run or built (or null outside one), so that each
// owner frees exactly its own and a block the host never made is told from
// one it did.
#ifndef USBHOSTS_HOST_ALLOCATIONS_H
#define USBHOSTS_HOST_ALLOCATIONS_H

#include <cstddef>

namespace host {

// Allocations made through the host calls (and the host's own nodes) that
// are still live.
long liveAllocations();

// The allocation tracker frees whatever the library was handed and left
// outside a Request (calls made with Library::call directly).  Nodes of a
// Request are its own and go with it.
void releaseAll();

namespace detail {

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

}  // namespace detail

}  // namespace host

#endif
