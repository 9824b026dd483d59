// The bounds of the library's two inputs, in one place for every reader of
// them: the kernel's USB device listing and the status script's report.
// The field tool reads the same inputs with the same code and these same
// bounds, so what it says of a paste is what the library would read.
#ifndef USBHOSTS_INVENTORY_INPUT_LIMITS_H
#define USBHOSTS_INVENTORY_INPUT_LIMITS_H

#include <stddef.h>

// A listing past this size is not a USB device listing a gateway can have.
inline constexpr size_t kUsbDevicesMaxSize = 4u << 20;
// A report past this size is refused unread.  A gateway's few disks take a
// few hundred bytes (64 partitions about 1.2 KB); the bound keeps what one
// report can make the host allocate, whatever the cost per entry.
inline constexpr size_t kStatusReportMaxSize = 64u << 10;

// The joined driver names of one device, terminator included.
inline constexpr size_t kUsbDriverJoinSize = 64;
// The copies a USB pass publishes of a device's strings (Manufacturer,
// Product, SerialNumber), terminator included: a longer string is cut.
inline constexpr size_t kUsbTextSize = 64;

// The report is read word by word: a word longer than its width is read as
// two.  Macros as well as constants, because the widths are written into
// the conversions that read them.
#define USBHOSTS_REPORT_WORD_WIDTH 20
#define USBHOSTS_REPORT_SERIAL_WIDTH 64
#define USBHOSTS_REPORT_NAME_WIDTH 100
#define USBHOSTS_REPORT_PATH_WIDTH 100
inline constexpr size_t kReportWordWidth = USBHOSTS_REPORT_WORD_WIDTH;
inline constexpr size_t kReportSerialWidth = USBHOSTS_REPORT_SERIAL_WIDTH;
inline constexpr size_t kReportNameWidth = USBHOSTS_REPORT_NAME_WIDTH;
inline constexpr size_t kReportPathWidth = USBHOSTS_REPORT_PATH_WIDTH;

#endif
