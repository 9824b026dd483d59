// Fuzz target: the kernel's USB device listing.  Each input is put at the
// listing's fixed path and a USB add/remove notification is served on the
// database the input describes after the listing (fuzz::kDbMarker); every
// Host instance held is deleted, and the Host table published must match
// the blocks of the listing, cut by the library's own block cut, and be
// accepted by the host whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "inventory/input_limits.h"
#include "inventory/usb_block.h"

namespace {

using fuzz::fail;
using host::Entry;
using host::Outcome;
using host::Param;

constexpr char kHostTable[] = "Device.USB.USBHosts.Host.";
constexpr char kAliasPrefix[] = "CPE-USB-Hosts-";
constexpr long kAliasMax = 1000225;
// The longest text a Device carries of a device string or of its drivers.
constexpr size_t kTextMax = kUsbTextSize - 1;
constexpr size_t kTypeMax = kUsbDriverJoinSize - 1;

// The device blocks of the listing, as the library's pass cuts them: none
// for an empty listing or one over the reader's cap (read as a failure,
// nothing published), blank blocks left out.  The listing's text ends at its
// first NUL byte, as it does in the reader's buffer.
std::vector<std::string> devicesOf(const std::string &listing)
{
    std::vector<std::string> devices;
    if (listing.empty() || listing.size() > kUsbDevicesMaxSize) {
        return devices;
    }
    std::string text(listing.c_str());
    char *cursor = &text[0];
    while (const char *block = usb_utils_nextUSBBlock(&cursor)) {
        if (!usb_reader_isBlankBlock(block)) {
            devices.emplace_back(block);
        }
    }
    return devices;
}

bool isDecimalBelow(const std::string &text, unsigned long limit)
{
    // Accepts one spelling per number: "0" passes, while "007" and the empty string do not. With a
    // limit of 65536, "65535" is the last text accepted.
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1)) {
        return false;
    }
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value < limit;
}

// Each entry index the host refused, with the reason.
std::vector<std::pair<size_t, std::string>> refusedEntries(const Outcome &out)
{
    std::vector<std::pair<size_t, std::string>> refused;
    for (const std::string &r : out.refused) {
        const size_t at = r.find("(entry ");
        // The 7 skips the length of "(entry ", so "(entry 3)" gives 3. Entries count from 1, which
        // leaves 0 free to mean that the refusal names no entry.
        const size_t index =
            at == std::string::npos ? 0 : std::strtoul(r.c_str() + at + 7, nullptr, 10);
        refused.emplace_back(index, r);
    }
    return refused;
}

void checkRefusals(const Outcome &out)
{
    // Entry numbers (1-based, as the host reports them) of refused Host adds.
    std::set<size_t> refusedHosts;
    // The refused Hosts are gathered in a pass of their own, before any refusal is judged. The
    // range test comes first because the index was parsed from text and is used to reach into the
    // entries.
    for (const auto &r : refusedEntries(out)) {
        if (r.first >= 1 && r.first <= out.entries.size() &&
            out.entries[r.first - 1].path == kHostTable) {
            refusedHosts.insert(r.first);
        }
    }
    for (const auto &r : refusedEntries(out)) {
        // A Device sub-object addressed through the alias of a Host entry
        // that the host refused cannot be resolved: that refusal follows
        // from the Host's own, which is reported on its own.
        const bool followsHost = r.first >= 2 && r.first <= out.entries.size() &&
                                 out.entries[r.first - 1].path != kHostTable &&
                                 refusedHosts.count(r.first - 1) != 0;
        if (!followsHost) {
            fail("the host refused part of the response: " + r.second, out);
        }
    }
}

bool contains(const std::string &block, const Param *p)
{
    // An empty value is found in any block, so this proves where text came from but not that there
    // is any. The parameter must not be null.
    return block.find(p->value) != std::string::npos;
}

void checkDevice(const Outcome &out, const std::string &block, const Entry &hostEntry,
                 const Entry *device)
{
    const std::vector<Param> &hp = hostEntry.params;
    if (hp.size() < 2 || hp[0].name != "Alias" || hp[1].name != "Enable" || hp[1].value != "1") {
        fail("a Host entry starts with Alias, then Enable 1", out);
    }
    const std::string &alias = hp[0].value;
    if (!fuzz::isNumbered(alias, kAliasPrefix, kAliasMax)) {
        fail("alias " + alias + " is not " + kAliasPrefix + "0.." + std::to_string(kAliasMax), out);
    }
    const Param *name = hostEntry.param("Name");
    const Param *version = hostEntry.param("USBVersion");
    // Published text is the listing's own: a piece of this very block.
    if (name != nullptr && (name->value.size() > kTextMax || !contains(block, name))) {
        fail("Name is a piece of its block, at most " + std::to_string(kTextMax) + " characters",
             out);
    }
    if (version != nullptr && (version->value.size() > 3 || !contains(block, version))) {
        fail("USBVersion is a piece of its block, at most 3 characters", out);
    }

    const bool wantDevice = block.size() >= 2 && block.find("Ver=") != std::string::npos;
    if (wantDevice != (device != nullptr)) {
        fail(std::string("a block ") + (wantDevice ? "with" : "without") + " a version " +
                 (wantDevice ? "lacks" : "has") + " its Device sub-object",
             out);
    }
    if (device == nullptr) {
        return;
    }
    if (device->path != std::string(kHostTable) + alias + ".Device.") {
        fail("the Device sub-object is addressed through its Host's alias", out);
    }
    const Param *parent = device->param("Parent");
    if (parent == nullptr || parent->value != std::string(kHostTable) + alias + ".") {
        fail("Parent names the Host entry through its alias", out);
    }
    static const char *const kPieces[] = {
        "USBVersion", "DeviceClass",  "DeviceSubClass", "DeviceProtocol",
        "Port",       "Manufacturer", "SerialNumber",   "X_QUERNA_COM_Name"};
    for (const char *piece : kPieces) {
        const Param *p = device->param(piece);
        if (p != nullptr && !contains(block, p)) {
            fail(std::string(piece) + " is a piece of its block", out);
        }
    }
    const Param *devVersion = device->param("USBVersion");
    if ((version == nullptr) != (devVersion == nullptr) ||
        (version != nullptr && version->value != devVersion->value)) {
        fail("Host and Device carry the same USBVersion", out);
    }
    const Param *devName = device->param("X_QUERNA_COM_Name");
    if ((name == nullptr) != (devName == nullptr) ||
        (name != nullptr && name->value != devName->value)) {
        fail("Host Name and Device X_QUERNA_COM_Name agree", out);
    }
    const Param *maker = device->param("Manufacturer");
    const Param *productClass = device->param("ProductClass");
    if ((maker == nullptr) != (productClass == nullptr) ||
        (maker != nullptr && maker->value != productClass->value) ||
        (maker != nullptr && maker->value.size() > kTextMax)) {
        fail("Manufacturer (at most " + std::to_string(kTextMax) +
                 " characters) is published again as ProductClass",
             out);
    }
    const Param *serial = device->param("SerialNumber");
    if (serial != nullptr && serial->value.size() > kTextMax) {
        fail("SerialNumber is at most " + std::to_string(kTextMax) + " characters", out);
    }
    const Param *type = device->param("X_QUERNA_COM_Type");
    if (type == nullptr || type->value.size() > kTypeMax) {
        fail("every Device has an X_QUERNA_COM_Type of at most " + std::to_string(kTypeMax) +
                 " characters",
             out);
    }
    if (block.find("Driver=") == std::string::npos && !type->value.empty()) {
        fail("a block naming no driver has an empty X_QUERNA_COM_Type", out);
    }
    const Param *isWeb = device->param("X_QUERNA_COM_IsWeb");
    if ((isWeb == nullptr) != (type->value == "hub") || (isWeb != nullptr && isWeb->value != "1")) {
        fail("X_QUERNA_COM_IsWeb is 1 exactly for what is not a hub", out);
    }
    const Param *rate = device->param("Rate");
    if (rate == nullptr) {
        fail("every Device has a Rate", out);
    }
    static const char *const kRates[][2] = {{"1.", "Full"}, {"2.", "High"}, {"3.", "Super"}};
    bool rateKnown = rate->value.empty();
    for (const auto &r : kRates) {
        rateKnown = rateKnown || rate->value == r[1];
        if (devVersion != nullptr && devVersion->value.compare(0, 2, r[0]) == 0 &&
            rate->value != r[1]) {
            fail("version " + devVersion->value + " has Rate " + r[1], out);
        }
    }
    if (!rateKnown) {
        fail("Rate is empty, Full, High or Super", out);
    }
    const Param *port = device->param("Port");
    if (port != nullptr) {
        const long number = std::strtol(port->value.c_str(), nullptr, 10);
        if (number < 0 || number > 255) {
            fail("a published Port is below 256", out);
        }
    }
    for (const char *id : {"ProductID", "VendorID"}) {
        const Param *p = device->param(id);
        if (p != nullptr && !isDecimalBelow(p->value, 65536)) {
            fail(std::string(id) + " is a decimal number below 65536", out);
        }
    }
}

void checkListing(const std::string &listing, const std::vector<std::string> &read,
                  const Outcome &out)
{
    fuzz::checkCommon(out);
    checkRefusals(out);
    if (!host::theHost().spawned.empty()) {
        fail("a USB pass runs no command", out);
    }
    const std::vector<std::string> devices = devicesOf(listing);
    // A delete entry per Host instance held, then per block its Host entry,
    // followed by its Device sub-object when it has one.
    std::set<std::string> aliases;
    size_t at = fuzz::checkDeletes(out, read);
    for (size_t d = 0; d < devices.size(); ++d) {
        if (at >= out.entries.size() || out.entries[at].kind != Entry::kAdd ||
            out.entries[at].path != kHostTable) {
            fail("block " + std::to_string(d + 1) + " of " + std::to_string(devices.size()) +
                     " has no Host entry",
                 out);
        }
        const Entry &hostEntry = out.entries[at++];
        const Entry *device = nullptr;
        if (at < out.entries.size() && out.entries[at].path != kHostTable) {
            device = &out.entries[at++];
            if (device->kind != Entry::kAdd) {
                fail("a Host entry is followed by an add entry only", out);
            }
        }
        checkDevice(out, devices[d], hostEntry, device);
        if (!aliases.insert(hostEntry.params[0].value).second) {
            fail("alias " + hostEntry.params[0].value + " given twice in one pass", out);
        }
    }
    if (at != out.entries.size()) {
        fail(std::to_string(devices.size()) + " blocks, but more entries than theirs", out);
    }
    size_t held = 0;
    for (const host::Object *o : host::theHost().db.below(kHostTable)) {
        held += o->objId == 41 ? 1 : 0;
    }
    if (held != devices.size() && out.refused.empty()) {
        fail("the Host table holds " + std::to_string(held) + " instances for " +
                 std::to_string(devices.size()) + " blocks",
             out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::pair<std::string, std::string> input = fuzz::splitDb(data, size);
    if (!host::sandbox::putUsbDevices(input.first)) {
        std::fprintf(stderr, "fuzz: cannot write the listing\n");
        std::abort();
    }
    fuzz::resetHost(input.second, false);
    const std::vector<std::string> read = fuzz::instancesRead("Device.USB.USBHosts.", 41);
    const Outcome out = fuzz::notify(SL_NOTIFY_USB_ADD_REMOVE);
    checkListing(input.first, read, out);
    return 0;
}
