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

include(${CMAKE_CURRENT_LIST_DIR}/mips-libc-tree.cmake)
usbhosts_libc_tree(USBHOSTS_UCLIBC_ROOT mips-linux-uclibc uClibc-ng scripts/uclibc-build)
