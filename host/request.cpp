// Serving one request as the daemon does: the record and what hangs on it,
// the call, the outcome read back from the record, the trace line, and the
// response applied to the database.
#include <cstdio>
#include <new>
#include <stdexcept>

#include "internal.h"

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

template <typename Node>
Node *newNode(const void *owner)
{
    return orThrow(static_cast<Node *>(hostCalloc(sizeof(Node), owner)));
}

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

bool isInstanceEntry(const CatalogueEntry &entry)
{
    const std::string_view pattern = entry.pattern;
    return pattern.size() > 4 && sameBytes(pattern.substr(pattern.size() - 4), "{i}.");
}

// The object that holds a table: "Device.USB.USBHosts.Host.3." for
// "Device.USB.USBHosts.Host.3.Device.".
std::string ownerOf(const std::string &table)
{
    const size_t dot = table.rfind('.', table.size() - 2);
    return dot == std::string::npos ? std::string() : table.substr(0, dot + 1);
}

// Which entry a refusal speaks of ("add \"Device.USB.\" (entry 3)"), put in
// words only for a refusal: most entries are accepted.
struct Where {
    const Entry &entry;
    size_t index;  // 0-based
};

std::string operator+(const Where &where, const std::string &rest)
{
    return std::string(kindName(where.entry.kind)) + " " + quoted(where.entry.path) + " (entry " +
           std::to_string(where.index + 1) + ")" + rest;
}

std::string operator+(const Where &where, const char *rest) { return where + std::string(rest); }

// True for "Host.3." and any other object right below "Host.".
bool isChildOf(const std::string &path, const std::string &table)
{
    return path.size() > table.size() && startsWith(path, table) && path.find('.', table.size()) == path.size() - 1;
}

void applyDelete(Database &db, const Entry &entry, const Where &where, std::vector<std::string> &refused)
{
    const std::string target = withDot(db.resolveAlias(entry.path));
    const CatalogueEntry *cat = catalogueFor(target);
    if (cat == nullptr || !isInstanceEntry(*cat)) {
        refused.push_back(where + ": not an instance of the data model");
        return;
    }
    if (db.find(target) == nullptr) {
        refused.push_back(where + ": no such instance" + (target != entry.path ? " (" + target + ")" : ""));
        return;
    }
    if (!entry.params.empty()) {
        refused.push_back(where + ": parameters on a delete entry ignored");
    }
    db.remove(target);
}

void applyAdd(Database &db, const Entry &entry, const Where &where, std::vector<std::string> &refused)
{
    const std::string table = db.resolveAlias(entry.path);
    if (table.empty() || table.back() != '.') {
        refused.push_back(where + ": not a table path (no trailing dot)");
        return;
    }
    const CatalogueEntry *cat = catalogueForTable(table);
    if (cat == nullptr) {
        refused.push_back(where + ": no such table" + (table != entry.path ? " (resolved " + table + ")" : ""));
        return;
    }
    const std::string owner = ownerOf(table);
    const CatalogueEntry *ownerCat = catalogueFor(owner);
    if (ownerCat != nullptr && isInstanceEntry(*ownerCat) && db.find(owner) == nullptr) {
        refused.push_back(where + ": " + owner + " does not exist");
        return;
    }

    std::vector<Param> accepted;
    accepted.reserve(entry.params.size());
    for (const Param &param : entry.params) {
        const std::pair<const char *, int16_t> *known = nullptr;
        for (const auto &candidate : cat->params) {
            if (std::string_view(param.name) == candidate.first) {
                known = &candidate;
            }
        }
        if (known == nullptr) {
            refused.push_back(where + ": parameter " + quoted(param.name) + " (id " + std::to_string(param.id) +
                              ") is not a parameter of " + cat->pattern);
            continue;
        }
        if (param.id != known->second) {
            refused.push_back(where + ": parameter " + quoted(param.name) + " has id " + std::to_string(param.id) +
                              ", the catalogue's is " + std::to_string(known->second));
            continue;
        }
        bool replaced = false;
        for (Param &earlier : accepted) {
            if (sameBytes(earlier.name, param.name)) {
                earlier = param;
                replaced = true;
            }
        }
        if (!replaced) {
            accepted.push_back(param);
        }
    }

    // An alias names one instance of its table.
    for (const Param &param : accepted) {
        if (!sameBytes(param.name, "Alias")) {
            continue;
        }
        for (const Object &other : db.objects()) {
            const Param *alias = isChildOf(other.path, table) ? other.param("Alias") : nullptr;
            if (alias != nullptr && sameBytes(alias->value, param.value)) {
                refused.push_back(where + ": Alias " + quoted(param.value) + " already names " + other.path);
                return;
            }
        }
    }
    db.addInstance(table, std::move(accepted));
}

void appendUtf8Checked(std::string &out, const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const size_t length = utf8Length(text, i);
        if (length != 0) {
            out.append(text, i, length);
            i += length;
        } else {
            char escaped[7];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
            ++i;
        }
    }
}

}  // namespace

const char *kindName(Entry::Kind kind)
{
    switch (kind) {
    case Entry::kRequest: return "request";
    case Entry::kAdd: return "add";
    case Entry::kDelete: return "delete";
    case Entry::kOther: break;
    }
    return "unknown";
}

std::string summary(const std::vector<Entry> &entries)
{
    static constexpr Entry::Kind kOrder[] = {Entry::kRequest, Entry::kDelete, Entry::kAdd, Entry::kOther};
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

size_t utf8Length(const std::string &text, size_t at)
{
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at >= text.size()) {
        return 0;
    }
    const unsigned char c = byteAt(at);
    if (c < 0x80) {
        return 1;
    }
    // The length of a well-formed sequence and the range of its second
    // byte, which excludes overlong forms, surrogates and values above
    // U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    }
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = byteAt(at + k);
        if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xbf)) {
            return 0;
        }
    }
    return length;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    appendUtf8Checked(out, text);
    out += '"';
    return out;
}

std::string jsonStrings(const std::vector<std::string> &texts)
{
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(texts[i]);
    }
    return out + "]";
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<Entry> entriesOf(const ObjList *list)
{
    std::vector<Entry> entries;
    forEachObject(list, [&](const ObjList *object) {
        Entry entry;
        entry.path = fieldText(object->acName, SL_NAME_SIZE);
        entry.objId = object->nObjId;
        const NodeMark mark = markOf(object);
        if (mark.origin == Origin::kAppended) {
            entry.operation = mark.operation;
            entry.kind = mark.operation == OBJ_OP_ADD      ? Entry::kAdd
                         : mark.operation == OBJ_OP_DELETE ? Entry::kDelete
                                                           : Entry::kOther;
        } else {
            entry.kind = mark.origin == Origin::kRequest ? Entry::kRequest : Entry::kOther;
        }
        size_t params = 0;
        forEachParam(object, [&](const ParamList *) { ++params; });
        entry.params.reserve(params);
        forEachParam(object, [&](const ParamList *param) {
            entry.params.push_back(Param{fieldText(param->acName, SL_NAME_SIZE),
                                         fieldText(param->acValue, SL_VALUE_SIZE), param->nParamId});
        });
        entries.push_back(std::move(entry));
    });
    return entries;
}

std::vector<Entry> snapshot(const SlData &data) { return entriesOf(data.pxObjList); }

std::vector<std::string> applyResponse(Database &db, const std::vector<Entry> &entries)
{
    std::vector<std::string> refused;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        const Where where{entry, i};
        switch (entry.kind) {
        case Entry::kRequest:
            break;
        case Entry::kDelete:
            applyDelete(db, entry, where, refused);
            break;
        case Entry::kAdd:
            applyAdd(db, entry, where, refused);
            break;
        case Entry::kOther:
            refused.push_back(where + (entry.operation != 0
                                           ? ": operation " + std::to_string(entry.operation) + " is neither add nor delete"
                                           : ": not a node appended by help_addObjList"));
            break;
        }
    }
    return refused;
}

std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries)
{
    const std::string served = servedAs(data.iOps);
    std::string line = "{\"request\": \"" + served + "\", \"ops\": " + std::to_string(data.iOps) +
                       ", \"notify_id\": " + (served == "NOTIFY" ? std::to_string(data.unNotifyId) : "null") +
                       ", \"result\": " + std::to_string(data.iResult) + ", \"returned\": " + std::to_string(returned) +
                       ", \"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        line += i == 0 ? "" : ", ";
        line += "{\"op\": \"" + std::string(kindName(entry.kind)) + "\", \"path\": " + jsonString(entry.path) +
                ", \"obj_id\": " + std::to_string(entry.objId) + ", \"params\": [";
        for (size_t k = 0; k < entry.params.size(); ++k) {
            const Param &param = entry.params[k];
            line += k == 0 ? "" : ", ";
            line += "{\"name\": " + jsonString(param.name) + ", \"id\": " + std::to_string(param.id) +
                    ", \"value\": " + jsonString(param.value) + "}";
        }
        line += "]}";
    }
    line += "]}";
    return line;
}

std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries,
                      const std::vector<std::string> &spawned, const std::vector<std::string> &refused)
{
    std::string line = traceLine(data, returned, entries);
    line.pop_back();
    return line + ", \"spawned\": " + jsonStrings(spawned) + ", \"refused\": " + jsonStrings(refused) + "}";
}

Request::Request(int32_t ops, uint16_t serviceId)
{
    data_.unServiceId = serviceId;
    data_.iOps = ops;
}

Request::~Request() { release(); }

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
    if (notifyHead_ == nullptr) {
        notifyHead_ = newNode<ParamList>(this);
        initHead(&notifyHead_->xLink);
        data_.pxNotifyParams = notifyHead_;
    }
    for (const auto &param : params) {
        orThrow(appendParam(&notifyHead_->xLink, param.first.c_str(), param.second.c_str(), 0, this));
    }
}

void Request::notifyWithoutParams(uint32_t id) { data_.unNotifyId = id; }

void Request::object(const std::string &path, int16_t objId, const std::vector<Param> &params)
{
    if (data_.pxObjList == nullptr) {
        // Headed like a list the library makes: only the head's link is set.
        data_.pxObjList = newNode<ObjList>(this);
        initHead(&data_.pxObjList->xLink);
    }
    ObjList *node = orThrow(appendObject(data_.pxObjList, path.c_str(), objId, Origin::kRequest, 0, this));
    for (const Param &param : params) {
        orThrow(appendParam(&node->xParamList, param.name.c_str(), param.value.c_str(), param.id, this));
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
    const size_t spawnedBefore = h.spawned.size();
    setCurrentOwner(this);
    out.returned = lib.call(callbackTable(), &data_);
    setCurrentOwner(nullptr);
    out.result = data_.iResult;
    out.objListWasNull = data_.pxObjList == nullptr;
    out.entries = entriesOf(data_.pxObjList);
    if (spawnedBefore <= h.spawned.size()) {
        out.spawned.assign(h.spawned.begin() + static_cast<std::ptrdiff_t>(spawnedBefore), h.spawned.end());
    }
    if (apply) {
        out.refused = applyResponse(h.db, out.entries);
    }
    if (!h.skipTrace) {
        out.trace = traceLine(data_, out.returned, out.entries, out.spawned, out.refused);
    }
    release();
    return out;
}

}  // namespace host
