// The stand-in's mark in an object node (node_mark.h).
#include "node_mark.h"

#include <cstring>

namespace host::detail {
namespace {

// Distinguishes the host's own mark from bytes nobody set.
constexpr unsigned char kMarkMagic[4] = {'u', 'h', 's', 't'};

}  // namespace

void markNode(ObjList *node, Origin origin, uint32_t operation)
{
    unsigned char *bytes = node->aucHost1;
    std::memcpy(bytes, kMarkMagic, sizeof(kMarkMagic));
    bytes[4] = static_cast<unsigned char>(origin);
    std::memcpy(bytes + 8, &operation, sizeof(operation));
}

NodeMark markOf(const ObjList *node)
{
    const unsigned char *bytes = node->aucHost1;
    NodeMark mark{Origin::kUnknown, 0};
    if (std::memcmp(bytes, kMarkMagic, sizeof(kMarkMagic)) != 0) {
        return mark;
    }
    mark.origin = static_cast<Origin>(bytes[4]);
    std::memcpy(&mark.operation, bytes + 8, sizeof(mark.operation));
    return mark;
}

}  // namespace host::detail
