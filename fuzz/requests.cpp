// Fuzz target: sequences of requests on a populated database.  An input is
// a script of requests, then optionally a listing, a status report and a
// database (each after its marker line):
//
//   SCRIPT [\n==listing==\n LISTING] [\n==report==\n REPORT] [\n==db==\n DB]
//
// Script lines: "n" a NOTIFY 142, "s" a NOTIFY 143, "m" a MODIFY whose
// objects follow as "o<enable>\t<name>" (id 83, Enable 84), "x..." (id 41)
// or "p..." (Enable with id 85); a name "#<k>" is the k-th MountedDevice
// instance held, "#<k>." the same with its trailing dot.  "f<k>" fails the
// next request's k-th allocation, "!" takes pfnGetFromDb from its callback
// table, "g" fails its database read (the objects still handed out).
//
// After every request, applied to the database: the result is one the
// library documents for what was switched on; a table that was replaced
// holds no instance read before it next to one added by it, and none at all
// when the request succeeded; every Alias of a table is distinct; the only
// commands are the status line and unmount lines quoting a serial number
// that the database held.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "harness.h"

namespace {

using fuzz::fail;
using host::Outcome;

constexpr char kHostsDb[] = "Device.USB.USBHosts.";
constexpr char kMountedDb[] = "Device.USB.X_QUERNA_COM_MountedDevice.";
constexpr char kHostTable[] = "Device.USB.USBHosts.Host.";
constexpr char kMountedTable[] = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.";
constexpr int16_t kHostId = 41;
constexpr int16_t kMountedId = 83;
constexpr size_t kMaxRequests = 4;

std::string cutAt(std::string &text, const char *marker)
{
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        return std::string();
    }
    std::string tail = text.substr(at + std::strlen(marker));
    text.erase(at);
    return tail;
}

using host::isInstanceOf;
using host::linesOf;

// Sets of names are looked up, never walked in order: hashing them spares the
// string comparisons that an ordered set makes, which the fuzzing build's
// interceptors would hand to the fuzzer one by one.
using Names = std::unordered_set<std::string>;

Names instancesHeld(const char *table)
{
    Names held;
    for (const host::Object &o : host::theHost().db.objects()) {
        if (isInstanceOf(o.path, table)) {
            held.insert(o.path);
        }
    }
    return held;
}

// The instances a refresh of the table reads and must delete.
Names instancesToDelete(const char *dbPath, const char *table, int16_t objId)
{
    Names read;
    for (const host::Object *o : host::theHost().db.below(dbPath)) {
        if (o->objId == objId && isInstanceOf(o->path, table)) {
            read.insert(o->path);
        }
    }
    return read;
}

std::string unmountLine(const std::string &serial)
{
    std::string line = std::string(host::sandbox::kScriptPath) + " umount '";
    for (const char c : serial) {
        line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return line + "'";
}

struct Step {
    char kind = 0;                     // 'n', 's', 'm'
    std::vector<std::string> objects;  // MODIFY object lines
    long failAt = 0;
    bool noDbRead = false;
    bool dbFails = false;
};

std::vector<Step> parseScript(const std::string &script)
{
    std::vector<Step> steps;
    Step pending;
    for (const std::string &line : linesOf(script)) {
        if (line.empty()) {
            continue;
        }
        const char c = line[0];
        if ((c == 'o' || c == 'x' || c == 'p') && !steps.empty() && steps.back().kind == 'm') {
            steps.back().objects.push_back(line);
        } else if (c == 'f') {
            pending.failAt = std::strtol(line.c_str() + 1, nullptr, 10) % 4096;
        } else if (c == '!') {
            pending.noDbRead = true;
        } else if (c == 'g') {
            pending.dbFails = true;
        } else if ((c == 'n' || c == 's' || c == 'm') && steps.size() < kMaxRequests) {
            pending.kind = c;
            steps.push_back(pending);
            pending = Step();
        }
    }
    return steps;
}

std::string objectName(const std::string &text)
{
    if (text.empty() || text[0] != '#') {
        return text;
    }
    const std::set<std::string> held = host::theHost().db.instancesOf(kMountedTable);
    if (held.empty()) {
        return text;
    }
    const size_t k = std::strtoul(text.c_str() + 1, nullptr, 10) % held.size();
    auto at = held.begin();
    std::advance(at, static_cast<long>(k));
    std::string name = *at;
    if (text.back() != '.') {
        name.pop_back();
    }
    return name;
}

void addObject(host::Request &request, const std::string &line)
{
    const size_t tab = line.find('\t');
    const std::string enable =
        line.substr(1, tab == std::string::npos ? std::string::npos : tab - 1);
    const std::string name =
        objectName(tab == std::string::npos ? std::string() : line.substr(tab + 1));
    const int16_t objId = line[0] == 'x' ? kHostId : kMountedId;
    const int16_t paramId = line[0] == 'p' ? 85 : 84;
    request.addObject(name, objId, {{"Enable", enable, paramId}});
}

// Which results a request may end with, given what was switched on.
bool resultDocumented(const Step &step, int32_t result)
{
    if (result == 0 || (result == -12 && step.failAt != 0) || (result == -1 && step.noDbRead)) {
        return true;
    }
    // Only an unmount can miss a serial number or pass a failed read on.
    return step.kind == 'm' && (result == -1 || (result == -7 && step.dbFails));
}

void checkTable(const Outcome &out, const char *table, const Names &before, const Names &read,
                bool replaced)
{
    Names aliases;
    bool anyNew = false;
    bool anyOld = false;
    for (const host::Object &o : host::theHost().db.objects()) {
        if (!isInstanceOf(o.path, table)) {
            continue;
        }
        const host::Param *alias = o.param("Alias");
        if (alias != nullptr && !aliases.insert(alias->value).second) {
            fail(std::string(table) + ": Alias " + alias->value + " names two instances", out);
        }
        anyNew = anyNew || before.count(o.path) == 0;
        anyOld = anyOld || read.count(o.path) != 0;
    }
    if (!replaced) {
        if (anyNew) {
            fail(std::string(table) + " gained an instance from a request that does not replace it",
                 out);
        }
        return;
    }
    if (anyOld && anyNew) {
        fail(std::string(table) + " holds an instance read before the refresh next to one it added",
             out);
    }
    if (out.result == 0 && anyOld) {
        fail(std::string(table) + ": a successful refresh leaves an instance it read", out);
    }
}

void runStep(const Step &step)
{
    host::Host &h = host::theHost();
    h.spawned.clear();
    h.syslog.clear();
    h.failAllocAt = step.failAt;
    h.nullGetFromDbFn = step.noDbRead;
    h.dbFailCode = step.dbFails ? -7 : 0;

    Names serials;
    for (const host::Object *o : h.db.below(kMountedDb)) {
        const host::Param *serial = o->objId == kMountedId ? o->param("SerialNumber") : nullptr;
        if (serial != nullptr) {
            // As the host hands it out: text up to a NUL, within the field.
            const std::string text = serial->value.substr(
                0, std::min(serial->value.find('\0'), size_t{SL_VALUE_SIZE - 1}));
            serials.insert(unmountLine(text));
        }
    }
    const Names hostsBefore = instancesHeld(kHostTable);
    const Names mountedBefore = instancesHeld(kMountedTable);
    const Names hostsRead = instancesToDelete(kHostsDb, kHostTable, kHostId);
    const Names mountedRead = instancesToDelete(kMountedDb, kMountedTable, kMountedId);

    Outcome out;
    if (step.kind == 'm') {
        host::Request request(SL_OP_MODIFY);
        for (const std::string &line : step.objects) {
            addObject(request, line);
        }
        out = request.run(fuzz::library());
    } else {
        host::Request request(SL_OP_NOTIFY);
        request.notify(step.kind == 'n' ? SL_NOTIFY_USB_ADD_REMOVE : SL_NOTIFY_USB_MOUNT_UNMOUNT,
                       {{"Product", "x"}});
        out = request.run(fuzz::library());
    }
    h.failAllocAt = 0;
    h.nullGetFromDbFn = false;
    h.dbFailCode = 0;

    if (out.returned != out.result || !resultDocumented(step, out.result)) {
        fail("result " + std::to_string(out.result) + " is not one documented for this request",
             out);
    }
    if (h.badFrees != 0) {
        fail("help_freeObjList was given a block the host never handed out", out);
    }
    const std::string status = std::string(host::sandbox::kScriptPath) + " status";
    bool unmounted = false;
    for (const std::string &command : h.spawned) {
        if (command == status && step.kind != 'n') {
            continue;
        }
        if (step.kind == 'm' && serials.count(command) != 0) {
            unmounted = true;
            continue;
        }
        fail("command run: " + command, out);
    }
    if (step.kind == 's' && out.result == 0 && h.spawned.size() != 1) {
        fail("a mount notification runs the status command once", out);
    }
    checkTable(out, kHostTable, hostsBefore, hostsRead, step.kind == 'n');
    checkTable(out, kMountedTable, mountedBefore, mountedRead, step.kind == 's' || unmounted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string script(reinterpret_cast<const char *>(data), size);
    const std::string database = cutAt(script, fuzz::kDbMarker);
    const std::string report = cutAt(script, "\n==report==\n");
    const std::string listing = cutAt(script, "\n==listing==\n");
    if (!host::sandbox::putUsbDevices(listing) || !host::sandbox::putStorageState(report)) {
        std::fprintf(stderr, "fuzz: cannot put the listing or the report in place\n");
        std::abort();
    }
    fuzz::resetHost(database, true);
    for (const Step &step : parseScript(script)) {
        runStep(step);
    }
    return 0;
}
