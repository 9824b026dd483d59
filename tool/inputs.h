// The inputs a user hands the simulator: read from a file or standard input,
// and checked for looking like what they claim to be.
#ifndef USBHOSTS_TOOL_INPUTS_H
#define USBHOSTS_TOOL_INPUTS_H

#include <string>
#include <vector>

namespace sim {

// The whole file, or standard input for "-"; throws Failure (code 1) when
// it cannot be read.
std::string readInput(const std::string &file);

// Why a text does not look like the kernel's USB device listing; empty when
// it does.  The library reads whatever it is given, so these are warnings.
std::vector<std::string> listingWarnings(const std::string &text);
// Why a text does not look like a storage status report.
std::vector<std::string> reportWarnings(const std::string &text);

}  // namespace sim

#endif
