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

# relro makes the dynamic loader write-protect the GOT and the relocated data
# after relocation: that part of the data segment must end on a page
# boundary, and the linker pads the file to place it so.  On MIPS the
# linker's maximum page is 64 KiB, and the library grows from 28 KiB to
# 66 KiB, most of it zeros.  The kernels of MIPS32 gateways (OpenWrt's and
# Buildroot's MIPS32 targets among them) use 4 KiB pages, so where the
# library's link gets relro on 32-bit MIPS it is laid out for 4 KiB pages:
# relro then costs at most one 4 KiB page of padding (what the text leaves of
# its last page before the relro part), and is kept.  The limit: such a .so
# does not load under a kernel with larger pages (Linux's Malta
# configuration, for one, runs 16 KiB pages); set USBHOSTS_MAX_PAGE_SIZE to
# that size there.  Without relro the linker's own layout costs no file size
# and loads under any page size, so it is kept, as it is on other
# architectures (x86-64 4 KiB; AArch64 64 KiB, whose kernels may use 64 KiB
# pages).
#
# relro reaches the link from the flags (OpenWrt, Yocto, Debian), from a
# toolchain wrapper that adds -z relro to every link (Buildroot's hardening
# never shows in CMAKE_*_FLAGS), or from the compiler's own defaults.  So the
# flags are not read: a tiny shared object is linked the way the library is
# (the C driver, the C flags of this build type, the shared linker flags),
# and its program headers say whether the link has relro.
function(usbhosts_link_has_relro result)
  set(${result} FALSE PARENT_SCOPE)
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/usbhosts-relro-probe)
  file(MAKE_DIRECTORY ${dir})
  # A pointer in initialised data: relocated, so it is what relro protects.
  file(WRITE ${dir}/probe.c "int probe_value;\nint *probe_pointer = &probe_value;\n")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${config}} ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS_${config}}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(driver ${CMAKE_C_COMPILER} ${CMAKE_C_COMPILER_ARG1})
  if(CMAKE_C_COMPILER_TARGET AND CMAKE_C_COMPILER_ID MATCHES "Clang")
    list(APPEND driver --target=${CMAKE_C_COMPILER_TARGET})
  endif()
  if(CMAKE_SYSROOT)
    list(APPEND driver --sysroot=${CMAKE_SYSROOT})
  endif()
  execute_process(COMMAND ${driver} ${flags} -fPIC -shared -o ${dir}/probe.so ${dir}/probe.c
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(WARNING "Linking a shared object to see whether the link has relro failed "
                    "(${out}); the library keeps the linker's page size")
    return()
  endif()
  if(NOT CMAKE_READELF)
    message(WARNING "No readelf to see whether the link has relro; the library keeps "
                    "the linker's page size")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CMAKE_READELF} -lW ${dir}/probe.so
                  RESULT_VARIABLE rc OUTPUT_VARIABLE headers ERROR_QUIET)
  if(rc EQUAL 0 AND headers MATCHES "GNU_RELRO")
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

set(page_default "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^mips" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  usbhosts_link_has_relro(link_has_relro)
  if(link_has_relro)
    set(page_default 4096)
  endif()
  message(STATUS "The library's link has relro: ${link_has_relro}")
endif()
set(USBHOSTS_MAX_PAGE_SIZE "${page_default}" CACHE STRING
    "Largest page size of the target's kernel, in bytes, for the library's segment layout (empty: the linker's default; 4096 on 32-bit MIPS when the link has relro)")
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
