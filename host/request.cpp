// Serving one request as the daemon does: the record and what hangs on it,
// the call, and the outcome read back from the record (its trace line is
// written in trace.cpp, its response applied in apply.cpp).
#include <new>
#include <stdexcept>

#include "allocations.h"
#include "callback_table.h"
#include "object_lists.h"
#include "request.h"
#include "state.h"
#include "trace.h"

namespace host {

using namespace detail;

namespace {

// Building a request has no failure to report but exhausted memory.
template <typename Node>
Node *orThrow(Node *node)
{
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    return node;
}

// The block comes zero-filled and is tracked under owner, so releasing that owner frees it. The
// caller never sees null, because exhausted memory leaves as std::bad_alloc.
template <typename Node>
Node *newNode(const void *owner)
{
    return orThrow(static_cast<Node *>(hostCalloc(sizeof(Node), owner)));
}

}  // namespace

const char *kindName(Entry::Kind kind)
{
    switch (kind) {
    case Entry::kRequest:
        return "request";
    case Entry::kAdd:
        return "add";
    case Entry::kDelete:
        return "delete";
    case Entry::kOther:
        break;
    }
    return "unknown";
}

std::string summary(const std::vector<Entry> &entries)
{
    // The text follows this order, not the order of the list: an add, a delete and another add
    // give "1 delete, 2 add". A kind left out of this array would go uncounted.
    static constexpr Entry::Kind kOrder[] = {Entry::kRequest, Entry::kDelete, Entry::kAdd,
                                             Entry::kOther};
    std::string text;
    for (const Entry::Kind kind : kOrder) {
        long count = 0;
        for (const Entry &entry : entries) {
            count += entry.kind == kind ? 1 : 0;
        }
        if (count != 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + kindName(kind);
        }
    }
    return text.empty() ? "no entries" : text;
}

// ops may carry several bits, and the order of the tests decides which one is named: MODIFY and
// GET together give "MODIFY".
const char *servedAs(int32_t ops)
{
    if (ops & SL_OP_INIT) {
        return "INIT";
    }
    if (ops & SL_OP_MODIFY) {
        return "MODIFY";
    }
    if (ops & SL_OP_UNINIT) {
        return "UNINIT";
    }
    if (ops & SL_OP_GET) {
        return "GET";
    }
    if (ops & SL_OP_NOTIFY) {
        return "NOTIFY";
    }
    return "NONE";
}

std::vector<Entry> entriesOf(const ObjList *list)
{
    std::vector<Entry> entries;
    forEachObject(list, [&](const ObjList *object) {
        Entry entry;
        entry.path = fieldText(object->acName, SL_NAME_SIZE);
        entry.objId = object->nObjId;
        const NodeMark mark = markOf(object);
        // Only a node marked as appended has its operation copied and judged. For other origins
        // entry.operation stays 0, and the kind depends on the origin alone.
        if (mark.origin == Origin::kAppended) {
            entry.operation = mark.operation;
            entry.kind = mark.operation == OBJ_OP_ADD      ? Entry::kAdd
                         : mark.operation == OBJ_OP_DELETE ? Entry::kDelete
                                                           : Entry::kOther;
        } else {
            entry.kind = mark.origin == Origin::kRequest ? Entry::kRequest : Entry::kOther;
        }
        // A first walk counts the parameters, so that the second fills the vector without
        // reallocating it.
        size_t params = 0;
        forEachParam(object, [&](const ParamList *) { ++params; });
        entry.params.reserve(params);
        forEachParam(object, [&](const ParamList *param) {
            entry.params.push_back(Param{fieldText(param->acName, SL_NAME_SIZE),
                                         fieldText(param->acValue, SL_VALUE_SIZE),
                                         param->nParamId});
        });
        entries.push_back(std::move(entry));
    });
    return entries;
}

std::vector<Entry> snapshot(const SlData &data) { return entriesOf(data.pxObjList); }

// cppcheck-suppress uninitMemberVar ; it takes the method notify() for a member left unset
Request::Request(int32_t ops, uint16_t serviceId)
{
    data_.unServiceId = serviceId;
    data_.iOps = ops;
}

Request::~Request() { release(); }

// Blocks are found by their owner, not by following the lists, so this also frees what the library
// allocated during the call. The pointers are cleared afterwards because they would otherwise
// dangle.
void Request::release()
{
    releaseOwnedBy(this);
    data_.pxObjList = nullptr;
    data_.pxNotifyParams = nullptr;
    notifyHead_ = nullptr;
}

void Request::notify(uint32_t id, const std::vector<std::pair<std::string, std::string>> &params)
{
    data_.unNotifyId = id;
    // The head is made once, so a further call appends to the same parameters while replacing the
    // id. With empty params the library still gets a head, with nothing behind it.
    if (notifyHead_ == nullptr) {
        notifyHead_ = newNode<ParamList>(this);
        initHead(&notifyHead_->xLink);
        data_.pxNotifyParams = notifyHead_;
    }
    for (const auto &param : params) {
        orThrow(
            appendParam(&notifyHead_->xLink, param.first.c_str(), param.second.c_str(), 0, this));
    }
}

void Request::notifyWithoutParams(uint32_t id) { data_.unNotifyId = id; }

void Request::addObject(const std::string &path, int16_t objId, const std::vector<Param> &params)
{
    if (data_.pxObjList == nullptr) {
        // Headed like a list the library makes: only the head's link is set.
        data_.pxObjList = newNode<ObjList>(this);
        initHead(&data_.pxObjList->xLink);
    }
    ObjList *node =
        orThrow(appendObject(data_.pxObjList, path.c_str(), objId, Origin::kRequest, 0, this));
    for (const Param &param : params) {
        orThrow(appendParam(&node->xParamList, param.name.c_str(), param.value.c_str(), param.id,
                            this));
    }
}

Outcome Request::run(const Library &lib, bool apply)
{
    if (lib.handle() == nullptr) {
        throw std::logic_error("Request::run: no library loaded");
    }
    Host &h = theHost();
    h.allocCount = 0;
    Outcome out;
    // The host's list of spawned commands spans requests, so its length now marks where this
    // call's begin: with 2 before and 5 after, the last three are copied.
    const size_t spawnedBefore = h.spawned.size();
    // Blocks made while the handler runs are charged to this request, which lets release() find
    // them.
    setCurrentOwner(this);
    out.returned = lib.call(callbackTable(), &data_);
    setCurrentOwner(nullptr);
    out.result = data_.iResult;
    out.objListWasNull = data_.pxObjList == nullptr;
    out.entries = entriesOf(data_.pxObjList);
    // Were the list shorter than before, the start iterator would lie past its end; out.spawned
    // then stays empty.
    if (spawnedBefore <= h.spawned.size()) {
        out.spawned.assign(h.spawned.begin() + static_cast<std::ptrdiff_t>(spawnedBefore),
                           h.spawned.end());
    }
    // Without apply the database is left alone and out.refused stays empty. This comes before the
    // trace, which includes the refusals.
    if (apply) {
        out.refused = applyResponse(h.db, out.entries);
    }
    if (!h.skipTrace) {
        out.trace = traceLine(data_, out.returned, out.entries, out.spawned, out.refused);
    }
    // Must come last: the entries and the trace are read from nodes freed here. The outcome holds
    // its own strings, so it stays valid afterwards.
    release();
    return out;
}

}  // namespace host
