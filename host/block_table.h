// The stand-in's record of the blocks it has handed out, each with its
// owner: open addressing in one array, so that recording a block makes no
// allocation of its own.  A fuzzer's host hands out hundreds of blocks per
// input, and a node per block cost as much as the block.
#ifndef USBHOSTS_HOST_BLOCK_TABLE_H
#define USBHOSTS_HOST_BLOCK_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::detail {

class BlockTable {
public:
    // Records block (not null, not recorded yet) with its owner.
    void insert(void *block, const void *owner)
    {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        size_t at = home(block);
        while (slots_[at].block != nullptr) {
            at = (at + 1) & mask();
        }
        slots_[at] = Slot{block, owner};
        ++count_;
    }

    bool contains(const void *block) const { return indexOf(block) != kNone; }

    // The owner of a recorded block; fallback for one not recorded.
    const void *ownerOr(const void *block, const void *fallback) const
    {
        const size_t at = indexOf(block);
        return at == kNone ? fallback : slots_[at].owner;
    }

    // Forgets a block; false when it was not recorded.
    bool erase(const void *block)
    {
        const size_t at = indexOf(block);
        if (at == kNone) {
            return false;
        }
        eraseAt(at);
        return true;
    }

    // The blocks of one owner, in no particular order.
    std::vector<void *> ownedBy(const void *owner) const
    {
        std::vector<void *> found;
        for (const Slot &slot : slots_) {
            if (slot.block != nullptr && slot.owner == owner) {
                found.push_back(slot.block);
            }
        }
        return found;
    }

    size_t size() const { return count_; }

private:
    struct Slot {
        void *block = nullptr;
        const void *owner = nullptr;
    };
    static constexpr size_t kNone = SIZE_MAX;

    size_t mask() const { return slots_.size() - 1; }

    size_t home(const void *block) const
    {
        // Blocks are aligned: the low bits say nothing; a multiplicative
        // hash spreads the rest.
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
        return static_cast<size_t>((bits >> 4) * 0x9e3779b97f4a7c15ull >> 20) & mask();
    }

    size_t indexOf(const void *block) const
    {
        if (block == nullptr || slots_.empty()) {
            return kNone;
        }
        for (size_t at = home(block);; at = (at + 1) & mask()) {
            if (slots_[at].block == block) {
                return at;
            }
            if (slots_[at].block == nullptr) {
                return kNone;
            }
        }
    }

    // Linear probing without tombstones: the entries after the hole that
    // could not sit where they wanted move back into it.
    void eraseAt(size_t hole)
    {
        slots_[hole] = Slot{};
        --count_;
        for (size_t at = (hole + 1) & mask(); slots_[at].block != nullptr; at = (at + 1) & mask()) {
            const size_t want = home(slots_[at].block);
            // Whether want lies cyclically in (hole, at]: if so it stays.
            const bool stays =
                hole <= at ? (hole < want && want <= at) : (hole < want || want <= at);
            if (!stays) {
                slots_[hole] = slots_[at];
                slots_[at] = Slot{};
                hole = at;
            }
        }
    }

    void grow()
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot &slot : old) {
            if (slot.block != nullptr) {
                insert(slot.block, slot.owner);
            }
        }
    }

    std::vector<Slot> slots_;  // a power of two, at most half full
    size_t count_ = 0;
};

}  // namespace host::detail

#endif
