// The stand-in's object and parameter lists (object_lists.h).
#include "object_lists.h"

#include <cstring>

#include "allocations.h"

namespace host::detail {

void initHead(SlListLink *head)
{
    head->pxNext = head;
    head->pxPrev = head;
}

void append(SlListLink *head, SlListLink *link)
{
    if (head->pxNext == nullptr || head->pxPrev == nullptr) {
        initHead(head);
    }
    SlListLink *last = head->pxPrev;
    link->pxPrev = last;
    link->pxNext = head;
    last->pxNext = link;
    head->pxPrev = link;
}

template <size_t kSize>
static void copyBounded(char (&dest)[kSize], const char *text)
{
    const size_t length = text == nullptr ? 0 : strnlen(text, kSize - 1);
    if (length != 0) {
        std::memcpy(dest, text, length);
    }
    dest[length] = '\0';
}

void copyName(char (&dest)[SL_NAME_SIZE], const char *text) { copyBounded(dest, text); }
void copyValue(char (&dest)[SL_VALUE_SIZE], const char *text) { copyBounded(dest, text); }

ObjList *appendObject(ObjList *list, const char *name, int16_t objId, Origin origin,
                      uint32_t operation, const void *owner)
{
    auto *node = static_cast<ObjList *>(hostCalloc(sizeof(ObjList), owner));
    if (node == nullptr) {
        return nullptr;
    }
    copyName(node->acName, name);
    node->nObjId = objId;
    initHead(&node->xParamList);
    markNode(node, origin, operation);
    append(&list->xLink, &node->xLink);
    return node;
}

ParamList *appendParam(SlListLink *head, const char *name, const char *value, int16_t id,
                       const void *owner)
{
    auto *node = static_cast<ParamList *>(hostCalloc(sizeof(ParamList), owner));
    if (node == nullptr) {
        return nullptr;
    }
    copyName(node->acName, name);
    copyValue(node->acValue, value);
    node->nParamId = id;
    append(head, &node->xLink);
    return node;
}

std::string fieldText(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

bool releaseList(ObjList *list)
{
    if (list == nullptr || !isTracked(list)) {
        return false;
    }
    auto releaseObject = [](ObjList *object) {
        forEachParam(object, [](ParamList *param) { release(param); });
        release(object);
    };
    forEachObject(list, releaseObject);
    // A head node is a whole object node; whatever hangs from its own
    // parameter head goes with it.
    forEachParam(list, [](ParamList *param) { release(param); });
    release(list);
    return true;
}

}  // namespace host::detail
