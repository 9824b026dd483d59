// The calls the library makes into the daemon, bound weakly.  A daemon
// without one of them still loads the library (uClibc-ng's loader would load
// it even with a strong reference, and the first call would then jump to
// address 0 inside the daemon); the request that would call it is answered
// with an error instead (service/host_calls.cpp).
#ifndef USBHOSTS_SERVICE_HOST_CALLS_H
#define USBHOSTS_SERVICE_HOST_CALLS_H

#include <stddef.h>
#include <stdint.h>

extern "C" {
struct ObjList;
struct ParamList;
void *help_calloc(size_t unCount, size_t unSize, const char *pcFile, int iLine)
    __attribute__((weak));
ObjList *help_addObjList(ObjList *pxList, const char *pcName, uint16_t unServiceId,
                         int32_t iReserved, uint32_t unOperation, int32_t iReserved2)
    __attribute__((weak));
ParamList *help_addParamList(ObjList *pxObj, const char *pcName, int32_t iReserved,
                             const char *pcValue, int32_t iReserved2) __attribute__((weak));
int scapi_spawn(const char *pcCommand, int32_t iWait, int32_t *piTimeout) __attribute__((weak));
}

// Whether the daemon provides every call above; when it does not, logs an
// error naming the first one it lacks, on behalf of pcFunc.
[[nodiscard]] bool usb_host_providesCalls(const char *pcFunc);

#endif
