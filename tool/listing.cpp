// Reading the device blocks of a USB device listing: the blocks cut and
// their D:, P: and S: values read by the library's own reader; the T:, C:
// and I: lines, which the library never reads, for the device's place on
// the bus and the drivers of its active configuration.
#include "listing.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "inventory/usb_block.h"

namespace sim {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// The word after KEY on a line ("Spd=" gives "480"), blanks after the "="
// skipped, as the kernel pads its numbers; absent without the key.
Value wordAfter(const std::string &line, const char *key)
{
    size_t at = line.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += std::strlen(key);
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    size_t end = at;
    while (end < line.size() && !isBlank(line[end])) {
        ++end;
    }
    return line.substr(at, end - at);
}

// The rest of the line after KEY: an S: string, a driver name.
Value restAfter(const std::string &line, const char *key)
{
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string rest = line.substr(at + std::strlen(key));
    while (!rest.empty() && rest.back() == '\r') {
        rest.pop_back();
    }
    return rest;
}

std::optional<long> decimal(const Value &word)
{
    if (!word || word->empty() || word->size() > 9 ||
        word->find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::strtol(word->c_str(), nullptr, 10);
}

// Two hexadecimal digits of a Cls= value (the class name in parentheses
// follows them).
Value classCodeOf(const Value &word)
{
    if (!word || word->size() < 2 || !std::isxdigit(static_cast<unsigned char>((*word)[0])) ||
        !std::isxdigit(static_cast<unsigned char>((*word)[1]))) {
        return std::nullopt;
    }
    return word->substr(0, 2);
}

void addOnce(std::vector<std::string> &names, const std::string &name)
{
    for (const std::string &known : names) {
        if (known == name) {
            return;
        }
    }
    names.push_back(name);
}

// The lines of one block.
std::vector<std::string> linesOf(const std::string &block)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= block.size()) {
        const size_t end = block.find('\n', at);
        lines.push_back(block.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return lines;
}

struct Interface {
    std::string driver;
    Value classCode;
    std::optional<long> number;
};

ListedDevice deviceOf(const std::string &block)
{
    ListedDevice device;
    // An I: line counts when it is the current setting (I:*) of the active
    // configuration (C:*).  A block without C: lines (a hand-made listing)
    // counts its I:* lines; one without any I:* line (the usb-devices
    // script marks none) counts every I: line.
    std::vector<Interface> active;
    std::vector<Interface> marked;
    std::vector<Interface> all;
    bool inActive = false;
    bool configurations = false;
    // The first T: line of a block counts, as the library takes the first
    // of each key in the block.
    bool topology = false;
    for (const std::string &line : linesOf(block)) {
        if (startsWith(line, "T:") && !topology) {
            topology = true;
            device.bus = decimal(wordAfter(line, "Bus="));
            device.level = decimal(wordAfter(line, "Lev="));
            device.parent = decimal(wordAfter(line, "Prnt="));
            device.portText = wordAfter(line, "Port=");
            device.port = decimal(device.portText);
            device.device = decimal(wordAfter(line, "Dev#="));
            device.speed = wordAfter(line, "Spd=");
            device.ports = decimal(wordAfter(line, "MxCh="));
        } else if (startsWith(line, "C:")) {
            configurations = true;
            inActive = startsWith(line, "C:*");
        } else if (startsWith(line, "I:")) {
            Interface interface {
                restAfter(line, "Driver=").value_or(""), classCodeOf(wordAfter(line, "Cls=")),
                    decimal(wordAfter(line, "If#="))
            };
            while (!interface.driver.empty() && isBlank(interface.driver.back())) {
                interface.driver.pop_back();
            }
            all.push_back(interface);
            if (startsWith(line, "I:*")) {
                marked.push_back(interface);
                if (inActive || !configurations) {
                    active.push_back(interface);
                }
            }
        }
    }
    const std::vector<Interface> &counted = !marked.empty() ? active : all;
    for (const Interface &interface : counted) {
        device.hasInterfaces = true;
        // An interface no driver took is what an engineer looks for: it
        // stays in the list, as "(none)".
        addOnce(device.drivers, interface.driver.empty() ? "(none)" : interface.driver);
        if (interface.classCode) {
            addOnce(device.interfaceClasses, *interface.classCode);
        }
        bool listed = false;
        for (const ListedInterface &known : device.interfaces) {
            listed = listed || (known.number && known.number == interface.number);
        }
        if (!listed) {
            device.interfaces.push_back({interface.number, interface.classCode,
                                         interface.driver.empty() ? "(none)" : interface.driver});
        }
    }
    return device;
}

Value viewOf(const char *text) { return text != nullptr ? Value(text) : std::nullopt; }

// What the library reads of a block: the D:, P: and S: values it publishes,
// by its own key search.
void readAsTheLibrary(char *block, ListedDevice &device)
{
    UsbDeviceInfo info;
    std::memset(&info, 0, sizeof(info));
    usb_utils_parseUSBBlock(block, &info);
    device.version = viewOf(info.pcVer);
    device.classCode = classCodeOf(viewOf(info.pcCls));
    device.vendor = viewOf(info.pcVendor);
    device.product = viewOf(info.pcProdID);
    device.name = viewOf(info.pcProduct);
    device.serial = viewOf(info.pcSerialNumber);
    device.manufacturer = viewOf(info.pcManufacturer);
}

}  // namespace

std::vector<ListedDevice> devicesOf(const std::string &listing)
{
    // Cut by the library's own code, on a copy it may cut in place: the
    // text up to its first NUL byte, as the library reads it.
    std::vector<char> text(listing.begin(), listing.end());
    text.push_back('\0');
    std::vector<ListedDevice> devices;
    char *cursor = text.data();
    for (char *block; (block = usb_utils_nextUSBBlock(&cursor)) != nullptr;) {
        if (usb_reader_isBlankBlock(block)) {
            continue;
        }
        ListedDevice device = deviceOf(block);
        readAsTheLibrary(block, device);
        devices.push_back(std::move(device));
    }
    return devices;
}

std::string className(const std::string &code)
{
    // The class codes of the USB device class list, named as lsusb -t
    // writes them, so that a tree reads like the customer's own; codes it
    // has no name for keep the class list's short one.
    static const struct {
        const char *code;
        const char *name;
    } kNames[] = {
        {"01", "Audio"},
        {"02", "Communications"},
        {"03", "Human Interface Device"},
        {"05", "Physical Interface Device"},
        {"06", "Imaging"},
        {"07", "Printer"},
        {"08", "Mass Storage"},
        {"09", "Hub"},
        {"0a", "CDC Data"},
        {"0b", "Chip/SmartCard"},
        {"0d", "Content Security"},
        {"0e", "Video"},
        {"0f", "Healthcare"},
        {"10", "Audio/Video"},
        {"11", "Billboard"},
        {"12", "Type-C Bridge"},
        {"dc", "Diagnostic"},
        {"e0", "Wireless"},
        {"ef", "Miscellaneous Device"},
        {"fe", "Application Specific Interface"},
        {"ff", "Vendor Specific Class"},
    };
    std::string lower = code;
    for (char &c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto &entry : kNames) {
        if (lower == entry.code) {
            return entry.name;
        }
    }
    return "class " + code;
}

std::string classOf(const ListedDevice &device)
{
    // 00: each interface has its class; ef with interface associations (a
    // camera with a microphone): the interfaces tell what the device is.
    const bool perInterface =
        device.classCode && (*device.classCode == "00" ||
                             (*device.classCode == "ef" && !device.interfaceClasses.empty()));
    if (device.classCode && !perInterface) {
        return className(*device.classCode);
    }
    std::string joined;
    for (const std::string &code : device.interfaceClasses) {
        joined += (joined.empty() ? "" : "/") + className(code);
    }
    return joined.empty() ? "-" : joined;
}

std::string speedOf(const ListedDevice &device)
{
    if (!device.speed || device.speed->empty()) {
        return "-";
    }
    return *device.speed + "M";
}

std::string driversOf(const ListedDevice &device)
{
    if (!device.hasInterfaces) {
        return "-";
    }
    std::string joined;
    for (const std::string &driver : device.drivers) {
        joined += (joined.empty() ? "" : "/") + driver;
    }
    return joined;
}

std::string controllerDriverOf(const ListedDevice &device)
{
    if (!device.manufacturer) {
        return "-";
    }
    std::string text = *device.manufacturer;
    while (!text.empty() && isBlank(text.back())) {
        text.pop_back();
    }
    const size_t blank = text.find_last_of(" \t");
    const std::string last = blank == std::string::npos ? text : text.substr(blank + 1);
    return last.empty() ? "-" : last;
}

}  // namespace sim
