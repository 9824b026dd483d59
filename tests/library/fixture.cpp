/*
 * Loads the USB hosts library once for the test process, looks up its exports and runs requests
 * against it, so that tests can check the entries and log records that come back. Exports are
 * resolved on first use and kept in a static table; a missing one aborts the run. Set-up resolves
 * them first, then resets the host, then writes the library's log globals, so each test starts
 * from the same state. Log records are captured by the host and parsed afresh on each query. A
 * sandbox test enters its mount namespace between resolving and resetting.
 */
#include "fixture.h"

#include <dlfcn.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data.h"

namespace fx {

std::string data(const char *name)
{
    for (size_t i = 0; i < usbhosts_data_file_count; ++i) {
        const UsbhostsDataFile &f = usbhosts_data_files[i];
        if (std::strcmp(f.name, name) == 0) {
            // The length comes from the table, not from a terminator, so a file holding zero bytes
            // comes back whole.
            return std::string(reinterpret_cast<const char *>(f.bytes), *f.size);
        }
    }
    std::fprintf(stderr, "no file tests/data/%s in this build\n", name);
    std::abort();
}

const host::Library &library()
{
    // Outside the sandbox: a LibTest needs none, a SandboxTest enters it
    // after (see SandboxTest::SetUp).
    std::string why;
    const host::Library *opened = host::processLibrary(false, nullptr, &why);
    if (opened == nullptr) {
        std::fprintf(stderr, "cannot load the library: %s\n", why.c_str());
        std::abort();
    }
    return *opened;
}

// T is taken from the field being filled, so the cast cannot disagree with the field. Nothing
// checks at run time that the symbol really has that type.
template <typename T>
static T sym(const host::Library &l, const char *name)
{
    void *p = l.symbol(name);
    if (p == nullptr) {
        std::fprintf(stderr, "library lacks %s\n", name);
        std::abort();
    }
    return reinterpret_cast<T>(p);
}

const Exports &exports()
{
    // The lambda runs once, on the first call, and later calls return the same table. The pointers
    // stay good because the library is never closed here.
    static const Exports e = [] {
        const host::Library &l = library();
        Exports x{};
        x.id = sym<decltype(x.id)>(l, "_sl_id");
        x.supported = sym<decltype(x.supported)>(l, "supported");
        x.notify = sym<decltype(x.notify)>(l, "notify");
        x.gpxSlData = sym<decltype(x.gpxSlData)>(l, "gpxSlData");
        x.pxSlToCall = sym<decltype(x.pxSlToCall)>(l, "pxSlToCall");
        x.logLevel = sym<decltype(x.logLevel)>(l, "unlibusbhostsLogLevel");
        x.logType = sym<decltype(x.logType)>(l, "unlibusbhostsLogType");
        x.handler = sym<decltype(x.handler)>(l, "sl_usb_hosts_handler");
        x.addPxslObj = sym<decltype(x.addPxslObj)>(l, "usb_utils_addPxslObj");
        x.getLastChar = sym<decltype(x.getLastChar)>(l, "usb_hosts_getLastChar");
        x.getUSBConnections = sym<decltype(x.getUSBConnections)>(l, "usb_utils_getUSBConnections");
        x.getUSBInfo = sym<decltype(x.getUSBInfo)>(l, "usb_utils_getUSBInfo");
        x.handleConnectedDevice =
            sym<decltype(x.handleConnectedDevice)>(l, "usb_hosts_handleConnectedDevice");
        x.handleMountedDevice =
            sym<decltype(x.handleMountedDevice)>(l, "usb_hosts_handleMountedDevice");
        return x;
    }();
    return e;
}

bool loadFreshCopy(host::Library *into, std::string *why)
{
    // The process id and a running count keep the names apart, such as copy-1234-1 and then
    // copy-1234-2. The dynamic loader would hand back the instance already loaded if it were given
    // the same file again.
    static int copies = 0;
    char path[64];
    std::snprintf(path, sizeof(path), "/tmp/libusbhosts-copy-%d-%d.so", static_cast<int>(getpid()),
                  ++copies);
    {
        // These streams live in a block of their own so that their destructors flush and close the
        // copy before it is opened as a library.
        std::ifstream in(host::defaultLibraryPath(), std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        if (!in || !out) {
            *why = "cannot copy the library to /tmp";
            return false;
        }
    }
    const bool ok = into->open(path, why);
    // Removing the name does not disturb a library already mapped, and doing it whatever open
    // returned leaves no copy behind when loading fails.
    unlink(path);
    return ok;
}

std::vector<Log> logs()
{
    std::vector<Log> out;
    for (const host::LogRecord &r : host::theHost().syslog) {
        // A record without the expected prefix keeps these defaults: no function, line -1 and the
        // whole message as text.
        Log l{r.priority, "", -1, r.message};
        const std::string prefix = "libusbhosts{";
        const size_t comma = r.message.find(", ");
        const size_t close = r.message.find("}:");
        if (r.message.compare(0, prefix.size(), prefix) == 0 && comma != std::string::npos &&
            close != std::string::npos && comma < close) {
            // For "libusbhosts{notify, 42}:text" the comma is at 18 and the close at 22, so the
            // function is characters 12 to 17, the number starts at 20 and the text at 24.
            l.func = r.message.substr(prefix.size(), comma - prefix.size());
            l.line = std::atoi(r.message.substr(comma + 2, close - comma - 2).c_str());
            l.text = r.message.substr(close + 2);
        }
        out.push_back(l);
    }
    return out;
}

size_t countLog(int priority, const std::string &func, const std::string &text)
{
    size_t n = 0;
    for (const Log &l : logs()) {
        n += (l.priority == priority && l.func == func && l.text == text) ? 1 : 0;
    }
    return n;
}

bool hasLog(int priority, const std::string &func, const std::string &text)
{
    return countLog(priority, func, text) > 0;
}

std::string dumpLogs()
{
    std::ostringstream o;
    for (const host::LogRecord &r : host::theHost().syslog) {
        o << "  <" << r.priority << "> " << r.message;
        if (r.message.empty() || r.message.back() != '\n') {
            o << '\n';
        }
    }
    return o.str();
}

// The pointers lead into out.entries, so the outcome must outlive the result and stay unchanged; a
// temporary outcome would leave them dangling.
std::vector<const host::Entry *> adds(const host::Outcome &out)
{
    std::vector<const host::Entry *> v;
    for (const host::Entry &e : out.entries) {
        if (e.kind == host::Entry::kAdd) v.push_back(&e);
    }
    return v;
}

std::vector<std::string> deletes(const host::Outcome &out)
{
    std::vector<std::string> v;
    for (const host::Entry &e : out.entries) {
        if (e.kind == host::Entry::kDelete) v.push_back(e.path);
    }
    return v;
}

void LibTest::SetUp()
{
    (void)exports();
    host::resetHost();
    // Everything to the system logger, which the host captures.
    *exports().logLevel = 7;
    *exports().logType = 1;
    // Gives the host the value 71, the same level and sink as the globals above, so adopting the
    // host's settings changes nothing.
    logSettings(7, 1);
}

void LibTest::TearDown()
{
    host::releaseAll();
    if (HasFailure()) {
        std::fprintf(stderr, "captured log:\n%s", dumpLogs().c_str());
    }
}

host::Outcome LibTest::request(int32_t ops, bool apply)
{
    host::Request r(ops);
    return r.run(library(), apply);
}

host::Outcome LibTest::notify(uint32_t id,
                              const std::vector<std::pair<std::string, std::string>> &params,
                              bool apply)
{
    host::Request r(SL_OP_NOTIFY);
    r.notify(id, params);
    return r.run(library(), apply);
}

void SandboxTest::SetUp()
{
    // Loaded before the sandbox covers /tmp, where a build tree may live.
    (void)exports();
    std::string why;
    if (host::processLibrary(true, nullptr, &why) == nullptr) {
        // The skip returns from here, so the base set-up does not run, although TearDown still
        // does. A derived fixture has to check IsSkipped() before it continues.
        GTEST_SKIP() << "no private mount namespace: " << why;
    }
    // No disk stays busy from an earlier test of the same process.
    ASSERT_TRUE(host::sandbox::putBusySerials({}));
    LibTest::SetUp();
}

}  // namespace fx
