# What the toolchain files for a C library built by the suite share
# (cmake/mips-linux-uclibc.cmake, cmake/mips-linux-musl.cmake): the tree is
# named by a variable (or the environment), and its compiler wrappers,
# bin/TRIPLE-gcc and -g++, are Debian's mips-linux-gnu compiler pointed at
# that C library.

include(${CMAKE_CURRENT_LIST_DIR}/mips-target.cmake)

# usbhosts_libc_tree(VARIABLE TRIPLE LIBRARY BUILDER): VARIABLE names the
# tree of LIBRARY that BUILDER made, whose wrappers are named for TRIPLE.
macro(usbhosts_libc_tree variable triple library builder)
  if(NOT ${variable})
    set(${variable} "$ENV{${variable}}")
  endif()
  if(NOT EXISTS "${${variable}}/bin/${triple}-gcc")
    message(FATAL_ERROR "${variable} must name a tree made by ${builder} "
                        "(\"${${variable}}\" has no bin/${triple}-gcc)")
  endif()
  set(${variable} "${${variable}}" CACHE PATH "${library} tree (${builder})")
  # The compiler checks' own projects read the toolchain file again.
  set(ENV{${variable}} "${${variable}}")
  set(CMAKE_C_COMPILER ${${variable}}/bin/${triple}-gcc)
  set(CMAKE_CXX_COMPILER ${${variable}}/bin/${triple}-g++)
  foreach(tool readelf strip ar ranlib nm objdump)
    string(TOUPPER ${tool} var)
    find_program(CMAKE_${var} mips-linux-gnu-${tool})
  endforeach()
  # No C++ run-time library to link in the compiler checks.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${variable})

  usbhosts_mips_target(${${variable}})
endmacro()
