# What `cmake --install` puts in the staging tree, and nothing else: the
# library (installed in src/CMakeLists.txt), its two headers, a pkg-config
# file and a CMake package (find_package(usbhosts) giving usbhosts::usbhosts).
# Every path is relative to the prefix, so a DESTDIR staging tree or a
# relocated one reads right.

include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/usbhosts/usbhosts.h
              ${PROJECT_SOURCE_DIR}/include/usbhosts/host_framework.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/usbhosts)

# pkg-config: the prefix is found from the .pc file's own folder.  An
# absolute LIBDIR or INCLUDEDIR given at configure time is kept as it is.
set(USBHOSTS_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(USBHOSTS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/root/${USBHOSTS_PC_DIR}" "/root")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(USBHOSTS_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(USBHOSTS_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(USBHOSTS_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/usbhosts.pc.in ${PROJECT_BINARY_DIR}/usbhosts.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/usbhosts.pc DESTINATION ${USBHOSTS_PC_DIR})

# CMake package.
set(USBHOSTS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/usbhosts)
install(EXPORT usbhostsTargets NAMESPACE usbhosts:: DESTINATION ${USBHOSTS_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/usbhostsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/usbhostsConfig.cmake
  INSTALL_DESTINATION ${USBHOSTS_CMAKE_DIR}
  NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
# A minor release adds, a major one may change the daemon's records.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/usbhostsConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/usbhostsConfig.cmake
              ${PROJECT_BINARY_DIR}/usbhostsConfigVersion.cmake
        DESTINATION ${USBHOSTS_CMAKE_DIR})
