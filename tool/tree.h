// The tree action: the bus drawn hub by hub, each device with its port,
// device number, class, drivers and negotiated speed, as the kernel's
// listing gives them, and the Host instance and serial number it became.
#ifndef USBHOSTS_TOOL_TREE_H
#define USBHOSTS_TOOL_TREE_H

#include <string>

#include "bus.h"
#include "inventory.h"

namespace sim {

// With INTERFACES, a line per interface of each device, as lsusb -t draws
// them ("If 0", its class and driver, "(none)" when none is bound).
// Lines fit WIDTH: what a device became goes to a line of its own below it
// when the two do not fit on one, and what still does not is cut with "…"
// (--format json gives it whole).
std::string treeText(const Bus &bus, const Inventory &inventory, bool interfaces, size_t width);
// ACTION names the action as given: "tree" or "interfaces" (the same JSON).
std::string treeJson(const Bus &bus, const Inventory &inventory, const char *action);

}  // namespace sim

#endif
