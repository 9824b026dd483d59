// The library's view of its exported interface: everything declared in the
// public header is given default visibility here, while the build hides the
// rest (-fvisibility=hidden), so only these names leave the .so.
#ifndef USBHOSTS_SRC_EXPORTED_H
#define USBHOSTS_SRC_EXPORTED_H

#pragma GCC visibility push(default)
#include "usbhosts/usbhosts.h"
#pragma GCC visibility pop
// Every file that calls the host sees its calls as weak references.
#include "service/host_calls.h"

#endif
