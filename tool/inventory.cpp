// Host and MountedDevice instances as rows, and the summary of them.
#include "inventory.h"

#include <cstdio>
#include <cstdlib>

#include "format.h"

namespace sim {

namespace {

constexpr char kHostPattern[] = "Device.USB.USBHosts.Host.{i}.";
constexpr char kDevicePattern[] = "Device.USB.USBHosts.Host.{i}.Device.{i}.";
constexpr char kMountedPattern[] = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.{i}.";

bool hasPattern(const std::string &path, const char *pattern)
{
    const host::CatalogueEntry *entry = host::catalogueFor(path);
    return entry != nullptr && std::string(entry->pattern) == pattern;
}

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

Value valueOf(const host::Object &object, const char *name)
{
    const host::Param *param = object.param(name);
    return param != nullptr ? Value(param->value) : std::nullopt;
}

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
    const size_t dot = path.rfind('.', path.size() - 2);
    return path.substr(dot + 1, path.size() - dot - 2);
}

std::string shown(const Value &value)
{
    if (!value) {
        return "-";
    }
    return value->empty() ? "\"\"" : cell(*value);
}

std::string percent(const Value &value)
{
    return value && !value->empty() ? cell(*value) + "%" : shown(value);
}

std::string jsonId(const Value &decimal)
{
    return decimal ? host::jsonString(hexId(decimal)) : "null";
}

}  // namespace

bool isHostInstance(const std::string &path) { return hasPattern(path, kHostPattern); }
bool isMountedInstance(const std::string &path) { return hasPattern(path, kMountedPattern); }

Inventory inventoryOf(const std::vector<host::Object> &objects)
{
    Inventory inventory;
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

std::string summaryText(const Inventory &inventory)
{
    std::string out = "summary: " + std::to_string(inventory.hosts.size()) + " Host, " +
                      std::to_string(inventory.mounted.size()) + " MountedDevice\n";
    if (!inventory.hosts.empty()) {
        std::vector<std::vector<std::string>> rows = {
            {"", "#", "ID", "Rate", "Type", "Name", "Serial"}};
        for (const HostRow &row : inventory.hosts) {
            rows.push_back({"Host", cell(row.instance), idOf(row), shown(row.rate), shown(row.type),
                            shown(row.name), shown(row.serial)});
        }
        out += table(rows);
    }
    if (!inventory.mounted.empty()) {
        std::vector<std::vector<std::string>> rows = {
            {"", "#", "Mount path", "File system", "Used/Total", "Use", "Serial"}};
        for (const MountRow &row : inventory.mounted) {
            rows.push_back({"Mount", cell(row.instance), shown(row.mountPath),
                            shown(row.fileSystem), shown(row.used) + "/" + shown(row.total),
                            percent(row.use), shown(row.serial)});
        }
        out += table(rows);
    }
    return out;
}

std::string summaryJson(const Inventory &inventory)
{
    std::vector<std::string> hosts;
    for (const HostRow &row : inventory.hosts) {
        hosts.push_back(object(
            {member("instance", row.instance), member("path", host::jsonString(row.path)),
             member("vendor_id", jsonId(row.vendor)), member("product_id", jsonId(row.product)),
             member("rate", jsonValue(row.rate)), member("type", jsonValue(row.type)),
             member("name", jsonValue(row.name)), member("serial", jsonValue(row.serial))}));
    }
    std::vector<std::string> mounted;
    for (const MountRow &row : inventory.mounted) {
        mounted.push_back(
            object({member("instance", row.instance), member("path", host::jsonString(row.path)),
                    member("mount_path", jsonValue(row.mountPath)),
                    member("file_system", jsonValue(row.fileSystem)),
                    member("used", jsonValue(row.used)), member("total", jsonValue(row.total)),
                    member("use", jsonValue(row.use)), member("serial", jsonValue(row.serial))}));
    }
    return object({member("action", "\"summary\""), member("hosts", array(hosts)),
                   member("mounted", array(mounted))});
}

}  // namespace sim
