// Shared set-up: the real libusbhosts.so loaded the way the daemon loads it,
// inside a private mount namespace, with the stand-in host reset per test.
#ifndef USBHOSTS_TESTS_FIXTURE_H
#define USBHOSTS_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "host.h"

namespace fx {

// The two tables the library publishes.
inline constexpr char kHostTable[] = "Device.USB.USBHosts.Host.";
inline constexpr char kMountedTable[] = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.";

// A file of tests/data/ by its path below it ("usb/gateway.txt"): kernel
// listings in usb/, status reports in storage/.  Aborts for a name that is
// not there.
std::string data(const char *name);

// The library's exported names, looked up once, with the types the public
// header gives them: a signature that drifts from it breaks the build.
struct Exports {
    decltype(&::_sl_id) id;
    std::decay_t<decltype(::supported)> supported;
    std::decay_t<decltype(::notify)> notify;
    decltype(&::gpxSlData) gpxSlData;
    decltype(&::pxSlToCall) pxSlToCall;
    decltype(&::unlibusbhostsLogLevel) logLevel;
    decltype(&::unlibusbhostsLogType) logType;
    decltype(&::sl_usb_hosts_handler) handler;
    decltype(&::usb_utils_addPxslObj) addPxslObj;
    decltype(&::usb_hosts_getLastChar) getLastChar;
    decltype(&::usb_utils_getUSBConnections) getUSBConnections;
    decltype(&::usb_utils_getUSBInfo) getUSBInfo;
    decltype(&::usb_hosts_handleConnectedDevice) handleConnectedDevice;
    decltype(&::usb_hosts_handleMountedDevice) handleMountedDevice;
};

// The process's one library (host::processLibrary), opened outside the
// sandbox, and its exported names.
const host::Library &library();
const Exports &exports();
// A second, independent instance of the library (a copy of the .so), with
// globals as they are right after loading.
bool loadFreshCopy(host::Library *into, std::string *why);

// A log record split into its parts: "libusbhosts{func, line}:text".
struct Log {
    int priority;
    std::string func;
    int line;
    std::string text;
};
std::vector<Log> logs();
// How many captured records match priority, function and text exactly.
size_t countLog(int priority, const std::string &func, const std::string &text);
bool hasLog(int priority, const std::string &func, const std::string &text);
// Every captured record, one per line, for failure messages.
std::string dumpLogs();

// The bytes of the heap blocks live in this process, counted as the test
// program's own malloc and free hand them out (heap_count.cpp); 0 under a
// sanitizer or valgrind, whose allocator is its own.
size_t heapInUse();

// The add entries of an outcome, in order.
std::vector<const host::Entry *> adds(const host::Outcome &out);
// The paths of an outcome's delete entries, in order.
std::vector<std::string> deletes(const host::Outcome &out);

class LibTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Log level and sinks adopted by the next request (level * 10 + mask).
    void logSettings(unsigned level, unsigned mask)
    {
        host::theHost().logSettings = level * 10 + mask;
    }
    host::Outcome request(int32_t ops, bool apply = true);
    host::Outcome notify(uint32_t id,
                         const std::vector<std::pair<std::string, std::string>> &params,
                         bool apply = true);
};

// Tests that need the fixed paths filled (listing, status script).
class SandboxTest : public LibTest {
protected:
    void SetUp() override;
};

}  // namespace fx

#endif
