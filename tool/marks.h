// Published values that are not what the listing says: a name or serial
// number cut at its width, a Rate that follows the USB version rather than
// the speed, a Type with empty entries or without a driver of the active
// configuration, blanks at either end.  summary, show and JSON mark each
// once, with the listing's own value beside it.
#ifndef USBHOSTS_TOOL_MARKS_H
#define USBHOSTS_TOOL_MARKS_H

#include <string>
#include <vector>

#include "inventory.h"

namespace sim {

struct Mark {
    std::string path;       // the parameter's full path
    std::string parameter;  // "SerialNumber"
    std::string why;        // "cut at 63 of 100 characters"
    std::string listing;    // the listing's own value
    bool quoted = false;    // a string, shown in quotes
};

// The marks of a Host row placed on its listing's device (placeHosts);
// none without one.
std::vector<Mark> marksOf(const HostRow &row);

// "SerialNumber: cut at 63 of 100 characters; the listing's: \"...\"".
std::string markText(const Mark &mark);
std::string markJson(const Mark &mark);
// The mark after LEAD ("  Host 3 ") in lines of WIDTH: one, cut in the
// listing's value, when its reason fits; else the reason whole, wrapped,
// and the listing's value on a line of its own.
std::string markLines(const std::string &lead, const Mark &mark, size_t width);

}  // namespace sim

#endif
