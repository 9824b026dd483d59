// Alias numbers: the C library's generator, reseeded on every draw, and the
// numbers a table's entries already carry, so that no two get the same one.
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "objlist/alias.h"
#include "objlist/list.h"
#include "objlist/object_name.h"
#include "service/log.h"
#include "text.h"

namespace {

// Renewed on every draw and never saved: every load starts again from 0.
uint32_t gunAliasSeed = 0;

// A clash needs the same number twice out of about a million; this bound
// only keeps a generator that somebody broke from looping for ever.
constexpr int kAliasDraws = 64;

// The largest number a draw gives: RAND_MAX / 2147.
constexpr uint32_t kAliasMax = 1000225;

// Alias number in 0..1000225 from the process generator, reseeded per call.
int usb_utils_getRandomNum()
{
    srand(gunAliasSeed);
    struct timeval xNow;
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, nullptr);
    gunAliasSeed = static_cast<uint32_t>(rand()) ^ static_cast<uint32_t>(xNow.tv_usec);
    const int iDraw = rand();
    // 2147 rather than RAND_MAX / 1e6: the range tops out just above a million.
    return static_cast<int>(static_cast<double>(iDraw) / 2147.0);
}

// The number of an alias as a draw would have written it after pcPrefix:
// decimal digits without a leading zero, at most kAliasMax.  A value of any
// other form can never equal a drawn alias.
bool usb_alias_numberOf(const char (&acValue)[SL_VALUE_SIZE], const char *pcPrefix,
                        uint32_t &unNumber)
{
    const size_t unPrefix = strlen(pcPrefix);
    const char *const pcDigits = acValue + unPrefix;
    if (strnlen(acValue, SL_VALUE_SIZE) == SL_VALUE_SIZE ||
        strncmp(acValue, pcPrefix, unPrefix) != 0 || *pcDigits < '0' || *pcDigits > '9' ||
        (*pcDigits == '0' && pcDigits[1] != '\0')) {
        return false;
    }
    char *pcEnd = nullptr;
    const unsigned long ulNumber = strtoul(pcDigits, &pcEnd, 10);
    unNumber = static_cast<uint32_t>(ulNumber);
    return *pcEnd == '\0' && ulNumber <= kAliasMax;
}

// The aliases the response list holds for the table before the pass draws.
bool usb_alias_gather(AliasSet &xTaken, const char *pcTable, const cat::ParamDef &xAlias,
                      const char *pcPrefix)
{
    for (ObjList &xObj : usblist::objects(gpxSlData->pxObjList)) {
        if (!usb_objlist_isNamed(xObj.acName, pcTable)) {
            continue;
        }
        for (const ParamList &xParam : usblist::params(&xObj)) {
            uint32_t unNumber = 0;
            if (xParam.nParamId == xAlias.nId &&
                usb_alias_numberOf(xParam.acValue, pcPrefix, unNumber) && !xTaken.add(unNumber)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

AliasSet::~AliasSet() { free(punNumbers_); }

uint32_t AliasSet::firstNotBelow(uint32_t unNumber) const
{
    uint32_t unLow = 0;
    uint32_t unHigh = unCount_;
    while (unLow < unHigh) {
        const uint32_t unMiddle = unLow + (unHigh - unLow) / 2;
        if (punNumbers_[unMiddle] < unNumber) {
            unLow = unMiddle + 1;
        } else {
            unHigh = unMiddle;
        }
    }
    return unLow;
}

bool AliasSet::has(uint32_t unNumber) const
{
    const uint32_t unAt = firstNotBelow(unNumber);
    return unAt < unCount_ && punNumbers_[unAt] == unNumber;
}

bool AliasSet::add(uint32_t unNumber)
{
    if (unCount_ == unRoom_) {
        // Room for a gateway's devices at first, doubled when it fills.
        const uint32_t unRoom = (unRoom_ == 0) ? 64 : unRoom_ * 2;
        void *const pvNew = realloc(punNumbers_, unRoom * sizeof(uint32_t));
        if (pvNew == nullptr) {
            return false;
        }
        punNumbers_ = static_cast<uint32_t *>(pvNew);
        unRoom_ = unRoom;
    }
    // Drawn numbers fall anywhere in the range, so an insert moves half the
    // array on average: a few thousand bytes at the report's largest size,
    // one memmove, against a search of every number for every draw.
    const uint32_t unAt = firstNotBelow(unNumber);
    memmove(punNumbers_ + unAt + 1, punNumbers_ + unAt, (unCount_ - unAt) * sizeof(uint32_t));
    punNumbers_[unAt] = unNumber;
    ++unCount_;
    return true;
}

bool usb_objlist_newAlias(AliasSet &xTaken, const char *pcTable, const cat::ParamDef &xAlias,
                          const char *pcPrefix, char (&sAlias)[64])
{
    // Without a request nothing is queued, so no alias can be taken.
    const bool bChecked = gpxSlData != nullptr && gpxSlData->pxObjList != nullptr;
    if (bChecked && !xTaken.bGathered) {
        xTaken.bGathered = true;
        if (!usb_alias_gather(xTaken, pcTable, xAlias, pcPrefix)) {
            USB_CRITICAL(__func__, "No memory for the aliases of [%s].\n", pcTable);
            return false;
        }
    }
    uint32_t unNumber = 0;
    for (int iDraw = 0; iDraw < kAliasDraws; ++iDraw) {
        unNumber = static_cast<uint32_t>(usb_utils_getRandomNum());
        usbtext::Out(sAlias).text(pcPrefix).number(unNumber);
        if (!xTaken.has(unNumber)) {
            break;
        }
        if (iDraw + 1 == kAliasDraws) {
            USB_ERROR(__func__, "No free alias for [%s] after %d draws, using [%s].\n", pcTable,
                      kAliasDraws, sAlias);
        }
    }
    if (bChecked && !xTaken.add(unNumber)) {
        USB_CRITICAL(__func__, "No memory for the aliases of [%s].\n", pcTable);
        return false;
    }
    return true;
}
