// Pairing the report's disks with the Host rows, by serial number.
#include "disks.h"

#include <algorithm>
#include <cstdio>

#include "format.h"
#include "inventory/input_limits.h"

namespace sim {

namespace {

// As many bytes as the library reads of a serial number in the report, and
// the script writes at most.
constexpr size_t kSerialMax = kReportSerialWidth;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A device the listing shows as a disk: an interface of the storage class,
// or bound to a storage driver.
bool isDisk(const ListedDevice &device)
{
    for (const ListedInterface &interface : device.interfaces) {
        if (interface.classCode && *interface.classCode == "08") {
            return true;
        }
    }
    for (const std::string &driver : device.drivers) {
        if (driver == "usb-storage" || driver == "uas") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string reportSerial(const std::string &serial)
{
    size_t start = 0;
    size_t end = serial.size();
    while (start < end && isSpace(serial[start])) {
        ++start;
    }
    while (end > start && isSpace(serial[end - 1])) {
        --end;
    }
    std::string word;
    for (size_t i = start; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(serial[i]);
        if (c == '%' || isSpace(static_cast<char>(c)) || c < 0x20 || c == 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            word += escaped;
        } else {
            word += static_cast<char>(c);
        }
    }
    return word;
}

void pairDisks(Inventory &inventory)
{
    std::vector<bool> named(inventory.hosts.size(), false);
    for (MountRow &row : inventory.mounted) {
        if (!row.serial || row.serial->empty()) {
            continue;
        }
        // A disk of the listing first: two root hubs share a controller's
        // address as their serial number.
        for (int pass = 0; pass < 2 && row.host < 0; ++pass) {
            for (size_t i = 0; i < inventory.hosts.size(); ++i) {
                const HostRow &host = inventory.hosts[i];
                const bool disk = host.kernel && isDisk(*host.kernel);
                if ((pass == 0) == disk && host.serial && !host.serial->empty() &&
                    reportSerial(*host.serial) == *row.serial) {
                    row.host = static_cast<long>(i);
                    named[i] = true;
                    break;
                }
            }
        }
    }
    if (!inventory.reportRead) {
        return;
    }
    for (size_t i = 0; i < inventory.hosts.size(); ++i) {
        const HostRow &host = inventory.hosts[i];
        if (named[i] || !host.kernel || !isDisk(*host.kernel)) {
            continue;
        }
        // The listing's own serial number: the published one may be cut.
        const Value &serial = host.kernel->serial ? host.kernel->serial : host.serial;
        std::string why;
        if (!serial || reportSerial(*serial).empty()) {
            why = "no serial number: the script names such a disk by its block device (\"%sdb\"), "
                  "which the listing does not give";
        } else if (reportSerial(*serial).size() > kSerialMax) {
            why = "its serial number is " + std::to_string(reportSerial(*serial).size()) +
                  " bytes as the script writes it, over the " + std::to_string(kSerialMax) +
                  " the library reads: the script leaves the disk out";
        } else {
            why = "no reason the listing tells (not mounted, or the report older than the "
                  "listing?)";
        }
        inventory.unreported.push_back({i, why});
    }
}

}  // namespace sim
