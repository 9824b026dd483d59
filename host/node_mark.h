// The mark the stand-in leaves in an object node's host-defined bytes
// (aucHost1): who made the node and with which operation, so that the
// outcome of a request can tell its entries apart.
#ifndef USBHOSTS_HOST_NODE_MARK_H
#define USBHOSTS_HOST_NODE_MARK_H

#include <cstdint>

#include "usbhosts/usbhosts.h"

namespace host::detail {

enum class Origin : uint8_t { kUnknown = 0, kAppended = 1, kRequest = 2, kDatabase = 3 };

struct NodeMark {
    Origin origin;
    uint32_t operation;
};
void markNode(ObjList *node, Origin origin, uint32_t operation);
// The node's mark; kUnknown (operation 0) for bytes the host never marked.
NodeMark markOf(const ObjList *node);

}  // namespace host::detail

#endif
