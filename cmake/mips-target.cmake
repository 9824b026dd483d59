# What every toolchain file for the gateway's CPU sets: MIPS32 big-endian,
# o32, libraries and headers found below the target's root only, and the
# programs run through qemu-mips with that root as the loader's.  Included
# by cmake/mips-linux-gnu.cmake and, through cmake/mips-libc-tree.cmake, by
# the uClibc-ng and musl ones.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

# usbhosts_mips_target(ROOT): ROOT holds the target's C library, loader
# and headers.
macro(usbhosts_mips_target root)
  # Appended: a consumer's -DCMAKE_FIND_ROOT_PATH (a staging tree) comes first.
  list(APPEND CMAKE_FIND_ROOT_PATH ${root})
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
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES USBHOSTS_TARGET_FLAGS)

  find_program(USBHOSTS_QEMU NAMES qemu-mips qemu-mips-static)
  if(USBHOSTS_QEMU)
    # -L: the loader and C library are the root's.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${USBHOSTS_QEMU} -L ${root})
  else()
    message(STATUS "qemu-mips not found: the target build cannot run its tests here")
  endif()
endmacro()
