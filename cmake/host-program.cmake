# Executables that run libusbhosts.so in the stand-in host (host/): the
# simulator, the test suite, the benchmarks and the fuzz targets.
#
#   usbhosts_host_program(TARGET SOURCE...)
#
# Built with the project's warnings and linked to the stand-in host.  The
# loaded library resolves the host calls (and syslog) from the executable, so
# the executable exports its symbols; and it is of no use without the library
# it loads, so building it builds the library.
function(usbhosts_host_program target)
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${USBHOSTS_WARNINGS})
  target_link_libraries(${target} PRIVATE usbhosts_host)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(${target} usbhosts)
endfunction()
