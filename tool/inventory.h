// What the data model holds, read back as devices: one row per Host
// instance and per MountedDevice instance, in table order.  Used by summary
// and by diff to name what it compares.
#ifndef USBHOSTS_TOOL_INVENTORY_H
#define USBHOSTS_TOOL_INVENTORY_H

#include <string>
#include <vector>

#include "format.h"
#include "host.h"
#include "listing.h"

namespace sim {

struct HostRow {
    std::string path;      // "Device.USB.USBHosts.Host.3."
    std::string device;    // its Device sub-object's path, "...Host.3.Device.1."; empty without one
    std::string instance;  // "3"
    Value vendor;          // the published decimal ids
    Value product;
    Value port;
    Value rate;
    Value type;
    Value name;
    Value serial;
    // The device of the listing the instance was published from: its place
    // on the bus and its negotiated speed, the kernel's (see bus.h).
    std::optional<ListedDevice> kernel;
    // Where it sits on the bus ("bus 01 root hub port 3 > hub Dev 2 port 2,
    // 480M"); empty when not known.
    std::string place;
};

struct MountRow {
    std::string path;
    std::string instance;
    Value mountPath;
    Value fileSystem;
    Value used;
    Value total;
    Value use;
    Value serial;
    long host = -1;  // the Host row of its disk (pairDisks); -1 when none is known
};

// A USB disk of the listing that the report does not hold, and why.
struct Unreported {
    size_t host;  // its Host row
    std::string reason;
};

struct Inventory {
    std::vector<HostRow> hosts;
    std::vector<MountRow> mounted;
    bool reportRead = false;  // a storage refresh has read a report
    std::vector<Unreported> unreported;
};

Inventory inventoryOf(const std::vector<host::Object> &objects);

// A published decimal id in four-digit hexadecimal ("6610" -> "19d2");
// "----" when absent, the text itself after "?" when it is no 16-bit number.
std::string hexId(const Value &decimal);
// "vendor:product" in hexadecimal.
std::string idOf(const HostRow &row);

// "Device.USB.USBHosts.Host.{i}." and "...MountedDevice.{i}." instances.
bool isHostInstance(const std::string &path);
bool isMountedInstance(const std::string &path);

// The published Type with each driver name once: the library joins the
// drivers of every interface line, alternate settings included
// ("option/option/qmi_wwan" shows as "option/qmi_wwan").
std::string typeOf(const Value &type);

// The text of a value in a cell: "-" absent, "\"\"" empty, else as cell()
// makes it.
std::string shown(const Value &value);

// The summary action's output: at most WIDTH columns (as far as the columns'
// least widths allow), a value too long for its column cut with "…" (show
// and --format json give it whole); a MountedDevice line's serial number is
// never cut.
std::string summaryText(const Inventory &inventory, size_t width);
std::string summaryJson(const Inventory &inventory);

}  // namespace sim

#endif
