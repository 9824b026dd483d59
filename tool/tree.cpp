// Drawing the bus: root hubs first, bus by bus, each hub's devices below it
// in port order; a device whose hub is not in the listing stands on its own
// line at the top of its bus, and one without a place at the end.
#include "tree.h"

#include <algorithm>
#include <cstdio>

#include "format.h"
#include "marks.h"

namespace sim {

namespace {

// Turns a flat list of USB devices into a drawing or a JSON tree. forestOf() sorts the devices
// into lists of node indices: children by hub, tops by bus, and those without a place. treeText()
// walks these lists with a stack, while treeJson() builds the deepest devices first and nests
// their finished text in their hubs. Both look up the Host row of a device in the inventory, and
// do so only once the bus has been published. The indices refer to positions in bus.nodes, so a
// forest is valid only for the bus it was made from.
struct Forest {
    std::vector<std::vector<size_t>> children;  // by node index, in port order
    std::vector<long> buses;                    // in number order
    std::vector<std::vector<size_t>> tops;      // by bus: root hubs, then devices without their hub
    std::vector<size_t> unplaced;               // no bus number or level
    // By node index. True for a placed device above level 0 whose hub was not found; it stays
    // false for root hubs, for children and for devices without a place.
    std::vector<bool> orphan;
};

// Both values are needed: the bus chooses the list, and the level tells a root hub from an orphan.
// forestOf() dereferences them only after this test.
bool placed(const ListedDevice &device) { return device.bus && device.level; }

// Works in two passes: the first collects the bus numbers, the second puts each node in exactly
// one list, which is unplaced, its hub's children or the tops of its bus. The lists are sorted at
// the end, when orphan is complete.
Forest forestOf(const Bus &bus)
{
    Forest forest;
    const size_t count = bus.nodes.size();
    forest.children.resize(count);
    forest.orphan.resize(count, false);
    for (const BusNode &node : bus.nodes) {
        if (placed(node.device) && std::find(forest.buses.begin(), forest.buses.end(),
                                             *node.device.bus) == forest.buses.end()) {
            forest.buses.push_back(*node.device.bus);
        }
    }
    // Must come before tops is filled, because tops[i] belongs to buses[i]. Buses met in the order
    // 2, 1 become 1, 2, and tops[0] then holds the devices of bus 1.
    std::sort(forest.buses.begin(), forest.buses.end());
    forest.tops.resize(forest.buses.size());
    for (size_t i = 0; i < count; ++i) {
        const ListedDevice &device = bus.nodes[i].device;
        if (!placed(device)) {
            forest.unplaced.push_back(i);
            continue;
        }
        const BusNode *parent = parentOf(bus, bus.nodes[i]);
        if (parent != nullptr) {
            // The subtraction turns the pointer into an index, which works only if parentOf()
            // points into bus.nodes itself and not at a copy.
            forest.children[static_cast<size_t>(parent - bus.nodes.data())].push_back(i);
            continue;
        }
        // The search cannot miss, since the first pass entered the bus of every placed device.
        const size_t at =
            static_cast<size_t>(std::find(forest.buses.begin(), forest.buses.end(), *device.bus) -
                                forest.buses.begin());
        forest.orphan[i] = *device.level != 0;
        forest.tops[at].push_back(i);
    }
    // Root hubs come before orphans, then the lower port, then the lower device number. A missing
    // port counts as -1, so ports 2, none, 1 are ordered none, 1, 2. The orphan test matters only
    // in tops, as children are never marked. The stable sort leaves full ties in listing order.
    auto byPort = [&bus, &forest](size_t a, size_t b) {
        const ListedDevice &x = bus.nodes[a].device;
        const ListedDevice &y = bus.nodes[b].device;
        if (forest.orphan[a] != forest.orphan[b]) {
            return !forest.orphan[a];
        }
        const long px = x.port.value_or(-1);
        const long py = y.port.value_or(-1);
        return px != py ? px < py : x.device.value_or(-1) < y.device.value_or(-1);
    };
    for (std::vector<size_t> &list : forest.children) {
        std::stable_sort(list.begin(), list.end(), byPort);
    }
    for (std::vector<size_t> &list : forest.tops) {
        std::stable_sort(list.begin(), list.end(), byPort);
    }
    return forest;
}

std::string number(const std::optional<long> &value)
{
    return value ? std::to_string(*value) : "?";
}

std::string twoDigits(const std::optional<long> &value)
{
    if (!value) {
        return "?";
    }
    // Room for any 64-bit long: a sign, 19 digits and the terminator take 21 characters. Two
    // digits is a minimum width, so 3 gives "03" and 128 stays "128".
    char text[24];
    std::snprintf(text, sizeof(text), "%02ld", *value);
    return text;
}

// Returns a pointer into the inventory, so the inventory must outlive its use. An empty path finds
// nothing, which is how a device that was given no Host ends up without a row.
const HostRow *rowOf(const Inventory &inventory, const std::string &path)
{
    for (const HostRow &row : inventory.hosts) {
        if (!path.empty() && row.path == path) {
            return &row;
        }
    }
    return nullptr;
}

// The hub's port as lsusb -t and the kernel's device names ("1-2.3") count
// them, from 1; the listing's Port= (which the library publishes) counts
// from 0.
std::string hubPort(const std::optional<long> &port)
{
    return port ? std::to_string(*port + 1) : "?";
}

bool isRoot(const ListedDevice &device) { return device.level && *device.level == 0; }

// "Dev 3, Class=Printer, Driver=usblp, 12M": the kernel's view of a device,
// or with INTERFACE of one of its interfaces ("Dev 3, If 0, ...").  A root
// hub names its controller's driver, as lsusb -t does.
std::string described(const ListedDevice &device, const ListedInterface *interface = nullptr)
{
    const bool root = isRoot(device);
    std::string drivers = root                   ? controllerDriverOf(device)
                          : interface != nullptr ? interface->driver
                                                 : driversOf(device);
    // A root hub shows its port count even when it is 0 ("/0p").
    if (device.ports && (*device.ports > 0 || root) &&
        (root || interface == nullptr || interface->driver == "hub")) {
        drivers += "/" + std::to_string(*device.ports) + "p";
    }
    const std::string kind =
        root ? "root_hub"
        : interface != nullptr
            ? (interface->classCode ? className(*interface->classCode) : std::string("-"))
            : classOf(device);
    return "Dev " + number(device.device) +
           (interface != nullptr && !root ? ", If " + number(interface->number) : "") +
           ", Class=" + cell(kind) + ", Driver=" + cell(drivers) + ", " + cell(speedOf(device));
}

// A root hub's line names its controller's driver: an interface of its own
// that no driver took is said beside it, " (If 0: Driver=(none))".
std::string unboundOfRoot(const ListedDevice &device)
{
    std::string note;
    if (!isRoot(device)) {
        return note;
    }
    for (const ListedInterface &interface : device.interfaces) {
        if (interface.driver == "(none)") {
            note += " (If " + number(interface.number) + ": Driver=(none))";
        }
    }
    return note;
}

// " -> Host 3 "Sample LaserPrint 200", serial SLP200-0042": what the device
// became.
std::string label(const Bus &bus, const BusNode &node, const Inventory &inventory)
{
    if (!bus.published) {
        return "";
    }
    const HostRow *row = rowOf(inventory, node.host);
    if (row == nullptr) {
        return " -> no Host instance";
    }
    // A name or serial number that is not the listing's says so where it
    // stands: a serial cut at its width is never shown as if whole.
    std::string nameNote;
    std::string serialNote;
    for (const Mark &mark : marksOf(*row)) {
        if (mark.parameter == "Name") {
            nameNote = " (" + mark.why + ")";
        } else if (mark.parameter == "SerialNumber") {
            serialNote = " (" + mark.why + ")";
        }
    }
    return " -> Host " + cell(row->instance) +
           (row->name && !row->name->empty() ? " \"" + cell(*row->name) + "\"" + nameNote : "") +
           (row->serial && !row->serial->empty() ? ", serial " + cell(*row->serial) + serialNote
                                                 : ", no serial");
}

std::string nodeJson(const Bus &bus, const BusNode &node, const Inventory &inventory,
                     const std::string &children)
{
    auto numberJson = [](const std::optional<long> &value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    const ListedDevice &device = node.device;
    std::string host = "null";
    if (const HostRow *row = bus.published ? rowOf(inventory, node.host) : nullptr) {
        host = object(
            {member("instance", row->instance), member("path", host::jsonString(row->path)),
             member("serial", jsonValue(row->serial)), member("name", jsonValue(row->name))});
    }
    std::vector<std::string> interfaces;
    for (const ListedInterface &interface : device.interfaces) {
        interfaces.push_back(object(
            {member("number", numberJson(interface.number)),
             member("class", interface.classCode ? host::jsonString(className(*interface.classCode))
                                                 : std::string("null")),
             member("class_code", jsonValue(interface.classCode)),
             member("driver", host::jsonString(interface.driver))}));
    }
    return object(
        {member("bus", numberJson(device.bus)), member("level", numberJson(device.level)),
         member("port", numberJson(device.port)),
         member("hub_port", device.port ? std::to_string(*device.port + 1) : std::string("null")),
         member("device", numberJson(device.device)),
         member("controller_driver", isRoot(device) ? host::jsonString(controllerDriverOf(device))
                                                    : std::string("null")),
         member("interfaces", array(interfaces)), member("parent", numberJson(device.parent)),
         member("speed", jsonValue(device.speed)),
         member("class", host::jsonString(classOf(device))),
         member("class_code", jsonValue(device.classCode)),
         member("drivers", host::jsonStrings(device.drivers)),
         member("ports", numberJson(device.ports)), member("vendor_id", jsonValue(device.vendor)),
         member("product_id", jsonValue(device.product)), member("host", host),
         member("children", children)});
}

// A device's line in WIDTH: whole when it fits; else what it became (TAIL,
// " -> Host ...") on a line of its own below it, indented by INDENT, and
// each cut with "…" if it still does not fit.
std::string lineOf(const std::string &head, const std::string &tail, size_t indent, size_t width)
{
    const std::string whole = head + tail;
    if (tail.empty() || fitted(whole, width) == whole) {
        return fitted(whole, width) + "\n";
    }
    return fitted(head, width) + "\n" +
           fitted(std::string(indent, ' ') + tail.substr(tail.find_first_not_of(' ')), width) +
           "\n";
}

}  // namespace

std::string treeText(const Bus &bus, const Inventory &inventory, bool interfaces, size_t width)
{
    const Forest forest = forestOf(bus);
    std::string out =
        std::string(interfaces ? "interfaces: " : "tree: ") + std::to_string(bus.nodes.size()) +
        (bus.nodes.size() == 1 ? " device on " : " devices on ") +
        std::to_string(forest.buses.size()) + (forest.buses.size() == 1 ? " bus" : " buses") +
        (bus.published          ? ""
         : bus.unpaired.empty() ? ", not published yet (no usb-event served)"
                                : ", not paired with the Host table: " + bus.unpaired) +
        "\n";
    for (size_t b = 0; b < forest.buses.size(); ++b) {
        // Depth first, one line per device; the stack holds (node, depth).
        std::vector<std::pair<size_t, size_t>> stack;
        for (auto it = forest.tops[b].rbegin(); it != forest.tops[b].rend(); ++it) {
            stack.emplace_back(*it, 0);
        }
        while (!stack.empty()) {
            const auto [index, depth] = stack.back();
            stack.pop_back();
            const BusNode &node = bus.nodes[index];
            const ListedDevice &device = node.device;
            std::string line;
            std::string note;
            if (depth == 0 && !forest.orphan[index]) {
                line = "/:  Bus " + twoDigits(device.bus) + ".Port " + hubPort(device.port) + ": ";
            } else if (depth == 0) {
                line = "?:  Bus " + twoDigits(device.bus) + ".Port " + hubPort(device.port) + ": ";
                note = " (its hub, Dev " + number(device.parent) + ", is not in the listing)";
            } else {
                line = std::string(4 * depth, ' ') + "|__ Port " + hubPort(device.port) + ": ";
            }
            if (!interfaces || isRoot(device) || device.interfaces.empty()) {
                out += lineOf(line + described(device) + unboundOfRoot(device),
                              label(bus, node, inventory) + note,
                              4 * depth + 4, width);
            } else {
                // One line per interface, as lsusb -t draws them; what the
                // device became follows its first.
                for (size_t i = 0; i < device.interfaces.size(); ++i) {
                    out += lineOf(line + described(device, &device.interfaces[i]),
                                  i == 0 ? label(bus, node, inventory) + note : std::string(),
                                  4 * depth + 4, width);
                }
            }
            const std::vector<size_t> &below = forest.children[index];
            for (auto it = below.rbegin(); it != below.rend(); ++it) {
                stack.emplace_back(*it, depth + 1);
            }
        }
    }
    for (const size_t index : forest.unplaced) {
        out += lineOf("?:  device " + std::to_string(index + 1) +
                          " of the listing, no place (no T: line with Bus= and Lev=): " +
                          described(bus.nodes[index].device),
                      label(bus, bus.nodes[index], inventory), 4, width);
    }
    return out;
}

std::string treeJson(const Bus &bus, const Inventory &inventory, const char *action)
{
    const Forest forest = forestOf(bus);
    // Children before their hubs: deeper levels first, so that each node's
    // JSON is made after all of its children's.
    std::vector<size_t> order(bus.nodes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&bus](size_t a, size_t b) {
        return bus.nodes[a].device.level.value_or(-1) > bus.nodes[b].device.level.value_or(-1);
    });
    std::vector<std::string> json(bus.nodes.size());
    for (const size_t index : order) {
        std::vector<std::string> children;
        for (const size_t child : forest.children[index]) {
            children.push_back(json[child]);
        }
        json[index] = nodeJson(bus, bus.nodes[index], inventory, array(children));
    }
    std::vector<std::string> buses;
    for (size_t b = 0; b < forest.buses.size(); ++b) {
        std::vector<std::string> tops;
        for (const size_t index : forest.tops[b]) {
            tops.push_back(json[index]);
        }
        buses.push_back(object(
            {member("bus", std::to_string(forest.buses[b])), member("devices", array(tops))}));
    }
    std::vector<std::string> unplaced;
    for (const size_t index : forest.unplaced) {
        unplaced.push_back(json[index]);
    }
    return object(
        {member("action", host::jsonString(action)),
         member("published", bus.published ? "true" : "false"),
         member("unpaired", bus.unpaired.empty() ? "null" : host::jsonString(bus.unpaired)),
         member("devices", std::to_string(bus.nodes.size())), member("buses", array(buses)),
         member("unplaced", array(unplaced))});
}

}  // namespace sim
