# Firmware build systems (OpenWrt, Buildroot, Yocto) pass their own CFLAGS,
# CXXFLAGS and LDFLAGS, tuned for programs linked against glibc.  Some of
# those would make libusbhosts.so import what a uClibc gateway lacks, or link
# it in a way a service library cannot be linked.  What can be undone for the
# library alone is undone here (the options are placed after the recipe's on
# the command line); what cannot is refused at configure time, naming the
# flag.  Only the library is affected: the stand-in host and the tests keep
# the recipe's flags.
#
# Sets:
#   USBHOSTS_RECIPE_NEUTRAL_COMPILE  compile options of the library
#   USBHOSTS_RECIPE_NEUTRAL_DRIVER   options of the compiler driver that
#                                    links the library
#   USBHOSTS_RECIPE_NEUTRAL_LINK     linker options placed after the
#                                    recipe's LDFLAGS
#   USBHOSTS_PAGE_LINK               the page size the library is laid out
#                                    for (USBHOSTS_MAX_PAGE_SIZE)
#   USBHOSTS_CALLGRAPH_FLAGS         the compiler's call graph with stack
#                                    usage (.ci beside each object), for
#                                    scripts/footprint; empty where the
#                                    compiler has none

include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

set(USBHOSTS_RECIPE_NEUTRAL_COMPILE
  # _FORTIFY_SOURCE swaps snprintf, vprintf, syslog and the string functions
  # for glibc's __*_chk variants.  The library bounds every copy itself.
  -U_FORTIFY_SOURCE
  # The stack protector calls __stack_chk_fail and, on MIPS glibc, reads
  # __stack_chk_guard from ld.so.1: neither exists on the gateway.
  -fno-stack-protector
  # libstdc++'s checked mode calls into libstdc++, which the library does not
  # link.
  -U_GLIBCXX_ASSERTIONS -U_GLIBCXX_DEBUG)

# Given to the driver at link time, -fstack-protector* links libssp on
# toolchains whose C library has no stack protector of its own.
set(USBHOSTS_RECIPE_NEUTRAL_DRIVER -fno-stack-protector)

set(USBHOSTS_RECIPE_NEUTRAL_LINK)
# -z defs (--no-undefined) makes every undefined name an error, but the host
# calls are undefined by design: the daemon provides them when it loads the
# library.  -z undefs restores the default for this one link.
check_linker_flag(C "-Wl,-z,undefs" USBHOSTS_LINKER_HAS_Z_UNDEFS)
if(USBHOSTS_LINKER_HAS_Z_UNDEFS)
  list(APPEND USBHOSTS_RECIPE_NEUTRAL_LINK -Wl,-z,undefs)
endif()

# relro, which OpenWrt, Yocto and Debian ask for (-z relro, -z now), makes
# the dynamic loader write-protect the GOT and the relocated data after
# relocation: that part of the data segment must end on a page boundary, and
# the linker pads the file to place it so.  On MIPS the linker's maximum page
# is 64 KiB, and the library grows from 28 KiB to 66 KiB, most of it zeros.
# The kernels of MIPS32 gateways (OpenWrt's MIPS32 targets among them) use
# 4 KiB pages, so where the build asks for relro on 32-bit MIPS the library is
# laid out for 4 KiB pages: relro then costs at most one 4 KiB page of
# padding (what the text leaves of its last page before the relro part), and
# is kept.  The limit: such a .so does not load under a kernel with larger
# pages (Linux's Malta configuration, for one, runs 16 KiB pages); set
# USBHOSTS_MAX_PAGE_SIZE to that size there.  Without relro the linker's own
# layout costs no file size and loads under any page size, so it is kept, as
# it is on other architectures (x86-64 4 KiB; AArch64 64 KiB, whose kernels
# may use 64 KiB pages).
set(page_default "")
string(REGEX MATCH "-z[ ,]?relro" relro_asked
       "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^mips" AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND relro_asked)
  set(page_default 4096)
endif()
set(USBHOSTS_MAX_PAGE_SIZE "${page_default}" CACHE STRING
    "Largest page size of the target's kernel, in bytes, for the library's segment layout (empty: the linker's default; 4096 on 32-bit MIPS with relro)")
set(USBHOSTS_PAGE_LINK)
if(USBHOSTS_MAX_PAGE_SIZE)
  if(NOT USBHOSTS_MAX_PAGE_SIZE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "USBHOSTS_MAX_PAGE_SIZE=${USBHOSTS_MAX_PAGE_SIZE}: a page size in bytes, or empty")
  endif()
  set(USBHOSTS_PAGE_LINK -Wl,-z,max-page-size=${USBHOSTS_MAX_PAGE_SIZE}
                         -Wl,-z,common-page-size=${USBHOSTS_MAX_PAGE_SIZE})
endif()

set(USBHOSTS_CALLGRAPH_FLAGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  check_cxx_compiler_flag(-fcallgraph-info=su USBHOSTS_CXX_HAS_CALLGRAPH_INFO)
  if(USBHOSTS_CXX_HAS_CALLGRAPH_INFO)
    set(USBHOSTS_CALLGRAPH_FLAGS -fcallgraph-info=su)
  endif()
endif()

# Flags no option of the library can take back: instrumentation that needs a
# run-time library of its own, and static linking.  Sanitizers are built on
# purpose with -DUSBHOSTS_SANITIZE=ON, never from the recipe's flags.
function(usbhosts_refuse_recipe_flags)
  set(refused
    "-fsanitize=" "needs the sanitizer run-time (for a test build: -DUSBHOSTS_SANITIZE=ON)"
    "--coverage" "needs libgcov"
    "-fprofile-arcs" "needs libgcov"
    "-fprofile-generate" "needs libgcov"
    "-pg" "needs the profiling start files"
    "-finstrument-functions" "calls __cyg_profile_func_enter and _exit, which the gateway lacks"
    "-static" "a service library is loaded with dlopen, it cannot be linked statically")
  set(flags)
  foreach(var CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_SHARED_LINKER_FLAGS)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    string(APPEND flags " ${${var}} ${${var}_${config}}")
  endforeach()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(LENGTH refused n)
  math(EXPR last "${n} - 1")
  foreach(flag IN LISTS flags)
    foreach(i RANGE 0 ${last} 2)
      list(GET refused ${i} bad)
      math(EXPR j "${i} + 1")
      list(GET refused ${j} why)
      string(LENGTH "${bad}" len)
      string(SUBSTRING "${flag}" 0 ${len} head)
      if(bad MATCHES "=$")
        set(hit "${head}")
      else()
        set(hit "${flag}")
      endif()
      if(hit STREQUAL bad)
        message(FATAL_ERROR "The build flags contain ${flag}: libusbhosts.so cannot be built "
                            "with it (${why}).  Remove it from CFLAGS, CXXFLAGS or LDFLAGS "
                            "for this package.")
      endif()
    endforeach()
  endforeach()
endfunction()
usbhosts_refuse_recipe_flags()
