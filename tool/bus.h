// The bus behind the Host table: the devices of the listing a USB refresh
// read, each paired with the Host instance the host made of it.  The library
// appends one Host entry per device block, in listing order, each named by a
// fresh Alias; the host gives each entry its instance number, and the
// entry's Alias finds its instance in the data model.  Each instance is
// paired with the block whose values (as the library's own reader reads
// them) it was published from.
#ifndef USBHOSTS_TOOL_BUS_H
#define USBHOSTS_TOOL_BUS_H

#include <string>
#include <vector>

#include "host.h"
#include "inventory.h"
#include "listing.h"

namespace sim {

struct BusNode {
    ListedDevice device;
    std::string host;  // the Host instance's path; empty when it became none
};

struct Bus {
    // Paired with a USB refresh's Host instances; false for a listing read
    // before any refresh (no instance known) or one that could not be paired.
    bool published = false;
    std::string unpaired;        // why a refresh's listing could not be paired; empty otherwise
    std::vector<BusNode> nodes;  // in listing order
    // The node of a Host instance, or null.
    const BusNode *nodeOf(const std::string &hostPath) const;
};

// The listing's devices, no instance known.
Bus unpublishedBus(const std::string &listing);

// The listing a USB refresh read, paired with the Host entries of its
// response and the instances of the data model after the response was
// applied: each entry, in response order, with the first block not yet
// paired, from the last one paired on, whose ids, Name and SerialNumber
// it holds as the library publishes them.  A block count that
// differs, or an entry that no block agrees with, drops the pairing, and
// WARNINGS says why.
Bus publishedBus(const std::string &listing, const std::vector<host::Entry> &entries,
                 const std::vector<host::Object> &objects, std::vector<std::string> *warnings);

// Gives each Host row of the inventory the device it was published from.
void placeHosts(Inventory &inventory, const Bus &bus);

// The hub a device is plugged into: the device of the same bus whose device
// number is the device's Prnt= and whose level is one less; null for a root
// hub and for a device whose hub the listing does not hold.
const BusNode *parentOf(const Bus &bus, const BusNode &node);

// Where a device sits, the chain of ports from its root hub down: "bus 1
// port 0.3", "bus 2 root"; empty when the listing does not lead to a root hub.
std::string placeOf(const Bus &bus, const BusNode &node);

// Where a device sits, for a reader, ports counted from 1 as tree does:
// "bus 01 root hub port 3 > hub Dev 2 port 2, 480M", "bus 02 root hub,
// 5000M"; empty when the listing does not lead to a root hub.
std::string whereOf(const Bus &bus, const BusNode &node);

}  // namespace sim

#endif
