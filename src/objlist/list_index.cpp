#include "objlist/list_index.h"

#include <string.h>

#include "objlist/catalogue.h"
#include "objlist/list.h"
#include "objlist/objlist.h"
#include "text.h"

namespace {

// A name in its dotted form, without writing it: the text, and whether the
// walk would give it a dot (it has none and there is room for one).
struct NameView {
    const char *pcText;
    size_t unLen;
    bool bDot;
};

NameView usb_index_dotted(const char (&acName)[SL_NAME_SIZE])
{
    // Host-filled names are not trusted to be terminated within the field.
    const size_t unLen = strnlen(acName, SL_NAME_SIZE);
    return {acName, unLen, unLen + 2 <= SL_NAME_SIZE && (unLen == 0 || acName[unLen - 1] != '.')};
}

NameView usb_index_asGiven(const char *pcPath)
{
    return {pcPath, strnlen(pcPath, SL_NAME_SIZE), false};
}

bool usb_index_same(const NameView &xA, const NameView &xB)
{
    if (xA.unLen + xA.bDot != xB.unLen + xB.bDot) {
        return false;
    }
    // Equal lengths: at most one of them is longer by the other's dot.
    const size_t unCommon = xA.unLen < xB.unLen ? xA.unLen : xB.unLen;
    // Neither holds a NUL within its length, so this compares the bytes.
    if (strncmp(xA.pcText, xB.pcText, unCommon) != 0) {
        return false;
    }
    if (xA.unLen > unCommon) {
        return xA.pcText[unCommon] == '.';
    }
    return xB.unLen == unCommon || xB.pcText[unCommon] == '.';
}

uint32_t usb_index_hash(const NameView &xName)
{
    const uint32_t unHash = usbtext::hash(usbtext::kHashStart, xName.pcText, xName.unLen);
    return xName.bDot ? usbtext::hash(unHash, ".", 1) : unHash;
}

uint32_t usb_index_valueHash(int16_t nParamId, const char *pcValue)
{
    return usbtext::hash(usbtext::kHashStart ^ (0x5a5a0000u | static_cast<uint16_t>(nParamId)),
                         pcValue, strnlen(pcValue, SL_VALUE_SIZE));
}

// A set of hashes that can tell "certainly not there"; kProbes bits each.
template <uint32_t kBits, uint32_t kProbes>
struct Filter {
    static_assert((kBits & (kBits - 1)) == 0, "a power of two");
    uint32_t aunWords[kBits / 32];

    static uint32_t bit(uint32_t unHash, uint32_t unProbe)
    {
        return (unHash + unProbe * ((unHash >> 16) | 1u)) & (kBits - 1);
    }
    void add(uint32_t unHash)
    {
        for (uint32_t unProbe = 0; unProbe < kProbes; ++unProbe) {
            const uint32_t unBit = bit(unHash, unProbe);
            aunWords[unBit / 32] |= 1u << (unBit % 32);
        }
    }
    bool mayHave(uint32_t unHash) const
    {
        for (uint32_t unProbe = 0; unProbe < kProbes; ++unProbe) {
            const uint32_t unBit = bit(unHash, unProbe);
            if ((aunWords[unBit / 32] & (1u << (unBit % 32))) == 0) {
                return false;
            }
        }
        return true;
    }
};

// The entries of one name: how many, and the last of them with its position
// (entries counted from 1 in list order).  pxLast null: the slot is free.
struct Slot {
    ObjList *pxLast;
    uint32_t unLastPos;
    uint32_t unCount;
    uint32_t unHash;
    uint32_t unUsed;     // clock of the last question, for reuse
    uint16_t unLastLen;  // pxLast's name as it stands, and whether it lacks its dot
    bool bLastDot;
};

// A few names are asked for again and again (a table path, the entry being
// filled); the filter keeps a bus full of devices with their database rows
// (some 260 names) at a fraction of a percent of names taken for known.
constexpr uint32_t kSlots = 8;

struct Index {
    const SlData *pxData;
    ObjList *pxList;        // null: no list described
    SlListLink *pxFirst;    // the first entry when it was indexed
    SlListLink *pxIndexed;  // the last entry indexed (the head: none)
    uint32_t unIndexed;
    SlListLink *pxTail;    // the list's last entry as the builder left it
    SlListLink *pxDotted;  // a walk has passed the entries up to this one
    uint32_t unDotted;
    uint32_t unClock;
    uint32_t unLastSlot;  // the slot of the last question
    // Dotted names of the entries indexed, and the alias ids with their
    // values on those entries (hashed from another start).
    Filter<4096, 3> xSeen;
    Slot axSlots[kSlots];
};

Index gxIndex;

bool usb_index_tracksValues(int16_t nParamId)
{
    return nParamId == static_cast<int16_t>(cat::kHostAlias.unId) ||
           nParamId == static_cast<int16_t>(cat::kMntAlias.unId);
}

void usb_index_noteParams(Index &xIndex, ObjList &xObj)
{
    for (const ParamList &xParam : usblist::params(&xObj)) {
        if (usb_index_tracksValues(xParam.nParamId)) {
            xIndex.xSeen.add(usb_index_valueHash(xParam.nParamId, xParam.acValue));
        }
    }
}

// The index of this list, started afresh unless it still describes it.
Index &usb_index_of(const SlData *pxData, ObjList *pxList)
{
    // Only the list in hand is read: what the index points at may belong to
    // a list released since.
    Index &xIndex = gxIndex;
    const bool bSame = xIndex.pxList == pxList && xIndex.pxData == pxData &&
                       pxList->xLink.pxPrev == xIndex.pxTail &&
                       (xIndex.unIndexed == 0 || pxList->xLink.pxNext == xIndex.pxFirst);
    if (!bSame) {
        memset(&xIndex, 0, sizeof(xIndex));
        xIndex.pxData = pxData;
        xIndex.pxList = pxList;
        xIndex.pxIndexed = &pxList->xLink;
        xIndex.pxDotted = &pxList->xLink;
        xIndex.pxTail = pxList->xLink.pxPrev;
    }
    return xIndex;
}

bool usb_index_slotIs(const Slot &xSlot, const NameView &xName, uint32_t unHash)
{
    return xSlot.pxLast != nullptr && xSlot.unHash == unHash &&
           usb_index_same(usb_index_dotted(xSlot.pxLast->acName), xName);
}

void usb_index_count(Slot &xSlot, ObjList &xObj, uint32_t unPos, const NameView &xName)
{
    xSlot.pxLast = &xObj;
    xSlot.unLastPos = unPos;
    xSlot.unLastLen = static_cast<uint16_t>(xName.unLen);
    xSlot.bLastDot = xName.bDot;
    ++xSlot.unCount;
}

// Whether pcPath names the slot's entries, without measuring either text.
bool usb_index_slotNames(const Slot &xSlot, const char *pcPath)
{
    const size_t unLen = xSlot.unLastLen;
    if (xSlot.pxLast == nullptr || strncmp(xSlot.pxLast->acName, pcPath, unLen) != 0) {
        return false;
    }
    // A name filling its whole field is compared over the field alone.
    if (unLen == SL_NAME_SIZE) {
        return true;
    }
    return xSlot.bLastDot ? pcPath[unLen] == '.' && pcPath[unLen + 1] == '\0'
                          : pcPath[unLen] == '\0';
}

// Gives the entries up to position unPos their dot, as a walk passing them
// would; those passed before are not looked at again.
void usb_index_dotUpTo(Index &xIndex, uint32_t unPos)
{
    while (xIndex.unDotted < unPos) {
        xIndex.pxDotted = xIndex.pxDotted->pxNext;
        ++xIndex.unDotted;
        usb_objlist_normaliseName(usblist::objectAt(xIndex.pxDotted).acName);
    }
}

// Counts into xSlot the indexed entries named xKey after pxFrom (at position
// unPos).  With unStop, it is the walk: it gives the names it passes their
// dot and stops at the unStop-th such entry.
ObjList *usb_index_scan(Index &xIndex, SlListLink *pxFrom, uint32_t unPos, const NameView &xKey,
                        Slot &xSlot, uint32_t unStop)
{
    for (SlListLink *pxAt = pxFrom; unPos < xIndex.unIndexed;) {
        pxAt = pxAt->pxNext;
        ++unPos;
        if (unStop != 0) {
            usb_index_dotUpTo(xIndex, unPos);
        }
        ObjList &xObj = usblist::objectAt(pxAt);
        if (usb_index_same(xKey, usb_index_dotted(xObj.acName))) {
            usb_index_count(xSlot, xObj, unPos, usb_index_dotted(xObj.acName));
            if (xSlot.unCount == unStop) {
                return &xObj;
            }
        }
    }
    return nullptr;
}

// Takes in the entries appended since the last question.
void usb_index_catchUp(Index &xIndex)
{
    SlListLink *const pxHead = &xIndex.pxList->xLink;
    for (SlListLink *pxAt = xIndex.pxIndexed->pxNext; pxAt != nullptr && pxAt != pxHead;
         pxAt = pxAt->pxNext) {
        ObjList &xObj = usblist::objectAt(pxAt);
        xIndex.pxIndexed = pxAt;
        if (++xIndex.unIndexed == 1) {
            xIndex.pxFirst = pxAt;
        }
        const NameView xName = usb_index_dotted(xObj.acName);
        const uint32_t unHash = usb_index_hash(xName);
        xIndex.xSeen.add(unHash);
        for (Slot &xSlot : xIndex.axSlots) {
            if (usb_index_slotIs(xSlot, xName, unHash)) {
                usb_index_count(xSlot, xObj, xIndex.unIndexed, xName);
                break;
            }
        }
        usb_index_noteParams(xIndex, xObj);
    }
}

// The slot of pcPath, filled for the whole list; null when no entry bears
// that name.
Slot *usb_index_facts(Index &xIndex, const char *pcPath)
{
    // Most questions repeat the last one (an entry gets its parameters one
    // after the other): that slot is tried by its name before anything is
    // hashed.
    Slot *pxSlot = &xIndex.axSlots[xIndex.unLastSlot];
    if (!usb_index_slotNames(*pxSlot, pcPath)) {
        const NameView xKey = usb_index_asGiven(pcPath);
        const uint32_t unHash = usb_index_hash(xKey);
        pxSlot = nullptr;
        for (Slot &xSlot : xIndex.axSlots) {
            if (usb_index_slotIs(xSlot, xKey, unHash)) {
                pxSlot = &xSlot;
                break;
            }
        }
        if (pxSlot == nullptr) {
            // Whether the entries indexed so far may bear it, asked before
            // the entries just appended (one of which usually does) are
            // taken in: if not, only those are counted.
            SlListLink *pxFrom = xIndex.pxIndexed;
            uint32_t unFrom = xIndex.unIndexed;
            if (xIndex.xSeen.mayHave(unHash)) {
                pxFrom = &xIndex.pxList->xLink;
                unFrom = 0;
            }
            usb_index_catchUp(xIndex);
            Slot xFound{nullptr, 0, 0, unHash, 0, 0, false};
            (void)usb_index_scan(xIndex, pxFrom, unFrom, xKey, xFound, 0);
            if (xFound.unCount == 0) {
                return nullptr;
            }
            // The slot asked for longest ago (a free one has never been).
            pxSlot = &xIndex.axSlots[0];
            for (Slot &xSlot : xIndex.axSlots) {
                if (xSlot.unUsed < pxSlot->unUsed) {
                    pxSlot = &xSlot;
                }
            }
            *pxSlot = xFound;
        }
    }
    usb_index_catchUp(xIndex);
    pxSlot->unUsed = ++xIndex.unClock;
    xIndex.unLastSlot = static_cast<uint32_t>(pxSlot - xIndex.axSlots);
    return pxSlot;
}

}  // namespace

// Writes the dot that usb_index_dotted foresees: one rule, so that the
// index's view of a name is what the name becomes.
void usb_objlist_normaliseName(char (&acName)[SL_NAME_SIZE])
{
    const NameView xName = usb_index_dotted(acName);
    if (xName.bDot) {
        acName[xName.unLen] = '.';
        acName[xName.unLen + 1] = '\0';
    }
}

namespace usbindex {

void forget()
{
    gxIndex.pxList = nullptr;
    gxIndex.pxData = nullptr;
}

ObjList *receiver(const SlData *pxData, ObjList *pxList, const char *pcPath, int32_t nInstance,
                  uint32_t unOperation)
{
    Index &xIndex = usb_index_of(pxData, pxList);
    const Slot *const pxSlot = usb_index_facts(xIndex, pcPath);
    const uint32_t unCount = pxSlot != nullptr ? pxSlot->unCount : 0;
    // Which of the entries of that name the walk stops at (0: none).
    uint32_t unWanted = 1;
    if (unOperation == OBJ_OP_ADD && nInstance != 0) {
        unWanted = nInstance > 0 ? static_cast<uint32_t>(nInstance) : 0;
    }
    if (unWanted == 0 || unWanted > unCount) {
        usb_index_dotUpTo(xIndex, xIndex.unIndexed);
        return nullptr;
    }
    if (unWanted == unCount) {
        usb_index_dotUpTo(xIndex, pxSlot->unLastPos);
        return pxSlot->pxLast;
    }
    // An earlier one of several: the slot keeps only the last, so the walk.
    Slot xWalked{nullptr, 0, 0, 0, 0, 0, false};
    return usb_index_scan(xIndex, &xIndex.pxList->xLink, 0, usb_index_asGiven(pcPath), xWalked,
                          unWanted);
}

int32_t count(const SlData *pxData, ObjList *pxList, const char *pcTable)
{
    Index &xIndex = usb_index_of(pxData, pxList);
    const Slot *const pxSlot = usb_index_facts(xIndex, pcTable);
    return pxSlot != nullptr ? static_cast<int32_t>(pxSlot->unCount) : 0;
}

bool valueTaken(const SlData *pxData, ObjList *pxList, const char *pcTable, int16_t nParamId,
                const char *pcValue)
{
    Index &xIndex = usb_index_of(pxData, pxList);
    usb_index_catchUp(xIndex);
    if (usb_index_tracksValues(nParamId) &&
        !xIndex.xSeen.mayHave(usb_index_valueHash(nParamId, pcValue))) {
        return false;
    }
    const NameView xTable = usb_index_asGiven(pcTable);
    for (ObjList &xObj : usblist::objects(pxList)) {
        if (!usb_index_same(usb_index_dotted(xObj.acName), xTable)) {
            continue;
        }
        for (const ParamList &xParam : usblist::params(&xObj)) {
            if (xParam.nParamId == nParamId &&
                strncmp(xParam.acValue, pcValue, SL_VALUE_SIZE) == 0) {
                return true;
            }
        }
    }
    return false;
}

void appended(const ObjList *pxList, ObjList *pxObj)
{
    if (gxIndex.pxList == pxList && pxList->xLink.pxPrev == &pxObj->xLink) {
        gxIndex.pxTail = &pxObj->xLink;
    }
}

void noteValue(int16_t nParamId, const char (&acValue)[SL_VALUE_SIZE])
{
    if (usb_index_tracksValues(nParamId)) {
        gxIndex.xSeen.add(usb_index_valueHash(nParamId, acValue));
    }
}

}  // namespace usbindex
