# Cross build for the gateway's own C library: MIPS32 big-endian, o32,
# against uClibc-ng built by scripts/uclibc-build, through its compiler
# wrappers (Debian's mips-linux-gnu compiler with uClibc-ng's headers, start
# files, libraries and loader, and for C++ the static C++ runtime built
# against uClibc-ng by scripts/libstdcxx-build).
#
#   cmake -S . -B build/uclibc/lib -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-uclibc.cmake \
#         -DUSBHOSTS_UCLIBC_ROOT=$(scripts/uclibc-build)
#
# Programs built here run through qemu-mips with that tree as their root
# (CMAKE_CROSSCOMPILING_EMULATOR), the whole test suite among them; the
# library itself links no C++ runtime.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

if(NOT USBHOSTS_UCLIBC_ROOT)
  set(USBHOSTS_UCLIBC_ROOT "$ENV{USBHOSTS_UCLIBC_ROOT}")
endif()
if(NOT EXISTS "${USBHOSTS_UCLIBC_ROOT}/bin/mips-linux-uclibc-gcc")
  message(FATAL_ERROR "USBHOSTS_UCLIBC_ROOT must name a tree made by scripts/uclibc-build "
                      "(\"${USBHOSTS_UCLIBC_ROOT}\" has no bin/mips-linux-uclibc-gcc)")
endif()
set(USBHOSTS_UCLIBC_ROOT "${USBHOSTS_UCLIBC_ROOT}" CACHE PATH "uClibc-ng tree (scripts/uclibc-build)")
# The compiler checks' own projects read the toolchain file again.
set(ENV{USBHOSTS_UCLIBC_ROOT} "${USBHOSTS_UCLIBC_ROOT}")
set(CMAKE_C_COMPILER ${USBHOSTS_UCLIBC_ROOT}/bin/mips-linux-uclibc-gcc)
set(CMAKE_CXX_COMPILER ${USBHOSTS_UCLIBC_ROOT}/bin/mips-linux-uclibc-g++)
foreach(tool readelf strip ar ranlib nm objdump)
  string(TOUPPER ${tool} var)
  find_program(CMAKE_${var} mips-linux-gnu-${tool})
endforeach()
# No C++ run-time library to link in the compiler checks.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

list(APPEND CMAKE_FIND_ROOT_PATH ${USBHOSTS_UCLIBC_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(USBHOSTS_TARGET_FLAGS "-EB -mabi=32" CACHE STRING "Target flags for every compile and link")
set(CMAKE_C_FLAGS_INIT "${USBHOSTS_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${USBHOSTS_TARGET_FLAGS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES USBHOSTS_UCLIBC_ROOT USBHOSTS_TARGET_FLAGS)

find_program(USBHOSTS_QEMU NAMES qemu-mips qemu-mips-static)
if(USBHOSTS_QEMU)
  # -L: the loader and C library are uClibc-ng's.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${USBHOSTS_QEMU} -L ${USBHOSTS_UCLIBC_ROOT})
endif()
