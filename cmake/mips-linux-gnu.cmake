# Cross build for the gateway: MIPS32 big-endian, o32 ABI, with Debian's
# mips-linux-gnu toolchain.  Its glibc stands in for the gateway's uClibc;
# the library is kept to what both provide (scripts/check-exports guards it).
#
#   cmake -S . -B build/mips -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-gnu.cmake
#
# Programs built here run on the build machine through qemu-mips, so ctest and
# gtest_discover_tests work unchanged (CMAKE_CROSSCOMPILING_EMULATOR).

include(${CMAKE_CURRENT_LIST_DIR}/mips-target.cmake)

set(USBHOSTS_CROSS_PREFIX mips-linux-gnu- CACHE STRING "Prefix of the cross tools")
set(CMAKE_C_COMPILER ${USBHOSTS_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${USBHOSTS_CROSS_PREFIX}g++)

# Debian's cross compiler has its target files built in under
# /usr/mips-linux-gnu (no --sysroot: that would look for usr/include below it).
set(USBHOSTS_TARGET_ROOT /usr/mips-linux-gnu CACHE PATH "Target libraries and headers")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES USBHOSTS_CROSS_PREFIX USBHOSTS_TARGET_ROOT)
usbhosts_mips_target(${USBHOSTS_TARGET_ROOT})
