// Walking the host's intrusive lists.  A list is circular and headed by a
// sentinel; links point at the neighbour's link field.  The next link is read
// when the walk advances, so entries appended during a walk are visited too.
// A null link (a list the host never initialised) ends the walk instead of
// being followed.
#ifndef USBHOSTS_OBJLIST_LIST_H
#define USBHOSTS_OBJLIST_LIST_H

#include <stddef.h>

#include "exported.h"

namespace usblist {

// The node holding a link; through void * because the node's alignment, not
// the link's, is what the host guarantees.
template <typename T, size_t kLinkOffset>
inline T &nodeOf(SlListLink *pxLink)
{
    // A walk never reaches a null link here (the iterator ends there), which
    // the static analyzer loses track of across the range-for's end().
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.UndefReturn)
    return *static_cast<T *>(static_cast<void *>(reinterpret_cast<char *>(pxLink) - kLinkOffset));
}

template <typename T, size_t kLinkOffset>
class Range {
public:
    class Iterator {
    public:
        Iterator(SlListLink *pxAt, const SlListLink *pxHead) : pxAt_(pxAt), pxHead_(pxHead)
        {
            settle();
        }
        T &operator*() const { return nodeOf<T, kLinkOffset>(pxAt_); }
        Iterator &operator++()
        {
            pxAt_ = pxAt_->pxNext;
            settle();
            return *this;
        }
        bool operator!=(const Iterator &xOther) const { return pxAt_ != xOther.pxAt_; }

    private:
        void settle()
        {
            if (pxAt_ == pxHead_) {
                pxAt_ = nullptr;
            }
        }
        SlListLink *pxAt_;
        const SlListLink *pxHead_;
    };

    explicit Range(SlListLink *pxHead) : pxHead_(pxHead) {}
    Iterator begin() const
    {
        return Iterator(pxHead_ != nullptr ? pxHead_->pxNext : nullptr, pxHead_);
    }
    Iterator end() const { return Iterator(nullptr, pxHead_); }

private:
    SlListLink *pxHead_;
};

using ObjRange = Range<ObjList, offsetof(ObjList, xLink)>;
using ParamRange = Range<ParamList, offsetof(ParamList, xLink)>;

// The objects of a list headed by pxHead (none for a null head).
inline ObjRange objects(ObjList *pxHead)
{
    return ObjRange(pxHead != nullptr ? &pxHead->xLink : nullptr);
}
// The parameters hanging from an object.
inline ParamRange params(ObjList *pxObj) { return ParamRange(&pxObj->xParamList); }
// The parameters of a list headed by a whole parameter node (NOTIFY).
inline ParamRange params(ParamList *pxHead)
{
    return ParamRange(pxHead != nullptr ? &pxHead->xLink : nullptr);
}

}  // namespace usblist

#endif
