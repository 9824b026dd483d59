// Fuzz target: the storage status report.  Each input becomes the report
// that the stand-in status script hands out on "status"; a mount/unmount
// notification is served on the database the input describes after the
// report (fuzz::kDbMarker).  Every instance held is deleted, and every
// MountedDevice entry published must be made of the report's own words and
// be accepted by the host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "harness.h"

namespace {

using fuzz::fail;
using host::Entry;
using host::Outcome;
using host::Param;

constexpr char kTable[] = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.";
constexpr char kAliasPrefix[] = "CPE-USB-X_QUERNA_COM_MountedDevice-";
constexpr long kAliasMax = 1000225;

bool hasSpace(const std::string &text)
{
    for (const char c : text) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            return true;
        }
    }
    return false;
}

// A word of the report as read into a field of the given width: one piece
// of the report without white space.  A word that starts with a NUL byte
// reads as empty text.
void checkWord(const Outcome &out, const std::string &report, const Param &p, size_t width)
{
    const bool mayBeEmpty = report.find('\0') != std::string::npos;
    if ((p.value.empty() && !mayBeEmpty) || p.value.size() > width || hasSpace(p.value) ||
        report.find(p.value) == std::string::npos) {
        fail(p.name + " is one word of the report, of at most " + std::to_string(width) +
                 " characters",
             out);
    }
}

void checkEntry(const Outcome &out, const std::string &report, const Entry &e)
{
    static const struct {
        const char *name;
        size_t width;  // 0: not a word of the report
    } kOrder[] = {{"Alias", 0},       {"Enable", 0},           {"MountPath", 100},
                  {"FileSystem", 20}, {"TotalSize", 20},       {"UsedSpace", 20},
                  {"FreeSpace", 20},  {"PercentageUsage", 20}, {"SerialNumber", 64}};
    size_t at = 0;
    for (const auto &want : kOrder) {
        if (at < e.params.size() && e.params[at].name == want.name) {
            if (want.width != 0) {
                checkWord(out, report, e.params[at], want.width);
            }
            ++at;
        } else if (std::strcmp(want.name, "PercentageUsage") != 0) {
            fail(std::string("a MountedDevice entry carries ") + want.name + " in its place", out);
        }
    }
    if (at != e.params.size()) {
        fail("a MountedDevice entry carries nothing but its nine parameters", out);
    }
    if (!fuzz::isNumbered(e.params[0].value, kAliasPrefix, kAliasMax)) {
        fail("alias " + e.params[0].value + " is not " + kAliasPrefix + "0.." +
                 std::to_string(kAliasMax),
             out);
    }
    if (e.params[1].value != "1") {
        fail("Enable is 1", out);
    }
    const Param *percent = e.param("PercentageUsage");
    if (percent != nullptr) {
        const long value = std::strtol(percent->value.c_str(), nullptr, 10);
        if (value < 0 || value > 100 ||
            (percent->value.size() > 1 && percent->value.find('%', 1) != std::string::npos)) {
            fail("PercentageUsage is trimmed of its per-cent sign and lies from 0 to 100", out);
        }
    }
}

void checkReport(const std::string &report, const std::vector<std::string> &read,
                 const Outcome &out)
{
    fuzz::checkCommon(out);
    for (const std::string &r : out.refused) {
        fail("the host refused part of the response: " + r, out);
    }
    const std::vector<std::string> &spawned = host::theHost().spawned;
    if (spawned.size() != 1 || spawned[0] != std::string(host::sandbox::kScriptPath) + " status") {
        fail("a mount notification runs the status command once, and nothing else", out);
    }
    if (!host::sandbox::umountArgs().empty()) {
        fail("a mount notification unmounts nothing", out);
    }
    std::set<std::string> aliases;
    for (size_t at = fuzz::checkDeletes(out, read); at < out.entries.size(); ++at) {
        const Entry &e = out.entries[at];
        if (e.kind != Entry::kAdd || e.path != kTable) {
            fail("after the deletes only MountedDevice add entries are queued", out);
        }
        checkEntry(out, report, e);
        if (!aliases.insert(e.params[0].value).second) {
            fail("alias " + e.params[0].value + " given twice in one pass", out);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::pair<std::string, std::string> input = fuzz::splitDb(data, size);
    const std::string &report = input.first;
    if (!host::sandbox::putStorageState(report)) {
        std::fprintf(stderr, "fuzz: cannot install the status script\n");
        std::abort();
    }
    fuzz::resetHost(input.second, false);
    const std::vector<std::string> read =
        fuzz::instancesRead("Device.USB.X_QUERNA_COM_MountedDevice.", 83);
    const Outcome out = fuzz::notify(SL_NOTIFY_USB_MOUNT_UNMOUNT);
    checkReport(report, read, out);
    return 0;
}
