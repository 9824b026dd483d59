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
