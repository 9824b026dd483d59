# GoogleTest and GoogleMock for the test suite.
#
# Native builds use the installed package.  A cross build cannot: the
# installed libraries are the build machine's, so GoogleTest is compiled for
# the target from the sources Debian ships in /usr/src/googletest (package
# googletest).  Either way the suite links GTest::gtest, GTest::gtest_main,
# GTest::gmock or GTest::gmock_main and includes GoogleTest.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/googletest-from-source.cmake)

include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  set(USBHOSTS_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest sources built for the target in a cross build")
  if(NOT EXISTS ${USBHOSTS_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${USBHOSTS_GOOGLETEST_SOURCE}, which the test "
                        "suite of a cross build compiles for the target: install the Debian "
                        "package googletest, or configure with -DBUILD_TESTING=OFF to build the "
                        "library alone")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Only what the suite links is built; GoogleTest's own warnings stay its own.
  add_subdirectory(${USBHOSTS_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest, which the test suite uses, was not found: "
                        "install it (Debian: apt-get install libgtest-dev, or run scripts/setup "
                        "as root), or configure with -DBUILD_TESTING=OFF to build the library "
                        "alone")
  endif()
endif()

include(GoogleTest)
