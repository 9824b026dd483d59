// A text that must be read whole (a reason) broken at blanks into lines of
// a width, rather than cut.
#ifndef USBHOSTS_TOOL_WRAP_H
#define USBHOSTS_TOOL_WRAP_H

#include <string>

namespace sim {

// TEXT in lines of at most WIDTH characters where its words allow, each
// line after the first indented by four blanks; every line ends in "\n".
std::string wrapped(const std::string &text, size_t width);

}  // namespace sim

#endif
