#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "objlist/list_index.h"
#include "objlist/objlist.h"
#include "service/log.h"

namespace {

// Renewed on every draw and never saved: every load starts again from 0.
uint32_t gunAliasSeed = 0;

// A clash needs the same number twice out of about a million; this bound
// only keeps a generator that somebody broke from looping for ever.
constexpr int kAliasDraws = 64;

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

// How many entries named pcTable the response list holds, and whether one of
// them already carries pcAlias in its parameter xAlias.
struct TableScan {
    int32_t nEntries;
    bool bAliasTaken;
};

TableScan usb_objlist_scanTable(const char *pcTable, const cat::ParamDef &xAlias,
                                const char *pcAlias)
{
    TableScan xScan{0, false};
    if (gpxSlData == nullptr || gpxSlData->pxObjList == nullptr) {
        return xScan;
    }
    // Counted as the receiver search compares, so that the rank it is given
    // is the rank the new entry will have.
    xScan.nEntries = usbindex::count(gpxSlData, gpxSlData->pxObjList, pcTable);
    xScan.bAliasTaken = pcAlias != nullptr && xScan.nEntries > 0 &&
                        usbindex::valueTaken(gpxSlData, gpxSlData->pxObjList, pcTable,
                                             static_cast<int16_t>(xAlias.unId), pcAlias);
    return xScan;
}

}  // namespace

int32_t usb_objlist_newAlias(const char *pcTable, const cat::ParamDef &xAlias, const char *pcPrefix,
                             char *pcAlias, size_t unAliasSize)
{
    TableScan xScan{0, false};
    for (int iDraw = 0; iDraw < kAliasDraws; ++iDraw) {
        snprintf(pcAlias, unAliasSize, "%s%d", pcPrefix, usb_utils_getRandomNum());
        xScan = usb_objlist_scanTable(pcTable, xAlias, pcAlias);
        if (!xScan.bAliasTaken) {
            return xScan.nEntries;
        }
    }
    USB_ERROR(__func__, "No free alias for [%s] after %d draws, using [%s].\n", pcTable,
              kAliasDraws, pcAlias);
    return xScan.nEntries;
}
