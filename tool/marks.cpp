// Comparing each published value of a Host with the device block it was
// published from.
#include "marks.h"

#include <algorithm>

#include "format.h"
#include "host.h"
#include "wrap.h"

namespace sim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A string the library copies from an S: line: Name (Product=) or
// SerialNumber.
void compareString(const std::string &path, const char *parameter, const Value &published,
                   const Value &listed, std::vector<Mark> &marks)
{
    if (!published || !listed) {
        return;
    }
    const std::string &value = *published;
    const std::string &listing = *listed;
    if (value != listing) {
        const bool cut =
            value.size() < listing.size() && listing.compare(0, value.size(), value) == 0;
        marks.push_back({path + parameter, parameter,
                         cut ? "cut at " + std::to_string(value.size()) + " of " +
                                   std::to_string(listing.size()) + " characters"
                             : "not the listing's",
                         listing, true});
        return;
    }
    if (!value.empty() && (isBlank(value.front()) || isBlank(value.back()))) {
        marks.push_back({path + parameter, parameter, "blanks at its start or end, as published",
                         listing, true});
    }
}

// The Rate a negotiated speed stands for.
const char *rateOfSpeed(const std::string &speed)
{
    static const struct {
        const char *speed;
        const char *rate;
    } kRates[] = {{"1.5", "Low"},    {"12", "Full"},     {"480", "High"},
                  {"5000", "Super"}, {"10000", "Super"}, {"20000", "Super"}};
    for (const auto &entry : kRates) {
        if (speed == entry.speed) {
            return entry.rate;
        }
    }
    return nullptr;
}

std::vector<std::string> namesOf(const std::string &type)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= type.size()) {
        const size_t slash = std::min(type.find('/', at), type.size());
        names.push_back(type.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

void compareType(const std::string &path, const Value &published, const ListedDevice &device,
                 std::vector<Mark> &marks)
{
    if (!published) {
        return;
    }
    auto mark = [&](const std::string &why) {
        marks.push_back({path + "X_QUERNA_COM_Type", "X_QUERNA_COM_Type", why, driversOf(device)});
    };
    // An interface no driver is bound to is what an engineer looks for, and
    // the published Type leaves it out.
    const bool unbound =
        std::find(device.drivers.begin(), device.drivers.end(), "(none)") != device.drivers.end();
    const char kUnbound[] = "leaves out the interfaces no driver is bound to";
    // "USB" and "Printer" stand for usb-storage and usblp alone.
    if (published->empty() || *published == "USB" || *published == "Printer") {
        if (unbound) {
            mark(kUnbound);
        }
        return;
    }
    const std::vector<std::string> names = namesOf(*published);
    std::string missing;
    for (const std::string &driver : device.drivers) {
        if (driver != "(none)" && std::find(names.begin(), names.end(), driver) == names.end()) {
            missing += (missing.empty() ? "" : ", ") + driver;
        }
    }
    // A Type cut at its width lacks the last drivers, and may end in "/".
    if (!missing.empty()) {
        mark("lacks " + missing + " (cut at " + std::to_string(published->size()) +
             " characters?)");
    } else if (std::find(names.begin(), names.end(), std::string()) != names.end()) {
        mark("empty entries (interfaces without a driver, of another configuration?)");
    } else if (unbound) {
        mark(kUnbound);
    }
}

}  // namespace

std::vector<Mark> marksOf(const HostRow &row)
{
    std::vector<Mark> marks;
    if (!row.kernel) {
        return marks;
    }
    const ListedDevice &device = *row.kernel;
    compareString(row.path, "Name", row.name, device.name, marks);
    if (row.device.empty()) {
        return marks;
    }
    compareString(row.device, "SerialNumber", row.serial, device.serial, marks);
    if (row.rate && device.speed) {
        const char *rate = rateOfSpeed(*device.speed);
        if (rate != nullptr && *row.rate != rate) {
            marks.push_back(
                {row.device + "Rate", "Rate",
                 "follows D: Ver=" + cell(device.version.value_or("?")) + ", not the speed",
                 speedOf(device)});
        }
    }
    compareType(row.device, row.type, device, marks);
    return marks;
}

std::string markText(const Mark &mark)
{
    return mark.parameter + ": " + mark.why + "; the listing's: " +
           (mark.quoted ? "\"" + cell(mark.listing) + "\"" : cell(mark.listing));
}

std::string markLines(const std::string &lead, const Mark &mark, size_t width)
{
    const std::string whole = lead + markText(mark);
    const std::string head = lead + mark.parameter + ": " + mark.why;
    const std::string listing = "the listing's: ";
    // Cut in the listing's value when the reason and a few characters of
    // the value fit: show and JSON give the value whole.
    constexpr size_t kLeast = 8;
    if (widthOf(whole) <= width || widthOf(head + "; " + listing) + kLeast <= width) {
        return fitted(whole, width) + "\n";
    }
    // Else the reason whole, wrapped at blanks, and the value below it.
    const std::string out = wrapped(head, width);
    const std::string value =
        mark.quoted ? "\"" + cell(mark.listing) + "\"" : cell(mark.listing);
    return out + fitted("    " + listing + value, width) + "\n";
}

std::string markJson(const Mark &mark)
{
    return object({member("path", host::jsonString(mark.path)),
                   member("parameter", host::jsonString(mark.parameter)),
                   member("why", host::jsonString(mark.why)),
                   member("listing", host::jsonString(mark.listing))});
}

}  // namespace sim
