#include "service/host_calls.h"

#include "service/log.h"

bool usb_host_providesCalls(const char *pcFunc)
{
    const char *const pcMissing = help_calloc == nullptr         ? "help_calloc"
                                  : help_addObjList == nullptr   ? "help_addObjList"
                                  : help_addParamList == nullptr ? "help_addParamList"
                                  : scapi_spawn == nullptr       ? "scapi_spawn"
                                                                 : nullptr;
    if (pcMissing == nullptr) {
        return true;
    }
    USB_ERROR(pcFunc, "%s is NULL.\n", pcMissing);
    return false;
}
