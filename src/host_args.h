// The fixed arguments that the library gives the host framework's calls.
// Their meaning is the host's; the library passes them unchanged.
#ifndef USBHOSTS_SRC_HOST_ARGS_H
#define USBHOSTS_SRC_HOST_ARGS_H

#include <stdint.h>

// pfnGetFromDb's fourth argument: the mode of a read of a subtree.
inline constexpr int32_t kDbReadMode = 4;

// scapi_spawn's second argument, and the value the caller-owned integer of
// its third holds (the host never reports back through it).
inline constexpr int32_t kSpawnMode = 1;
inline constexpr int32_t kSpawnArg = 100;

#endif
