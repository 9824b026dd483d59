// Pairing a listing's devices with the Host instances published from it.
#include "bus.h"

#include <cstdio>
#include <cstdlib>

#include "inventory.h"
#include "inventory/input_limits.h"

namespace sim {

namespace {

// Lines up the blocks of a USB device listing with the Host entries a response added, first by
// position and then by alias, so that a Host row can show its kernel data. publishedBus() starts
// from the nodes of unpublishedBus(), writes instance paths into them and sets the published flag
// last; placeHosts() tests that flag before it looks up a path. parentOf() and placeOf() need no
// pairing: they work from bus, device, level, parent and port numbers. Node pointers handed out
// point into the Bus's own vector and last no longer than its elements.
constexpr char kHostTable[] = "Device.USB.USBHosts.Host.";

// A listing's hexadecimal id as the library publishes it (decimal), or
// absent when it is no clean id of four hexadecimal digits at most.
Value publishedId(const Value &hex)
{
    // The digits are checked first because strtoul() would also take a sign, leading blanks or a
    // 0x prefix, and would stop quietly at a bad character.
    if (!hex || hex->empty() || hex->size() > 4 ||
        hex->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    // "046d" comes out as "1133".
    return std::to_string(std::strtoul(hex->c_str(), nullptr, 16));
}

bool contradicts(const Value &listed, const Value &published)
{
    // An id missing on either side, or malformed in the listing, is no contradiction.
    const Value expected = publishedId(listed);
    return expected && published && *expected != *published;
}

// A string as the library publishes it: cut to its copy's size.
bool differs(const Value &listed, const Value &published)
{
    return listed && published && listed->substr(0, kUsbTextSize - 1) != *published;
}

// Whether the Host row can have been published from the device's block:
// no value the library read from the block says otherwise (a value the
// host refused is absent, and says nothing).
bool publishedFrom(const ListedDevice &device, const HostRow &row)
{
    return !contradicts(device.vendor, row.vendor) && !contradicts(device.product, row.product) &&
           !differs(device.name, row.name) && !differs(device.serial, row.serial);
}

const HostRow *rowAt(const Inventory &inventory, const std::string &path)
{
    for (const HostRow &row : inventory.hosts) {
        if (row.path == path) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

const BusNode *parentOf(const Bus &bus, const BusNode &node)
{
    const ListedDevice &child = node.device;
    if (!child.bus || !child.level || !child.parent || *child.level == 0) {
        return nullptr;
    }
    for (const BusNode &other : bus.nodes) {
        const ListedDevice &d = other.device;
        // Device numbers repeat from bus to bus, hence the bus comparison. A device at level 2
        // with parent 3 matches device 3 at level 1.
        if (d.bus == child.bus && d.device == child.parent && d.level &&
            *d.level + 1 == *child.level) {
            return &other;
        }
    }
    return nullptr;
}

const BusNode *Bus::nodeOf(const std::string &hostPath) const
{
    for (const BusNode &node : nodes) {
        // A node without an instance holds an empty path, which must not match an empty argument.
        if (!node.host.empty() && node.host == hostPath) {
            return &node;
        }
    }
    return nullptr;
}

Bus unpublishedBus(const std::string &listing)
{
    Bus bus;
    for (ListedDevice &device : devicesOf(listing)) {
        bus.nodes.push_back({std::move(device), ""});
    }
    return bus;
}

Bus publishedBus(const std::string &listing, const std::vector<host::Entry> &entries,
                 const std::vector<host::Object> &objects, std::vector<std::string> *warnings)
{
    Bus bus = unpublishedBus(listing);
    std::vector<std::string> aliases;
    for (const host::Entry &entry : entries) {
        if (entry.kind == host::Entry::kAdd && entry.path == kHostTable) {
            const host::Param *alias = entry.param("Alias");
            aliases.push_back(alias != nullptr ? alias->value : "");
        }
    }
    // A pairing the published values contradict is dropped whole.
    auto unpaired = [&listing, warnings](const std::string &why) {
        warnings->push_back(why + ": bus positions are not shown");
        Bus alone = unpublishedBus(listing);
        alone.unpaired = why;
        return alone;
    };
    if (aliases.size() != bus.nodes.size()) {
        return unpaired("the listing holds " + std::to_string(bus.nodes.size()) +
                        " devices, the library published " + std::to_string(aliases.size()) +
                        " Host entries");
    }
    // Each Host entry is paired with the first block from the last one
    // paired on whose values the library would have published it, not with
    // the block at its own position: blocks of identical devices still pair
    // in listing order, and a Host that no block can have been published
    // from is named rather than shown at another device's place.
    const Inventory inventory = inventoryOf(objects);
    size_t next = 0;
    for (const std::string &alias : aliases) {
        const HostRow *row = nullptr;
        for (const host::Object &object : objects) {
            const host::Param *param = object.param("Alias");
            if (param != nullptr && !alias.empty() && param->value == alias &&
                isHostInstance(object.path)) {
                row = rowAt(inventory, object.path);
                break;
            }
        }
        if (row == nullptr) {
            continue;  // no instance: its block stays without one
        }
        size_t k = next;
        while (k < bus.nodes.size() &&
               !(bus.nodes[k].host.empty() && publishedFrom(bus.nodes[k].device, *row))) {
            ++k;
        }
        if (k == bus.nodes.size()) {
            return unpaired("Host " + row->instance + " is no device of the listing" +
                            (next == 0 ? "" : " after device " + std::to_string(next)));
        }
        bus.nodes[k].host = row->path;
        next = k + 1;
    }
    bus.published = true;
    return bus;
}

void placeHosts(Inventory &inventory, const Bus &bus)
{
    for (HostRow &row : inventory.hosts) {
        if (const BusNode *node = bus.published ? bus.nodeOf(row.path) : nullptr) {
            row.kernel = node->device;
            row.place = whereOf(bus, *node);
        }
    }
}

std::string placeOf(const Bus &bus, const BusNode &node)
{
    if (!node.device.bus || !node.device.level) {
        return "";
    }
    std::string ports;
    const BusNode *at = &node;
    // Each step goes one level up; a listing that loops is cut at its depth.
    for (long steps = *node.device.level; steps > 0; --steps) {
        // For a device on port 3 at level 2, below a hub on port 0, the first step gives "3" and
        // the second "0.3".
        if (!at->device.port) {
            return "";
        }
        ports = std::to_string(*at->device.port) + (ports.empty() ? "" : "." + ports);
        at = parentOf(bus, *at);
        if (at == nullptr) {
            return "";
        }
    }
    return "bus " + std::to_string(*node.device.bus) + (ports.empty() ? " root" : " port " + ports);
}

std::string whereOf(const Bus &bus, const BusNode &node)
{
    if (!node.device.bus || !node.device.level) {
        return "";
    }
    std::string chain;
    const BusNode *at = &node;
    // Each step goes one level up; a listing that loops is cut at its depth.
    for (long steps = *node.device.level; steps > 0; --steps) {
        const BusNode *hub = parentOf(bus, *at);
        if (hub == nullptr || !at->device.port) {
            return "";
        }
        const std::string port = "port " + std::to_string(*at->device.port + 1);
        const bool root = hub->device.level && *hub->device.level == 0;
        chain = (root ? "root hub " + port
                      : "hub Dev " +
                            (hub->device.device ? std::to_string(*hub->device.device)
                                                : std::string("?")) +
                            " " + port) +
                (chain.empty() ? "" : " > " + chain);
        at = hub;
    }
    char number[24];
    std::snprintf(number, sizeof(number), "%02ld", *node.device.bus);
    return "bus " + std::string(number) + " " + (chain.empty() ? "root hub" : chain) + ", " +
           speedOf(node.device);
}

}  // namespace sim
