// Host and MountedDevice instances as rows, and the summary of them.
#include "inventory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "format.h"
#include "marks.h"
#include "wrap.h"

namespace sim {

namespace {

constexpr char kHostPattern[] = "Device.USB.USBHosts.Host.{i}.";
constexpr char kDevicePattern[] = "Device.USB.USBHosts.Host.{i}.Device.{i}.";
constexpr char kMountedPattern[] = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.{i}.";

// Looks the path up in the catalogue and compares the entry's pattern by content, so a path
// without an entry is simply no match. Because the whole pattern must be equal, a Host's Device
// sub-object does not pass as a Host.
bool hasPattern(const std::string &path, const char *pattern)
{
    const host::CatalogueEntry *entry = host::catalogueFor(path);
    return entry != nullptr && std::string(entry->pattern) == pattern;
}

// Ties a parameter name to the row member that receives it, so that one fill() serves both row
// types; another column copied from the same object needs only a table entry and a member.
template <typename Row>
struct Field {
    const char *param;
    Value Row::*value;
};

// Where the columns come from: the Device sub-object's parameters for a Host
// (its Name is the Host's own), the instance's for a MountedDevice.
constexpr Field<HostRow> kDeviceFields[] = {
    {"VendorID", &HostRow::vendor},
    {"ProductID", &HostRow::product},
    {"Port", &HostRow::port},
    {"Rate", &HostRow::rate},
    {"X_QUERNA_COM_Type", &HostRow::type},
    {"SerialNumber", &HostRow::serial},
};
constexpr Field<MountRow> kMountedFields[] = {
    {"MountPath", &MountRow::mountPath}, {"FileSystem", &MountRow::fileSystem},
    {"UsedSpace", &MountRow::used},      {"TotalSize", &MountRow::total},
    {"PercentageUsage", &MountRow::use}, {"SerialNumber", &MountRow::serial},
};

// Keeps two cases apart: a parameter the object lacks gives an absent value, one that holds an
// empty string gives a present, empty value. shown() prints them differently.
Value valueOf(const host::Object &object, const char *name)
{
    const host::Param *param = object.param(name);
    return param != nullptr ? Value(param->value) : std::nullopt;
}

// The array size is deduced from the table. Every member the table names is overwritten, with
// absent when the object lacks the parameter; the others, such as a Host's name, keep what they
// had.
template <typename Row, size_t kCount>
void fill(Row &row, const host::Object &object, const Field<Row> (&fields)[kCount])
{
    for (const Field<Row> &field : fields) {
        row.*field.value = valueOf(object, field.param);
    }
}

// The instance number: the last segment of an instance path.
std::string instanceOf(const std::string &path)
{
    // The search starts at the last character before the closing dot, so it finds the dot in front
    // of the number: in "Device.USB.USBHosts.Host.3." (27 characters) it finds index 24, and one
    // character from index 25 gives "3". The path must end in a dot and have at least two
    // characters.
    const size_t dot = path.rfind('.', path.size() - 2);
    return path.substr(dot + 1, path.size() - dot - 2);
}

std::string percent(const Value &value)
{
    // The sign is added only to a value with text; absent and empty values keep their plain marks
    // instead of turning into "-%".
    return value && !value->empty() ? cell(*value) + "%" : shown(value);
}

std::string twoDigits(long value)
{
    // Room for the longest 64-bit long: 20 characters with its sign, and the terminator. The
    // format pads to two digits but never cuts, so 1 gives "01" and 100 stays "100".
    char text[24];
    std::snprintf(text, sizeof(text), "%02ld", value);
    return text;
}

// An absent id becomes JSON null rather than the "----" of the text table; one that is no 16-bit
// number stays a string, starting with "?".
std::string jsonId(const Value &decimal)
{
    return decimal ? host::jsonString(hexId(decimal)) : "null";
}

// The summary's column of each parameter a mark can name.
constexpr std::pair<const char *, size_t> kMarkedColumns[] = {
    {"Rate", 6}, {"X_QUERNA_COM_Type", 7}, {"Name", 8}, {"SerialNumber", 9}};

}  // namespace

std::string shown(const Value &value)
{
    if (!value) {
        return "-";
    }
    return value->empty() ? "\"\"" : cell(*value);
}

bool isHostInstance(const std::string &path) { return hasPattern(path, kHostPattern); }
bool isMountedInstance(const std::string &path) { return hasPattern(path, kMountedPattern); }

// Builds the rows in one pass over the objects. It sets only what the objects hold: kernel, place,
// the host index of a mount and the unreported list keep their defaults here.
Inventory inventoryOf(const std::vector<host::Object> &objects)
{
    Inventory inventory;
    // True once the current Host has taken a Device. Without it a second Device under the same
    // Host would overwrite the first one's values; each new Host resets it. The prefix test beside
    // it compares with the Host's path including its closing dot, so "Host.1." does not claim a
    // Device of "Host.10.".
    bool deviceSeen = false;
    for (const host::Object &object : objects) {
        if (isHostInstance(object.path)) {
            HostRow row;
            row.path = object.path;
            row.instance = instanceOf(object.path);
            row.name = valueOf(object, "Name");
            inventory.hosts.push_back(row);
            deviceSeen = false;
        } else if (hasPattern(object.path, kDevicePattern) && !inventory.hosts.empty() &&
                   !deviceSeen && object.path.rfind(inventory.hosts.back().path, 0) == 0) {
            // Objects come in path order: a Host's Device follows the Host.
            fill(inventory.hosts.back(), object, kDeviceFields);
            inventory.hosts.back().device = object.path;
            deviceSeen = true;
        } else if (isMountedInstance(object.path)) {
            MountRow row;
            row.path = object.path;
            row.instance = instanceOf(object.path);
            fill(row, object, kMountedFields);
            inventory.mounted.push_back(row);
        }
    }
    return inventory;
}

std::string hexId(const Value &decimal)
{
    if (!decimal) {
        return "----";
    }
    const std::string &text = *decimal;
    // Five digits are enough for 65535, and the length limit keeps strtoul far from overflow. The
    // range test is still needed: "70000" passes here, exceeds 0xffff and comes out as "?70000".
    if (!text.empty() && text.size() <= 5 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
        if (number <= 0xffff) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "%04lx", number);
            return hex;
        }
    }
    return "?" + cell(text);
}

std::string idOf(const HostRow &row) { return hexId(row.vendor) + ":" + hexId(row.product); }

std::string typeOf(const Value &type)
{
    if (!type || type->empty()) {
        return shown(type);
    }
    std::vector<std::string> names;
    size_t at = 0;
    // The bound is inclusive so that the last name is taken too. For "option/option/qmi_wwan" (22
    // characters) the slashes are at 6 and 13, then min() turns "not found" into 22; the next
    // start is 23 and the loop ends. A closing slash gives an empty name, which is dropped.
    while (at <= type->size()) {
        const size_t slash = std::min(type->find('/', at), type->size());
        const std::string name = type->substr(at, slash - at);
        // Searching the list, rather than sorting it, keeps the names in the order of their first
        // appearance.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        at = slash + 1;
    }
    std::string joined;
    for (const std::string &name : names) {
        joined += (joined.empty() ? "" : "/") + name;
    }
    return cell(joined);
}

std::string summaryText(const Inventory &inventory, size_t width)
{
    std::string out = "summary: " + std::to_string(inventory.hosts.size()) + " Host, " +
                      std::to_string(inventory.mounted.size()) + " MountedDevice\n";
    if (!inventory.hosts.empty()) {
        std::vector<std::vector<std::string>> rows = {
            {"Host", "ID", "Bus", "Dev", "Port", "Speed", "Rate", "Type", "Name", "Serial"}};
        std::vector<std::string> marked;
        for (const HostRow &row : inventory.hosts) {
            // Empty when no listed device is attached to the row; the four kernel columns below
            // then each show "-", while the published columns are filled as usual.
            const std::optional<ListedDevice> &kernel = row.kernel;
            auto number = [](const std::optional<long> &value) {
                return value ? std::to_string(*value) : std::string("-");
            };
            // The order must match the heading row, and also the zero-based column numbers in
            // kMarkedColumns and in the Fit below: 6 is Rate, 7 Type, 8 Name, 9 Serial. A column
            // inserted before these shifts all of them.
            std::vector<std::string> cells = {
                cell(row.instance),
                idOf(row),
                kernel && kernel->bus ? twoDigits(*kernel->bus) : "-",
                kernel ? number(kernel->device) : "-",
                kernel && kernel->portText ? cell(*kernel->portText) : "-",
                kernel ? cell(speedOf(*kernel)) : "-",
                shown(row.rate),
                typeOf(row.type),
                shown(row.name),
                shown(row.serial)};
            // A value that is not the listing's carries a "*" and a line
            // below the table.
            for (const Mark &mark : marksOf(row)) {
                // A mark whose parameter has no column here puts no star in the row, but its lines
                // are still added below the table.
                for (const auto &[parameter, column] : kMarkedColumns) {
                    if (mark.parameter == parameter) {
                        cells[column] += "*";
                    }
                }
                marked.push_back(markLines("  Host " + cell(row.instance) + " ", mark, width));
            }
            // Copies the cells, so the stars must be in place by now.
            rows.push_back(cells);
        }
        // Type, Name and Serial give way, so that a line fits the width:
        // Type first (tree shows the drivers whole), then Name, and Serial
        // last, since it is what an engineer copies.
        out += table(rows, Fit{width, {{7, 12}, {8, 16}, {7, 8}, {8, 10}, {9, 16}, {9, 10}}});
        out += "(Bus, Dev, Port, Speed: the kernel's listing, T: lines;\n"
               " Rate, Type: published, Rate from D: Ver=)\n";
        if (!marked.empty()) {
            out += "* published otherwise than the listing has it:\n";
            // In the width like the rest: show and JSON give the listing's
            // value whole.
            for (const std::string &lines : marked) {
                out += lines;
            }
        }
    }
    if (!inventory.mounted.empty()) {
        std::vector<std::vector<std::string>> rows = {
            {"Mounted", "Host", "Path", "File system", "Used/Total", "Use", "Serial"}};
        std::vector<long> placed;  // the Host rows of the disks, each once
        for (const MountRow &row : inventory.mounted) {
            // The sign is tested before the cast, since -1 cast to size_t would be a huge index.
            const HostRow *host =
                row.host >= 0 ? &inventory.hosts[static_cast<size_t>(row.host)] : nullptr;
            rows.push_back({cell(row.instance), host != nullptr ? cell(host->instance) : "-",
                            shown(row.mountPath), shown(row.fileSystem),
                            shown(row.used) + "/" + shown(row.total), percent(row.use),
                            shown(row.serial)});
            // Two mounts of one disk share a Host row, so its place is printed once, in the order
            // in which the mounts first name it.
            if (host != nullptr && std::find(placed.begin(), placed.end(), row.host) == placed.end()) {
                placed.push_back(row.host);
            }
        }
        // The mount path gives way; the serial number stays whole, since it is
        // what disable N has the script unmount by.
        out += table(rows, Fit{width, {{2, 16}}});
        if (!placed.empty()) {
            out += "(Host: the disk's USB device, by its serial number)\n";
            for (const long index : placed) {
                const HostRow &host = inventory.hosts[static_cast<size_t>(index)];
                out += wrapped("  Host " + cell(host.instance) + ": " +
                                   (host.place.empty() ? std::string("place not known") : host.place),
                               width);
            }
        }
    }
    if (!inventory.unreported.empty()) {
        out += "USB disks of the listing that the report leaves out:\n";
        for (const Unreported &disk : inventory.unreported) {
            // This index has no "none" value, unlike a mount's: it must always name an existing
            // Host row.
            const HostRow &host = inventory.hosts[disk.host];
            out += wrapped("  Host " + cell(host.instance) +
                               (host.place.empty() ? std::string() : " (" + host.place + ")") +
                               ": " + disk.reason,
                           width);
        }
    }
    return out;
}

std::string summaryJson(const Inventory &inventory)
{
    auto numberJson = [](const std::optional<long> &value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    std::vector<std::string> hosts;
    for (const HostRow &row : inventory.hosts) {
        std::string kernel = "null";
        if (row.kernel) {
            const ListedDevice &device = *row.kernel;
            // Bus and port are numbers here, so a bus the table shows as "01" is written as 1, and
            // a missing number is null.
            kernel = object(
                {member("bus", numberJson(device.bus)), member("device", numberJson(device.device)),
                 member("level", numberJson(device.level)),
                 member("parent", numberJson(device.parent)),
                 member("port", numberJson(device.port)), member("speed", jsonValue(device.speed)),
                 member("class", host::jsonString(classOf(device))),
                 member("drivers", host::jsonStrings(device.drivers))});
        }
        std::vector<std::string> marks;
        for (const Mark &mark : marksOf(row)) {
            marks.push_back(markJson(mark));
        }
        // member() takes its value as finished JSON, so text has to be quoted first. The instance
        // goes in bare, as a number, which relies on the path's last segment being one. The type
        // is the published text, not typeOf()'s: repeated drivers stay repeated.
        hosts.push_back(object(
            {member("instance", row.instance), member("path", host::jsonString(row.path)),
             member("vendor_id", jsonId(row.vendor)), member("product_id", jsonId(row.product)),
             member("rate", jsonValue(row.rate)), member("type", jsonValue(row.type)),
             member("name", jsonValue(row.name)), member("serial", jsonValue(row.serial)),
             member("kernel", kernel), member("marks", array(marks))}));
    }
    // Shared by the mounts and the unreported disks. It takes a signed index so that a mount's -1
    // can become null; the unreported disks' unsigned index is cast for it.
    auto hostJson = [&inventory](long index) {
        if (index < 0) {
            return std::string("null");
        }
        const HostRow &row = inventory.hosts[static_cast<size_t>(index)];
        return object({member("instance", row.instance), member("path", host::jsonString(row.path)),
                       member("place", row.place.empty() ? "null" : host::jsonString(row.place))});
    };
    std::vector<std::string> mounted;
    for (const MountRow &row : inventory.mounted) {
        mounted.push_back(
            object({member("instance", row.instance), member("path", host::jsonString(row.path)),
                    member("host", hostJson(row.host)),
                    member("mount_path", jsonValue(row.mountPath)),
                    member("file_system", jsonValue(row.fileSystem)),
                    member("used", jsonValue(row.used)), member("total", jsonValue(row.total)),
                    member("use", jsonValue(row.use)), member("serial", jsonValue(row.serial))}));
    }
    std::vector<std::string> unreported;
    for (const Unreported &disk : inventory.unreported) {
        unreported.push_back(object({member("host", hostJson(static_cast<long>(disk.host))),
                                     member("reason", host::jsonString(disk.reason))}));
    }
    // The three lists are members even when they are empty, whereas the text summary leaves out a
    // section with no rows.
    return object({member("action", "\"summary\""), member("hosts", array(hosts)),
                   member("mounted", array(mounted)), member("unreported", array(unreported))});
}

}  // namespace sim
