// One piece of work at a time: a request, or a call of one of the exported
// refreshers or the exported builder.  A host that pumps its event loop
// inside one of its calls (scapi_spawn waiting for the script, a database
// read, an allocation) may call the library again from there.  That call
// would overwrite the globals, append a second table to the response being
// built, or release or rebuild what the work in progress still reads; it is
// refused instead, and the work in progress ends as it would have alone.
#ifndef USBHOSTS_SERVICE_SERVING_H
#define USBHOSTS_SERVICE_SERVING_H

#include <stdint.h>

#include "exported.h"

// Claims the library for one piece of work; false, claiming nothing, while
// it is claimed already.
[[nodiscard]] bool usb_serving_claim();
void usb_serving_release();

// work() under the claim; a call that finds the library claimed is answered
// by refuse() and runs nothing.
template <typename Work, typename Refuse>
int32_t usb_serving_run(Work &&work, Refuse &&refuse)
{
    if (!usb_serving_claim()) {
        return refuse();
    }
    const int32_t iResult = work();
    usb_serving_release();
    return iResult;
}

// The answer to an exported call that found the library claimed: -10, as for
// a request inside another, after an ERROR under the export's name.
int32_t usb_serving_refuseCall(const char *pcFunc);

// An exported function's entry over the internal work it stands for.  A
// daemon may call an export outside any request, so the export checks, as
// the handler does, that the daemon provides the calls the work makes into
// it: without one, -1 and an error naming it, and nothing runs.
template <typename Work>
int32_t usb_serving_entry(const char *pcFunc, Work &&work)
{
    return usb_serving_run(
        [pcFunc, &work] { return usb_host_providesCalls(pcFunc) ? work() : USBHOSTS_ERR_MISSING; },
        [pcFunc] { return usb_serving_refuseCall(pcFunc); });
}

#endif
