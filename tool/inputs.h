// The inputs a user hands the field tool, and the listing it reads back at
// the library's path: opened as the library opens its files (never waiting
// on a FIFO or a terminal, a regular file only) and read up to a bound.
#ifndef USBHOSTS_TOOL_INPUTS_H
#define USBHOSTS_TOOL_INPUTS_H

#include <cstddef>
#include <string>

#include "inventory/input_limits.h"

namespace sim {

// The largest listing and report the library reads: a longer one it refuses.
constexpr size_t kListingMaxSize = kUsbDevicesMaxSize;
constexpr size_t kReportMaxSize = kStatusReportMaxSize;

// The file's text, or false with why it was not read ("not a regular file
// (a FIFO)", "more than 4194304 bytes", the system's reason).  "-" reads
// standard input, which may be a pipe; up to MAXSIZE bytes either way.
bool readBounded(const std::string &file, size_t maxSize, std::string *text, std::string *why);

// The same for an input named on the command line; throws Failure (code 1)
// naming the file and the reason.
std::string readInput(const std::string &file, size_t maxSize);

}  // namespace sim

#endif
