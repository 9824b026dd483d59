// The claim that keeps the library to one piece of work at a time.
#include "service/serving.h"

#include "service/log.h"

namespace {

// Set from the start of a request or exported call to its return, host
// calls included.
bool gbServing = false;

}  // namespace

bool usb_serving_claim()
{
    if (gbServing) {
        return false;
    }
    gbServing = true;
    return true;
}

void usb_serving_release() { gbServing = false; }

int32_t usb_serving_refuseCall(const char *pcFunc)
{
    USB_ERROR(pcFunc, "Call refused: another request or call is being served.\n");
    return USBHOSTS_ERR_NOT_SUPPORTED;
}
