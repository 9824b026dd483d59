// Internal side of the object list builder: list heads, the dotting rule,
// and the writer through which the publishers fill their add entries.
#ifndef USBHOSTS_OBJLIST_OBJLIST_H
#define USBHOSTS_OBJLIST_OBJLIST_H

#include <stddef.h>
#include <stdint.h>

#include "exported.h"
#include "objlist/catalogue.h"

// A new, empty object list (its head node), or null when memory is exhausted.
[[nodiscard]] ObjList *HELP_CREATE_OBJ();

// Hands a temporary list back to the host when its framework can release
// one.  Otherwise the list stays allocated: its nodes are the host's, which
// alone knows how to free them, and nothing reads the list once its deletes
// are queued, since each delete entry holds its own copy of the name.
void usb_objlist_release(ObjList *pxList);

// Appends "." to an object name in place when it lacks one and there is room.
void usb_objlist_normaliseName(char (&acName)[SL_NAME_SIZE]);
// Whether the name, in the form usb_objlist_normaliseName gives it, is
// pcPath; the name is left as it is.
[[nodiscard]] bool usb_objlist_isNamed(const char (&acName)[SL_NAME_SIZE], const char *pcPath);

// The exported builder's name, which its messages carry wherever they are
// written.
#define USB_BUILDER_NAME "usb_utils_addPxslObj"

// The exported builder usb_utils_addPxslObj, as the library's own callers
// reach it.
int32_t usb_objlist_add(const char *pcPath, const char *pcParamName, uint16_t unParamId,
                        const char *pcParamValue, int32_t nInstance, uint32_t unOperation,
                        uint32_t unObjExists);

// The builder's steps, for the exported builder and the writer below.
// Appends an entry to the response list (made first when the request has
// none); null after a logged failure.  gpxSlData must be set.
[[nodiscard]] ObjList *usb_objlist_append(const char *pcPath, uint32_t unOperation);
// Appends a parameter with its id; false after a logged failure.
[[nodiscard]] bool usb_objlist_newParam(ObjList *pxObj, const char *pcPath, const char *pcName,
                                        int16_t nId, const char *pcValue);
// The closing message of a call (pcName null: no parameter).
void usb_objlist_logAdded(const char *pcPath, const char *pcName, const char *pcValue);

// The add entries of one publishing pass.  An add entry is always new: the
// writer keeps the entry that help_addObjList returned and puts each
// parameter straight on it, with the messages of the exported builder.
// After the first failure (-12 in iResult) nothing more is queued: a table
// with missing rows beats one with an instance twice.
struct EntryWriter {
    const char *pcPath;  // the entry's path, as the messages show it
    ObjList *pxEntry;    // null: no entry, its parameters are dropped
    int32_t iResult;
    bool bDotted;  // the names queued before the pass have their dot
};

// Starts the entry named pcPath: appended when bAppend, else none, so that
// the parameters meant for it are dropped.
void usb_objlist_startEntry(EntryWriter &xWriter, const char *pcPath, bool bAppend);
void usb_objlist_put(EntryWriter &xWriter, const cat::ParamDef &xParam, const char *pcValue);

// A parameter and where its value comes from in a publisher's record of
// values; a value left out (null) leaves the parameter out.  The first
// parameter of a table makes its entry.
template <typename Values>
struct ParamRule {
    cat::ParamDef xParam;  // a copy: the table needs no pointer to it
    const char *Values::*pSource;
};

// Puts every parameter of a table that the record has a value for.
template <typename Values, size_t kRules>
void usb_objlist_putAll(EntryWriter &xWriter, const ParamRule<Values> (&axRules)[kRules],
                        const Values &xValues)
{
    for (const ParamRule<Values> &xRule : axRules) {
        const char *const pcValue = xValues.*xRule.pSource;
        if (pcValue != nullptr) {
            usb_objlist_put(xWriter, xRule.xParam, pcValue);
        }
    }
}

// The alias numbers that a table's entries carry, gathered from the
// response list at the pass's first draw and added to as it draws: a hash
// set that grows with the table, released with the pass.
class AliasSet {
public:
    AliasSet() = default;
    ~AliasSet();
    AliasSet(const AliasSet &) = delete;
    AliasSet &operator=(const AliasSet &) = delete;

    [[nodiscard]] bool has(uint32_t unNumber) const;
    [[nodiscard]] bool add(uint32_t unNumber);  // false: no memory
    bool bGathered = false;

private:
    [[nodiscard]] bool grow();
    void place(uint32_t unNumber);  // into a slot; the set has room
    // The slot holding unNumber, or the free one where it would go.
    [[nodiscard]] uint32_t *slotOf(uint32_t unNumber) const;
    uint32_t *punSlots_ = nullptr;  // number + 1; 0 is a free slot
    uint32_t unMask_ = 0;
    uint32_t unUsed_ = 0;
};

// Draws an alias number that no entry named pcTable carries yet in xAlias,
// and writes pcPrefix with it into sAlias.  False when the set of numbers
// cannot grow (logged; the pass ends with -12).
[[nodiscard]] bool usb_objlist_newAlias(AliasSet &xTaken, const char *pcTable,
                                        const cat::ParamDef &xAlias, const char *pcPrefix,
                                        char (&sAlias)[64]);

#endif
