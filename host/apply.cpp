// Applying a response list to the database as the daemon does after the
// handler has returned: deletes of existing instances, adds of new ones with
// the catalogue's parameters, and the reason for every entry refused.
#include <string_view>

#include "path_compare.h"
#include "request.h"

namespace host {

using namespace detail;

namespace {

// Applies the entries in list order, each straight to the database, so a later entry sees what
// earlier ones changed. Deletes and adds first resolve aliases in the path, then check it against
// the catalogue and the stored objects, and change the database last. Each problem becomes one
// line of text in a shared list, and a refused entry does not stop those after it.
std::string quoted(const std::string &text) { return "\"" + text + "\""; }

bool isInstanceEntry(const CatalogueEntry &entry)
{
    const std::string_view pattern = entry.pattern;
    // The size test comes first because size() - 4 would wrap around for a shorter pattern.
    return pattern.size() > 4 && sameBytes(pattern.substr(pattern.size() - 4), "{i}.");
}

// The object that holds a table: "Device.USB.USBHosts.Host.3." for
// "Device.USB.USBHosts.Host.3.Device.".
std::string ownerOf(const std::string &table)
{
    // Starting at size - 2 skips the trailing dot, so "Device.USB.USBHosts.Host." gives
    // "Device.USB.USBHosts.".
    const size_t dot = table.rfind('.', table.size() - 2);
    return dot == std::string::npos ? std::string() : table.substr(0, dot + 1);
}

// Which entry a refusal speaks of ("add \"Device.USB.\" (entry 3)"), put in
// words only for a refusal: most entries are accepted.
struct Where {
    // Held by reference, so a Where must not outlive the entry it describes.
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
    // The first dot after the table's own text must be the last character: below "Host.",
    // "Host.3." passes and "Host.3.Device.1." does not.
    return path.size() > table.size() && startsWith(path, table) &&
           path.find('.', table.size()) == path.size() - 1;
}

void applyDelete(Database &db, const Entry &entry, const Where &where,
                 std::vector<std::string> &refused)
{
    const std::string target = withDot(db.resolveAlias(entry.path));
    const CatalogueEntry *cat = catalogueFor(target);
    // Single objects such as "Device.USB." are in the catalogue too, but only patterns ending in
    // "{i}." can be deleted.
    if (cat == nullptr || !isInstanceEntry(*cat)) {
        refused.push_back(where + ": not an instance of the data model");
        return;
    }
    if (db.find(target) == nullptr) {
        refused.push_back(where + ": no such instance" +
                          (target != entry.path ? " (" + target + ")" : ""));
        return;
    }
    // Reported, yet the delete still goes ahead.
    if (!entry.params.empty()) {
        refused.push_back(where + ": parameters on a delete entry ignored");
    }
    // Removes everything stored below the instance as well.
    db.remove(target);
}

void applyAdd(Database &db, const Entry &entry, const Where &where,
              std::vector<std::string> &refused)
{
    const std::string table = db.resolveAlias(entry.path);
    // The dot is demanded here, not supplied as for a delete, and resolveAlias keeps a path
    // without one that way.
    if (table.empty() || table.back() != '.') {
        refused.push_back(where + ": not a table path (no trailing dot)");
        return;
    }
    // Looked up as the table's instance 1, so "Device.USB.USBHosts.Host." matches the "Host.{i}."
    // pattern.
    const CatalogueEntry *cat = catalogueForTable(table);
    if (cat == nullptr) {
        refused.push_back(where + ": no such table" +
                          (table != entry.path ? " (resolved " + table + ")" : ""));
        return;
    }
    const std::string owner = ownerOf(table);
    const CatalogueEntry *ownerCat = catalogueFor(owner);
    // Only an owner that is itself an instance must be stored: "Host.3." for "Host.3.Device.", but
    // nothing for "Host." itself.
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
            refused.push_back(where + ": parameter " + quoted(param.name) + " (id " +
                              std::to_string(param.id) + ") is not a parameter of " + cat->pattern);
            // Drops this parameter alone; the instance is still added with the others.
            continue;
        }
        if (param.id != known->second) {
            refused.push_back(where + ": parameter " + quoted(param.name) + " has id " +
                              std::to_string(param.id) + ", the catalogue's is " +
                              std::to_string(known->second));
            continue;
        }
        // For a repeated name the last value wins but keeps the place of the first, so accepted
        // holds each name once.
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
        // Checked after repeats are folded, so an Alias value that was overwritten cannot cause a
        // refusal.
        if (!sameBytes(param.name, "Alias")) {
            continue;
        }
        for (const Object &other : db.objects()) {
            // Only direct children of this table count; the same alias in another table is no
            // clash.
            const Param *alias = isChildOf(other.path, table) ? other.param("Alias") : nullptr;
            if (alias != nullptr && sameBytes(alias->value, param.value)) {
                refused.push_back(where + ": Alias " + quoted(param.value) + " already names " +
                                  other.path);
                // Unlike a bad parameter, a taken alias gives up the whole add.
                return;
            }
        }
    }
    // The database picks the instance number, one past the highest it remembers for the table.
    db.addInstance(table, std::move(accepted));
}

}  // namespace

std::vector<std::string> applyResponse(Database &db, const std::vector<Entry> &entries)
{
    std::vector<std::string> refused;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        const Where where{entry, i};
        switch (entry.kind) {
        // Request entries change nothing and are not reported.
        case Entry::kRequest:
            break;
        case Entry::kDelete:
            applyDelete(db, entry, where, refused);
            break;
        case Entry::kAdd:
            applyAdd(db, entry, where, refused);
            break;
        case Entry::kOther:
            // The operation value is quoted only when nonzero; zero gets the other wording.
            refused.push_back(where + (entry.operation != 0
                                           ? ": operation " + std::to_string(entry.operation) +
                                                 " is neither add nor delete"
                                           : ": not a node appended by help_addObjList"));
            break;
        }
    }
    return refused;
}

}  // namespace host
