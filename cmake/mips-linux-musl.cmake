# Cross build for OpenWrt's C library: MIPS32 big-endian, o32, against musl
# built by scripts/musl-build, through its compiler wrappers (Debian's
# mips-linux-gnu compiler with musl's headers, start files, libc and loader).
#
#   cmake -S . -B build/musl/lib -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-musl.cmake \
#         -DUSBHOSTS_MUSL_ROOT=$(scripts/musl-build)
#
# Programs built here run through qemu-mips with that tree as their root
# (CMAKE_CROSSCOMPILING_EMULATOR).  C only for programs: Debian's libstdc++
# is glibc's, so the C++ test suite stays with cmake/mips-linux-gnu.cmake;
# the library uses C++ headers that need no libstdc++.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

if(NOT USBHOSTS_MUSL_ROOT)
  set(USBHOSTS_MUSL_ROOT "$ENV{USBHOSTS_MUSL_ROOT}")
endif()
if(NOT EXISTS "${USBHOSTS_MUSL_ROOT}/bin/mips-linux-musl-gcc")
  message(FATAL_ERROR "USBHOSTS_MUSL_ROOT must name a tree made by scripts/musl-build "
                      "(\"${USBHOSTS_MUSL_ROOT}\" has no bin/mips-linux-musl-gcc)")
endif()
set(USBHOSTS_MUSL_ROOT "${USBHOSTS_MUSL_ROOT}" CACHE PATH "musl tree (scripts/musl-build)")
# The compiler checks' own projects read the toolchain file again.
set(ENV{USBHOSTS_MUSL_ROOT} "${USBHOSTS_MUSL_ROOT}")
set(CMAKE_C_COMPILER ${USBHOSTS_MUSL_ROOT}/bin/mips-linux-musl-gcc)
set(CMAKE_CXX_COMPILER ${USBHOSTS_MUSL_ROOT}/bin/mips-linux-musl-g++)
foreach(tool readelf strip ar ranlib nm objdump)
  string(TOUPPER ${tool} var)
  find_program(CMAKE_${var} mips-linux-gnu-${tool})
endforeach()
# No C++ run-time library to link in the compiler checks.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Appended: a consumer's -DCMAKE_FIND_ROOT_PATH (a staging tree) comes first.
list(APPEND CMAKE_FIND_ROOT_PATH ${USBHOSTS_MUSL_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(USBHOSTS_TARGET_FLAGS "-EB -mabi=32" CACHE STRING "Target flags for every compile and link")
set(CMAKE_C_FLAGS_INIT "${USBHOSTS_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${USBHOSTS_TARGET_FLAGS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES USBHOSTS_MUSL_ROOT USBHOSTS_TARGET_FLAGS)

find_program(USBHOSTS_QEMU NAMES qemu-mips qemu-mips-static)
if(USBHOSTS_QEMU)
  # -L: the loader and C library are musl's.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${USBHOSTS_QEMU} -L ${USBHOSTS_MUSL_ROOT})
endif()
