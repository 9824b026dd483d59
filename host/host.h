// Stand-in for the configuration daemon: the host calls the library links
// against, an in-memory data model, request records, applying a response list,
// the library loader, the log capture and the sandbox that puts files at the
// library's fixed paths.  Used by the simulator and the tests; free to use the
// standard library.
#ifndef USBHOSTS_HOST_HOST_H
#define USBHOSTS_HOST_HOST_H

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "usbhosts/usbhosts.h"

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
    const char *pattern;     // e.g. "Device.USB.USBHosts.Host.{i}."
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

struct LogRecord {
    int priority;         // syslog priority
    std::string message;  // formatted text
};

// Everything the host calls see; one per process.
struct Host {
    Database db;
    uint32_t logSettings = 0;        // answer of pfnGetLogSettings
    long logSettingsQueries = 0;     // calls of pfnGetLogSettings
    bool nullLogSettingsFn = false;  // callback table without pfnGetLogSettings
    bool nullGetFromDbFn = false;    // callback table without pfnGetFromDb
    bool dbDropTrailingDot = false;  // pfnGetFromDb hands names without their dot
    int32_t dbFailCode = 0;          // pfnGetFromDb fails with this code (objects still filled)
    bool dbFailEmpty = false;        // ... and leaves the list empty
    // The k-th allocation (1-based; help_calloc, help_addObjList and
    // help_addParamList counted together) fails; 0: none.
    long failAllocAt = 0;
    long allocCount = 0;             // allocations made since the last reset (Request::run resets it)
    std::vector<std::string> spawned;  // command lines given to scapi_spawn
    std::vector<LogRecord> syslog;     // captured system-logger records
    bool keepSyslog = true;            // false: messages are formatted, then dropped (fuzzing)
    bool echoSyslog = false;           // also print them on stderr
    bool forwardSyslog = false;        // also hand them to the real system logger
    std::vector<std::string> dbReads;  // paths read through pfnGetFromDb
    long freedLists = 0;               // lists released through help_freeObjList
    bool skipTrace = false;            // Request::run leaves Outcome::trace empty (fuzzing)
    long badFrees = 0;                 // help_freeObjList given a block it never handed out
};
Host &theHost();
// Puts the host back as a fresh process has it: releaseAll(), then every
// switch, record and the database reset.
void resetHost();

// The callback table handed to the handler, as the switches above make it.
SlToCall *callbackTable();

// Allocations made through the host calls (and the host's own nodes) that
// are still live.
long liveAllocations();

// The loaded library, opened the way the daemon opens it.
class Library {
public:
    Library() = default;
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    // dlopen with RTLD_NOW | RTLD_LOCAL, then _sl_id and the handler; on
    // failure the reason (loader's text, or the symbol missing) in *error.
    bool open(const std::string &path, std::string *error);
    ~Library();
    SlId *id() const { return id_; }
    int32_t call(SlToCall *toCall, SlData *data) const { return handler_(toCall, data); }
    void *symbol(const char *name) const;
    void *handle() const { return handle_; }

private:
    void close();
    void *handle_ = nullptr;
    SlId *id_ = nullptr;
    int32_t (*handler_)(SlToCall *, SlData *) = nullptr;
};
// Default library path: $USBHOSTS_LIBRARY, else the build tree's copy.
std::string defaultLibraryPath();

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
    std::string trace;                 // the request as one JSON line (no newline), spawned and refused included
    bool objListWasNull = true;        // pxObjList after the call was null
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
    void object(const std::string &path, int16_t objId, const std::vector<Param> &params);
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

// Builds the JSON trace line of a request served (docs/trace.md): without,
// then with what it spawned and what applying its response refused.
std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries);
std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries,
                      const std::vector<std::string> &spawned, const std::vector<std::string> &refused);
// Text as a JSON string literal, quotes included; bytes that are not part of
// valid UTF-8 become \u00XX.
std::string jsonString(const std::string &text);
// Texts as a JSON array of string literals.
std::string jsonStrings(const std::vector<std::string> &texts);
// Length of the well-formed UTF-8 sequence at text[at]; 0 when none starts there.
size_t utf8Length(const std::string &text, size_t at);
// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string &text);

// The entries of an object list as they stand (head node, or null).
std::vector<Entry> entriesOf(const ObjList *list);

// A private mount namespace with tmpfs at /tmp, /sys/kernel/debug and /opt
// (holding /opt/querna/etc), so that the library's fixed paths can be filled
// without touching the machine.  enter() is once per process, before any thread.
// Files under /tmp that the process needs from the machine (a trace file,
// inputs) must be opened before entering.  A build tree under one of the
// covered paths stays visible: the directory of defaultLibraryPath() and any
// directory given to keepVisible() are bound back at their own paths.
namespace sandbox {
inline constexpr char kUsbDevicesPath[] = "/sys/kernel/debug/usb/devices";
inline constexpr char kScriptPath[] = "/opt/querna/etc/usb_automount_status.sh";
inline constexpr char kReportPath[] = "/tmp/usb_info.txt";
// The report the script hands out on "status" (the script's state).
inline constexpr char kStatePath[] = "/opt/querna/etc/usb_automount_status.report";
// One file per "umount", named 1, 2, ..., holding the argument received.
inline constexpr char kUmountDir[] = "/opt/querna/etc/usb_automount_status.umount";
bool enter(std::string *why);
bool entered();
// Before enter(): a directory of the machine's that must stay visible.
void keepVisible(const std::string &directory);
bool writeFile(const std::string &path, const std::string &text);
std::string readFile(const std::string &path, bool *ok = nullptr);
// Puts the kernel USB listing at its fixed path.
bool putUsbDevices(const std::string &text);
// Installs the stand-in status script with this starting report.
bool putStorageReport(const std::string &report);
// Only the starting report (and no report or unmount of an earlier run):
// for a script already installed.
bool putStorageState(const std::string &report);
// Arguments the stand-in script's "umount" received, byte for byte, in order.
std::vector<std::string> umountArgs();
// The report the script would hand out now.
std::string storageReport();
// The stand-in script's text.
const std::string &statusScript();
// While on, scapi_spawn serves a command line that runs the stand-in script
// with plain and single-quoted words in the process itself, as the script
// would (same files, same results), without a shell; any other line still
// goes to /bin/sh.  For fuzzing, where a shell per input costs too much.
void serveScriptInProcess(bool on);
// The script's result when serving in process took the line, else -2.
int runScriptInProcess(const char *command);
}  // namespace sandbox

// The allocation tracker frees whatever the library was handed and left
// outside a Request (calls made with Library::call directly).  Nodes of a
// Request are its own and go with it.
void releaseAll();

}  // namespace host

#endif
