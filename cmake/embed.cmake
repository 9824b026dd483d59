# Files turned into C arrays at configure time, so that a program carries its
# data with it: the stand-in status script and the simulator's samples, and
# the tests' listings and reports (read in the sandbox, under the emulator,
# wherever the build tree is, without opening a file).
include_guard(GLOBAL)

# A C array NAME (NUL-terminated) and NAME_size from the file INPUT, written
# to OUTPUT; editing the file re-runs the configuration.
function(usbhosts_embed name input output)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${input}")
  file(CONFIGURE OUTPUT "${output}" CONTENT
"// Generated from ${shown} by the build; edit that file instead.
#include <stddef.h>
extern \"C\" {
extern const unsigned char ${name}[] = {
${bytes}0x00};
extern const size_t ${name}_size = ${size};
}
")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
endfunction()

# Every file below FOLDER (named by its path below it, "usb/gateway.txt")
# embedded, and a table of them, usbhosts_data_files[] and
# usbhosts_data_file_count, declared in tests/library/data.h.  The generated sources
# are appended to the list variable SOURCES_VAR.
function(usbhosts_embed_folder folder generated sources_var)
  file(GLOB_RECURSE files RELATIVE "${folder}" CONFIGURE_DEPENDS "${folder}/*")
  list(SORT files)
  set(sources "")
  set(declarations "")
  set(rows "")
  set(n 0)
  foreach(file ${files})
    usbhosts_embed(usbhosts_data_${n} "${folder}/${file}" "${generated}/data_${n}.cpp")
    list(APPEND sources "${generated}/data_${n}.cpp")
    string(APPEND declarations "extern const unsigned char usbhosts_data_${n}[];\n"
                               "extern const size_t usbhosts_data_${n}_size;\n")
    string(APPEND rows "    {\"${file}\", usbhosts_data_${n}, &usbhosts_data_${n}_size},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${folder}")
  file(CONFIGURE OUTPUT "${generated}/data_table.cpp" CONTENT
"// Generated from the files below ${shown} by the build.
#include \"data.h\"
extern \"C\" {
${declarations}}
const UsbhostsDataFile usbhosts_data_files[] = {
${rows}};
const size_t usbhosts_data_file_count = ${n};
" @ONLY)
  list(APPEND sources "${generated}/data_table.cpp")
  set(${sources_var} ${${sources_var}} ${sources} PARENT_SCOPE)
endfunction()
