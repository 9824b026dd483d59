#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "objlist/objlist.h"
#include "service/log.h"

// Renewed on every draw and never saved: every load starts again from 0.
static uint32_t s_unAliasSeed = 0;

// A clash needs the same number twice out of about a million; this bound
// only keeps a generator that somebody broke from looping for ever.
static constexpr int kAliasDraws = 64;

int usb_utils_getRandomNum()
{
    srand(s_unAliasSeed);
    struct timeval xNow;
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, nullptr);
    s_unAliasSeed = static_cast<uint32_t>(rand()) ^ static_cast<uint32_t>(xNow.tv_usec);
    const int iDraw = rand();
    // 2147 rather than RAND_MAX / 1e6: the range tops out just above a million.
    return static_cast<int>(static_cast<double>(iDraw) / 2147.0);
}

int32_t usb_objlist_newAlias(const char *pcTable, const cat::ParamDef &xAlias, const char *pcPrefix,
                             char *sAlias, size_t unAliasSize)
{
    TableScan xScan{0, false};
    for (int iDraw = 0; iDraw < kAliasDraws; ++iDraw) {
        snprintf(sAlias, unAliasSize, "%s%d", pcPrefix, usb_utils_getRandomNum());
        xScan = usb_objlist_scanTable(pcTable, xAlias, sAlias);
        if (!xScan.bAliasTaken) {
            return xScan.nEntries;
        }
    }
    USB_ERROR(__func__, "No free alias for [%s] after %d draws, using [%s].\n", pcTable, kAliasDraws,
              sAlias);
    return xScan.nEntries;
}
