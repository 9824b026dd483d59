// One request served as the daemon serves it: the request record, the
// entries read back from its object list, the outcome, and applying a
// response list to the database.
#ifndef USBHOSTS_HOST_REQUEST_H
#define USBHOSTS_HOST_REQUEST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database.h"
#include "loader.h"
#include "usbhosts/usbhosts.h"

namespace host {

struct Entry {
    // kOther: a node that help_addObjList did not make, or one made with an
    // operation that is neither OBJ_OP_ADD nor OBJ_OP_DELETE.
    enum Kind { kRequest, kAdd, kDelete, kOther } kind = kRequest;
    std::string path;
    int16_t objId = 0;
    std::vector<Param> params;
    uint32_t operation = 0;  // as given to help_addObjList (0 for the host's own)
    const Param *param(std::string_view name) const { return findParam(params, name); }
};
// "request", "add", "delete" or "unknown".
const char *kindName(Entry::Kind kind);
// Entry counts by kind, e.g. "3 delete, 6 add"; "no entries" when empty.
std::string summary(const std::vector<Entry> &entries);
// The operation bit the handler serves first: "INIT", "MODIFY", "UNINIT",
// "GET", "NOTIFY", else "NONE".
const char *servedAs(int32_t ops);

struct Outcome {
    int32_t returned = 0;
    int32_t result = 0;
    std::vector<Entry> entries;        // pxObjList after the call, in order
    std::vector<std::string> refused;  // what applying the response refused, and why
    std::vector<std::string> spawned;  // command lines the library gave scapi_spawn during the call
    std::string trace;  // the request as one JSON line (no newline), spawned and refused included
    bool objListWasNull = true;  // pxObjList after the call was null
};

// One request record with everything hung on it.  run() calls the handler,
// records the outcome, applies the response to the database and releases
// every node the request owns: its own objects and notification parameters,
// and every allocation the library made during the call.  A request is run
// once; one that is never run releases its nodes when destroyed.
class Request {
public:
    explicit Request(int32_t ops, uint16_t serviceId = 7);
    ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    void notify(uint32_t id, const std::vector<std::pair<std::string, std::string>> &params);
    void notifyWithoutParams(uint32_t id);  // pxNotifyParams stays null
    // A request object (MODIFY), with parameters (name, value, id).
    void addObject(const std::string &path, int16_t objId, const std::vector<Param> &params);
    SlData *data() { return &data_; }
    // Resets theHost().allocCount before calling the handler, so that
    // failAllocAt counts the allocations of this request.
    Outcome run(const Library &lib, bool apply = true);

private:
    void release();
    SlData data_{};
    ParamList *notifyHead_ = nullptr;
};

// The objects of a request's pxObjList as they stand, in list order.
std::vector<Entry> snapshot(const SlData &data);

// Applies a response list to the database, as the daemon does after the
// handler has returned; returns what was refused.
std::vector<std::string> applyResponse(Database &db, const std::vector<Entry> &entries);

// The entries of an object list as they stand (head node, or null).
std::vector<Entry> entriesOf(const ObjList *list);

}  // namespace host

#endif
