#include "host_calls.h"

#include "service/log.h"

bool usb_host_providesCalls(const char *pcFunc)
{
    struct Call {
        const char *pcName;
        bool bProvided;
    };
    const Call axCalls[] = {
        {"help_calloc", help_calloc != nullptr},
        {"help_addObjList", help_addObjList != nullptr},
        {"help_addParamList", help_addParamList != nullptr},
        {"scapi_spawn", scapi_spawn != nullptr},
    };
    for (const Call &xCall : axCalls) {
        if (!xCall.bProvided) {
            USB_ERROR(pcFunc, "%s is NULL.\n", xCall.pcName);
            return false;
        }
    }
    return true;
}
