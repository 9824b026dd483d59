// What a request changed in the data model.  A refresh deletes every
// instance and adds the fresh scan's, with new instance numbers and new
// aliases; instances are therefore paired by what they are (serial number,
// else vendor:product and port), and only their other values are compared.
#ifndef USBHOSTS_TOOL_DIFF_H
#define USBHOSTS_TOOL_DIFF_H

#include <string>
#include <vector>

#include "host.h"
#include "inventory.h"

namespace sim {

struct ParamChange {
    std::string name;  // relative to the instance: "Name", "Device.1.SerialNumber"
    Value before;
    Value after;
};

struct Unit {
    std::string path;  // the instance, or an object outside the two tables
    std::string what;  // how a reader recognises it
};

struct Kept {
    Unit before;
    Unit after;
    Value aliasBefore;
    Value aliasAfter;
    std::vector<ParamChange> changes;  // empty: the same instance
};

struct Diff {
    std::vector<Unit> removed;
    std::vector<Unit> added;
    // Paired instances the request renewed; objects outside the two tables
    // only when their values changed.
    std::vector<Kept> kept;
};

Diff diffOf(const std::vector<host::Object> &before, const std::vector<host::Object> &after);

std::string diffText(const Diff &diff);
std::string diffJson(const Diff &diff);

}  // namespace sim

#endif
