# Cross build for OpenWrt's C library: MIPS32 big-endian, o32, against musl
# built by scripts/musl-build, through its compiler wrappers (Debian's
# mips-linux-gnu compiler with musl's headers, start files, libc and loader).
#
#   cmake -S . -B build/musl/lib -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-musl.cmake \
#         -DUSBHOSTS_MUSL_ROOT=$(scripts/musl-build)
#
# Programs built here run through qemu-mips with that tree as their root
# (CMAKE_CROSSCOMPILING_EMULATOR), the whole test suite among them once the
# tree has the C++ runtime built against musl (scripts/libstdcxx-build; the
# tree scripts/test-musl builds has it); the library itself links no C++
# runtime.

include(${CMAKE_CURRENT_LIST_DIR}/mips-libc-tree.cmake)
usbhosts_libc_tree(USBHOSTS_MUSL_ROOT mips-linux-musl musl scripts/musl-build)
