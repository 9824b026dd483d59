// What a request changed in the data model.  A refresh deletes every
// instance and adds the fresh scan's, with new instance numbers and new
// aliases; instances are therefore paired by what they are, and only their
// other values are compared.  Serial numbers alone do not tell devices
// apart (the root hubs of one controller share its address as serial, many
// devices have none), so a Host is paired by its vendor:product with its
// serial number and its place on the bus, then with fewer of them.
#ifndef USBHOSTS_TOOL_DIFF_H
#define USBHOSTS_TOOL_DIFF_H

#include <string>
#include <vector>

#include "bus.h"
#include "host.h"
#include "inventory.h"

namespace sim {

struct ParamChange {
    std::string name;  // relative to the instance: "Name", "Device.1.SerialNumber"
    Value before;
    Value after;
};

struct Unit {
    std::string path;   // the instance, or an object outside the two tables
    std::string what;   // how a reader recognises it
    std::string place;  // a Host's place on its bus (whereOf); empty when unknown
    std::string hub;    // the Host instance of its hub; empty for none known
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

// The data model and the bus before and after a request.
Diff diffOf(const std::vector<host::Object> &before, const Bus &busBefore,
            const std::vector<host::Object> &after, const Bus &busAfter);

// ALL: also the instances renewed unchanged; without it only their count.
std::string diffText(const Diff &diff, bool all);
std::string diffJson(const Diff &diff, bool all);

}  // namespace sim

#endif
