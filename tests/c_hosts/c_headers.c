/*
 * The public headers as a C program of the daemon sees them, built as C99 and
 * as C11 (tests/CMakeLists.txt), pedantic, warnings as errors.  In the
 * gateway build the headers' layout checks of the 32-bit records run here in
 * C as they do in the library's C++.  The framework header comes first, so
 * that it is seen to stand on its own.
 */
#include "usbhosts/host_framework.h"
#include "usbhosts/usbhosts.h"
