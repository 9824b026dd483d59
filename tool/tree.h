// The tree action: the bus drawn hub by hub, each device with its port,
// device number, class, drivers and negotiated speed, as the kernel's
// listing gives them, and the Host instance and serial number it became.
#ifndef USBHOSTS_TOOL_TREE_H
#define USBHOSTS_TOOL_TREE_H

#include <string>

#include "bus.h"
#include "inventory.h"

namespace sim {

std::string treeText(const Bus &bus, const Inventory &inventory);
std::string treeJson(const Bus &bus, const Inventory &inventory);

}  // namespace sim

#endif
