// The stand-in's data model: parameters, objects, the catalogue of object
// and parameter ids, and the in-memory database the host calls read and the
// response lists change.
#ifndef USBHOSTS_HOST_DATABASE_H
#define USBHOSTS_HOST_DATABASE_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct Param {
    std::string name;
    std::string value;
    int16_t id = 0;
};
// The first parameter of that name, or null.
const Param *findParam(const std::vector<Param> &params, std::string_view name);

// One object of the data model: an instance ("Device.USB.USBHosts.Host.3.")
// or a single object ("Device.USB.USBHosts.").  Paths end with a dot.
struct Object {
    std::string path;
    int16_t objId = 0;
    std::vector<Param> params;
    const Param *param(std::string_view name) const { return findParam(params, name); }
};

// The host's data-model catalogue: object ids by path pattern ("{i}" for an
// instance number) and the parameters each object may carry.
struct CatalogueEntry {
    const char *pattern;  // e.g. "Device.USB.USBHosts.Host.{i}."
    int16_t objId;
    std::vector<std::pair<const char *, int16_t>> params;
};
const std::vector<CatalogueEntry> &catalogue();
// Entry whose pattern matches an object path, or null.
const CatalogueEntry *catalogueFor(const std::string &path);
// Entry of a table's instances ("Device.USB.USBHosts.Host."), or null.
const CatalogueEntry *catalogueForTable(const std::string &table);
// True for an instance right below a table: the table path, an instance
// number as the data model writes it, a dot.
bool isInstanceOf(const std::string &path, const std::string &table);

class Database {
public:
    // Creates or replaces the object at path; the object id comes from the
    // catalogue when objId is -1.
    Object &put(const std::string &path, std::vector<Param> params = {}, int objId = -1);
    // Creates the next instance of a table ("Device.USB.USBHosts.Host.") and
    // returns it; instance numbers are never reused.
    Object &addInstance(const std::string &table, std::vector<Param> params = {});
    void remove(const std::string &path);  // the object and all below it
    Object *find(const std::string &path);
    // Every object at or below path, in path order (instance numbers compared
    // as numbers).
    std::vector<const Object *> below(const std::string &path) const;
    // The paths of a table's instances (see isInstanceOf).
    std::set<std::string> instancesOf(const std::string &table) const;
    // Resolves path segments that name an instance by its Alias.
    std::string resolveAlias(const std::string &path) const;
    // "Path.Param = \"value\"" lines, in path order.
    std::string show() const;
    void clear();
    const std::vector<Object> &objects() const { return objects_; }
    // Tables whose next instance number is kept: those that exist (a table
    // below a removed instance goes with it).
    size_t counters() const { return next_.size(); }

private:
    std::vector<Object> objects_;
    std::vector<std::pair<std::string, unsigned>> next_;  // table -> next instance
};

}  // namespace host

#endif
