// The listings and reports of tests/data/, embedded in the test program by
// the build (cmake/embed.cmake), so that a test reads them inside its sandbox
// and under the emulator without opening a file.  fx::data() looks one up.
#ifndef USBHOSTS_TESTS_DATA_H
#define USBHOSTS_TESTS_DATA_H

#include <stddef.h>

struct UsbhostsDataFile {
    const char *name;  // its path below tests/data, "usb/gateway.txt"
    const unsigned char *bytes;
    const size_t *size;
};
extern const UsbhostsDataFile usbhosts_data_files[];
extern const size_t usbhosts_data_file_count;

#endif
