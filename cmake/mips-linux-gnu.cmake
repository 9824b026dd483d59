# Cross build for the gateway: MIPS32 big-endian, o32 ABI, with Debian's
# mips-linux-gnu toolchain.  Its glibc stands in for the gateway's uClibc;
# the library is kept to what both provide (scripts/check-exports guards it).
#
#   cmake -S . -B build/mips -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-gnu.cmake
#
# Programs built here run on the build machine through qemu-mips, so ctest and
# gtest_discover_tests work unchanged (CMAKE_CROSSCOMPILING_EMULATOR).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(USBHOSTS_CROSS_PREFIX mips-linux-gnu- CACHE STRING "Prefix of the cross tools")
set(CMAKE_C_COMPILER ${USBHOSTS_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${USBHOSTS_CROSS_PREFIX}g++)

# Debian's cross compiler has its target files built in under
# /usr/mips-linux-gnu (no --sysroot: that would look for usr/include below it).
set(USBHOSTS_TARGET_ROOT /usr/mips-linux-gnu CACHE PATH "Target libraries and headers")
# Appended: a consumer's -DCMAKE_FIND_ROOT_PATH (a staging tree) comes first.
list(APPEND CMAKE_FIND_ROOT_PATH ${USBHOSTS_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Big-endian o32 is the compiler's default; say so, so that a differently
# configured compiler fails here rather than producing the wrong ABI.  A
# particular gateway CPU is named the same way, e.g.
# -DUSBHOSTS_TARGET_FLAGS="-EB -mabi=32 -march=24kc".
set(USBHOSTS_TARGET_FLAGS "-EB -mabi=32" CACHE STRING "Target flags for every compile and link")
set(CMAKE_C_FLAGS_INIT "${USBHOSTS_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${USBHOSTS_TARGET_FLAGS}")
# The compiler checks build with the same choices as the project.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     USBHOSTS_CROSS_PREFIX USBHOSTS_TARGET_ROOT USBHOSTS_TARGET_FLAGS)

find_program(USBHOSTS_QEMU NAMES qemu-mips qemu-mips-static)
if(USBHOSTS_QEMU)
  # -L: the target's loader and C library come from the cross toolchain.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${USBHOSTS_QEMU} -L ${USBHOSTS_TARGET_ROOT})
else()
  message(STATUS "qemu-mips not found: the target build cannot run its tests here")
endif()
