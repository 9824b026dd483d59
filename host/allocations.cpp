// The stand-in's record of the blocks it has handed out (allocations.h).
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <vector>

#include "allocations.h"

namespace host::detail {
namespace {

// Frees blocks only through a shared map from address to owner. hostCalloc allocates and records
// in one step, and release drops the record before freeing. releaseOwnedBy does that for all
// blocks of one owner.
std::unordered_map<const void *, const void *> &blocks()
{
    static std::unordered_map<const void *, const void *> table;
    return table;
}

const void *gCurrentOwner = nullptr;

}  // namespace

void track(void *block, const void *owner) { blocks()[block] = owner; }

bool isTracked(const void *block) { return blocks().count(block) != 0; }

bool release(void *block)
{
    // Erasing first means an address not in the map, such as a second release, never reaches
    // std::free.
    if (blocks().erase(block) == 0) {
        return false;
    }
    std::free(block);
    return true;
}

void releaseOwnedBy(const void *owner)
{
    // Collected first because release erases from the map, which would invalidate the iterator of
    // a loop still walking it.
    std::vector<void *> owned;
    for (const auto &entry : blocks()) {
        if (entry.second == owner) {
            owned.push_back(const_cast<void *>(entry.first));
        }
    }
    for (void *block : owned) {
        release(block);
    }
}

long trackedCount() { return static_cast<long>(blocks().size()); }

void setCurrentOwner(const void *owner) { gCurrentOwner = owner; }
const void *currentOwner() { return gCurrentOwner; }

const void *ownerFor(const void *container)
{
    const auto found = blocks().find(container);
    return found == blocks().end() ? gCurrentOwner : found->second;
}

void *hostCalloc(size_t size, const void *owner)
{
    // A zero size asks for one byte, since calloc may answer zero with null, which callers would
    // take for exhaustion.
    void *block = std::calloc(1, size == 0 ? 1 : size);
    if (block == nullptr) {
        return nullptr;
    }
    try {
        track(block, owner);
    } catch (const std::bad_alloc &) {
        // Without its record the block could never be released.
        std::free(block);
        return nullptr;
    }
    return block;
}

}  // namespace host::detail

namespace host {

long liveAllocations() { return detail::trackedCount(); }

void releaseAll() { detail::releaseOwnedBy(nullptr); }

}  // namespace host
