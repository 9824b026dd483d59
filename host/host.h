// Stand-in for the configuration daemon: the host calls the library links
// against, an in-memory data model, request records, applying a response list,
// the library loader, the log capture and the sandbox that puts files at the
// library's fixed paths.  Used by the simulator and the tests; free to use the
// standard library.
#ifndef USBHOSTS_HOST_HOST_H
#define USBHOSTS_HOST_HOST_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "usbhosts/usbhosts.h"

namespace host {

struct Param {
    std::string name;
    std::string value;
    int16_t id = 0;
};

// One object of the data model: an instance ("Device.USB.USBHosts.Host.3.")
// or a single object ("Device.USB.USBHosts.").  Paths end with a dot.
struct Object {
    std::string path;
    int16_t objId = 0;
    std::vector<Param> params;
    const Param *param(const std::string &name) const;
};

// The host's data-model catalogue: object ids by path pattern ("{i}" for an
// instance number) and the parameters each object may carry.
struct CatalogueEntry {
    const char *pattern;     // e.g. "Device.USB.USBHosts.Host.{i}."
    int16_t objId;
    std::vector<std::pair<const char *, int16_t>> params;
};
const std::vector<CatalogueEntry> &catalogue();
// Entry whose pattern matches an object path, or null.
const CatalogueEntry *catalogueFor(const std::string &path);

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
    // Resolves path segments that name an instance by its Alias.
    std::string resolveAlias(const std::string &path) const;
    // "Path.Param = \"value\"" lines, in path order.
    std::string show() const;
    void clear();
    const std::vector<Object> &objects() const { return objects_; }

private:
    std::vector<Object> objects_;
    std::vector<std::pair<std::string, unsigned>> next_;  // table -> next instance
};

struct LogRecord {
    int priority;         // syslog priority
    std::string message;  // formatted text
};

// Everything the host calls see; one per process.
struct Host {
    Database db;
    uint32_t logSettings = 0;        // answer of pfnGetLogSettings
    bool nullLogSettingsFn = false;  // callback table without pfnGetLogSettings
    bool dbDropTrailingDot = false;  // pfnGetFromDb hands names without their dot
    int32_t dbFailCode = 0;          // pfnGetFromDb fails with this code (objects still filled)
    bool dbFailEmpty = false;        // ... and leaves the list empty
    long failAllocAt = 0;            // the k-th allocation (1-based) fails; 0: none
    long allocCount = 0;             // allocations made since the last reset
    std::vector<std::string> spawned;  // command lines given to scapi_spawn
    std::vector<LogRecord> syslog;     // captured system-logger records
    bool echoSyslog = false;           // also print them on stderr
    std::vector<std::string> dbReads;  // paths read through pfnGetFromDb
    long freedLists = 0;               // lists released through help_freeObjList
};
Host &theHost();

// The loaded library, opened the way the daemon opens it.
class Library {
public:
    bool open(const std::string &path, std::string *error);
    ~Library();
    SlId *id() const { return id_; }
    int32_t call(SlToCall *toCall, SlData *data) const { return handler_(toCall, data); }
    void *symbol(const char *name) const;
    void *handle() const { return handle_; }

private:
    void *handle_ = nullptr;
    SlId *id_ = nullptr;
    int32_t (*handler_)(SlToCall *, SlData *) = nullptr;
};
// Default library path: $USBHOSTS_LIBRARY, else the build tree's copy.
std::string defaultLibraryPath();

struct Entry {
    enum Kind { kRequest, kAdd, kDelete } kind = kRequest;
    std::string path;
    int16_t objId = 0;
    std::vector<Param> params;
};

struct Outcome {
    int32_t returned = 0;
    int32_t result = 0;
    std::vector<Entry> entries;        // pxObjList after the call, in order
    std::vector<std::string> refused;  // what applying the response refused, and why
    std::string trace;                 // the request as one JSON line (no newline)
    bool objListWasNull = true;        // pxObjList after the call was null
};

// One request record with everything hung on it.  run() calls the handler,
// records the outcome, applies the response to the database and releases
// every node the request owns.
class Request {
public:
    explicit Request(int32_t ops, uint16_t serviceId = 7);
    ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    void notify(uint32_t id, const std::vector<std::pair<std::string, std::string>> &params);
    void notifyWithoutParams(uint32_t id);  // pxNotifyParams stays null
    // A request object (MODIFY), with parameters (name, value, id).
    void object(const std::string &path, int16_t objId, const std::vector<Param> &params);
    SlData *data() { return &data_; }
    Outcome run(const Library &lib, bool apply = true);

private:
    SlData data_{};
    ParamList *notifyHead_ = nullptr;
};

// Applies a response list to the database, as the daemon does after the
// handler has returned; returns what was refused.
std::vector<std::string> applyResponse(Database &db, const std::vector<Entry> &entries);

// Builds the JSON trace line of a request served.
std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries);

// A private mount namespace with tmpfs at /tmp, /sys/kernel/debug and
// /opt/querna/etc, so that the library's fixed paths can be filled without
// touching the machine.  enter() is once per process, before any thread.
namespace sandbox {
bool enter(std::string *why);
bool entered();
bool writeFile(const std::string &path, const std::string &text);
std::string readFile(const std::string &path, bool *ok = nullptr);
// Puts the kernel USB listing at its fixed path.
bool putUsbDevices(const std::string &text);
// Installs the stand-in status script with this starting report.
bool putStorageReport(const std::string &report);
// Arguments the stand-in script's "umount" received, byte for byte, in order.
std::vector<std::string> umountArgs();
}  // namespace sandbox

// The allocation tracker frees whatever the library was handed and left.
void releaseAll();

}  // namespace host

#endif
