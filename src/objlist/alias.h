// The alias numbers of a table's entries: drawn from the C library's
// generator, and never one that an entry of the table already carries.
#ifndef USBHOSTS_OBJLIST_ALIAS_H
#define USBHOSTS_OBJLIST_ALIAS_H

#include <stdint.h>

#include "objlist/catalogue.h"

// The alias numbers that a table's entries carry, gathered from the
// response list at the pass's first draw and added to as it draws: an array
// on the heap that grows with the table, kept in ascending order so that a
// draw is looked up by halving, released with the pass.  A gateway's tables
// hold a few dozen entries, but a storage report may list thousands of
// partitions, and a search from the start would make that pass quadratic.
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
    // The first position whose number is not below unNumber.
    [[nodiscard]] uint32_t firstNotBelow(uint32_t unNumber) const;

    uint32_t *punNumbers_ = nullptr;
    uint32_t unCount_ = 0;
    uint32_t unRoom_ = 0;
};

// Draws an alias number that no entry named pcTable carries yet in xTaken,
// and writes pcPrefix with it into sAlias.  False when the set of numbers
// cannot grow (logged; the pass ends with -12).
[[nodiscard]] bool usb_objlist_newAlias(AliasSet &xTaken, const char *pcTable,
                                        const cat::ParamDef &xAlias, const char *pcPrefix,
                                        char (&sAlias)[64]);

#endif
