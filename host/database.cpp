// The host's data model: its catalogue of objects and parameters, and the
// in-memory database of instances that the callbacks read and the response
// lists change.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host.h"
#include "path_compare.h"
#include "utf8.h"

namespace host {

using detail::commonPrefix;
using detail::isDigits;
using detail::sameBytes;
using detail::startsWith;
using detail::withDot;

namespace {

// An instance number as the data model writes it: digits, no leading zero.
bool isInstanceNumber(std::string_view text) { return isDigits(text) && text[0] != '0'; }

// "Device.USB.Host.3." -> "Device", "USB", "Host", "3": the segments of a
// path one after the other, the empty one after its trailing dot left out,
// without making strings.
class SegmentCursor {
public:
    explicit SegmentCursor(std::string_view path) : rest_(path) {}
    bool next(std::string_view &segment)
    {
        if (rest_.empty()) {
            return false;
        }
        const size_t dot = rest_.find('.');
        segment = rest_.substr(0, dot);
        rest_ = dot == std::string_view::npos ? std::string_view() : rest_.substr(dot + 1);
        return true;
    }

private:
    std::string_view rest_;
};

// Numbers compare by value (by length first: they have no leading zeros to
// speak of, and may be longer than any integer type), names as bytes, and a
// number sorts before a name at the same depth.
int compareSegment(std::string_view a, std::string_view b)
{
    const bool na = isDigits(a);
    const bool nb = isDigits(b);
    if (na && nb) {
        const std::string_view va = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view vb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (va.size() != vb.size()) {
            return va.size() < vb.size() ? -1 : 1;
        }
        return va.compare(vb);
    }
    if (na != nb) {
        return na ? -1 : 1;
    }
    return a.compare(b);
}

// Where two paths, walked segment by segment in step, part: one ends before
// the other (or both end together), or a pair of segments differs.
enum class Parting { kTogether, kFirstEnds, kSecondEnds, kDiffer };

template <typename Differ>
Parting partOf(std::string_view a, std::string_view b, std::string_view &sa, std::string_view &sb,
               Differ differ)
{
    SegmentCursor ca(a);
    SegmentCursor cb(b);
    for (;;) {
        const bool moreA = ca.next(sa);
        const bool moreB = cb.next(sb);
        if (!moreA || !moreB) {
            return moreA == moreB ? Parting::kTogether
                   : moreA        ? Parting::kSecondEnds
                                  : Parting::kFirstEnds;
        }
        if (differ(sa, sb)) {
            return Parting::kDiffer;
        }
    }
}

// Segment by segment, the way the data model orders its objects.  The bytes
// before the first difference are whole equal segments, so the comparison
// starts at the segment holding that difference; the stand-in orders paths
// for every entry it applies, and a fuzzer applies many.
bool pathLess(std::string_view a, std::string_view b)
{
    const size_t at = commonPrefix(a, b);
    if (at == a.size() && at == b.size()) {
        return false;
    }
    const size_t start = at == 0 ? 0 : a.rfind('.', at - 1) + 1;
    std::string_view sa;
    std::string_view sb;
    switch (partOf(a.substr(start), b.substr(start), sa, sb,
                   [](std::string_view x, std::string_view y) { return !sameBytes(x, y); })) {
    case Parting::kFirstEnds:
        return true;
    case Parting::kDiffer:
        return compareSegment(sa, sb) < 0;
    case Parting::kTogether:
    case Parting::kSecondEnds:
        break;
    }
    return false;
}

size_t dotsIn(std::string_view text)
{
    size_t dots = 0;
    for (const char c : text) {
        dots += c == '.' ? 1 : 0;
    }
    return dots;
}

bool patternMatches(const char *pattern, const std::string &path)
{
    std::string_view w;
    std::string_view h;
    return partOf(pattern, path, w, h, [](std::string_view want, std::string_view have) {
               return sameBytes(want, "{i}") ? !isInstanceNumber(have) : !sameBytes(want, have);
           }) == Parting::kTogether;
}

// A value between double quotes, for a terminal: quotes and backslashes
// escaped, control characters (C0, DEL, C1) and bytes that are not UTF-8
// as \xNN, one escape a byte.
void appendQuoted(std::string &out, const std::string &value)
{
    size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        const auto byte = static_cast<unsigned char>(c);
        const size_t length = usbtext::shownLength(value.data() + i, value.size() - i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (length == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            out += escaped;
        } else {
            out.append(value, i, length);
            i += length;
            continue;
        }
        ++i;
    }
}

}  // namespace

const Param *findParam(const std::vector<Param> &params, std::string_view name)
{
    for (const Param &candidate : params) {
        if (sameBytes(candidate.name, name)) {
            return &candidate;
        }
    }
    return nullptr;
}

const std::vector<CatalogueEntry> &catalogue()
{
    // The single objects' ids are the host's own choice; the library knows
    // only the instances'.
    static const std::vector<CatalogueEntry> entries = {
        {"Device.USB.", 30, {}},
        {"Device.USB.USBHosts.", 40, {}},
        {"Device.USB.USBHosts.Host.{i}.",
         41,
         {{"Alias", 42}, {"Enable", 43}, {"Name", 44}, {"USBVersion", 48}}},
        {"Device.USB.USBHosts.Host.{i}.Device.{i}.",
         51,
         {{"X_QUERNA_COM_Name", 52},
          {"X_QUERNA_COM_Type", 53},
          {"USBVersion", 54},
          {"DeviceClass", 55},
          {"DeviceSubClass", 56},
          {"DeviceProtocol", 58},
          {"ProductID", 59},
          {"VendorID", 60},
          {"Manufacturer", 61},
          {"ProductClass", 62},
          {"SerialNumber", 63},
          {"Port", 64},
          {"Rate", 66},
          {"Parent", 67},
          {"X_QUERNA_COM_IsWeb", 71}}},
        {"Device.USB.X_QUERNA_COM_MountedDevice.", 82, {}},
        {"Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.{i}.",
         83,
         {{"Enable", 84},
          {"Alias", 85},
          {"MountPath", 86},
          {"FileSystem", 87},
          {"TotalSize", 88},
          {"UsedSpace", 89},
          {"FreeSpace", 90},
          {"SerialNumber", 91},
          {"PercentageUsage", 92}}},
    };
    return entries;
}

const CatalogueEntry *catalogueFor(const std::string &path)
{
    static const std::vector<size_t> patternDots = [] {
        std::vector<size_t> dots;
        for (const CatalogueEntry &entry : catalogue()) {
            dots.push_back(dotsIn(entry.pattern));
        }
        return dots;
    }();
    // A pattern has a dot after each segment; a path may lack the last.
    const size_t dots = dotsIn(path) + (path.empty() || path.back() != '.' ? 1 : 0);
    for (size_t i = 0; i < catalogue().size(); ++i) {
        const CatalogueEntry &entry = catalogue()[i];
        if (patternDots[i] == dots && patternMatches(entry.pattern, path)) {
            return &entry;
        }
    }
    return nullptr;
}

const CatalogueEntry *catalogueForTable(const std::string &table)
{
    return catalogueFor(table + "1.");
}

bool isInstanceOf(const std::string &path, const std::string &table)
{
    return path.size() > table.size() + 1 && path.back() == '.' && startsWith(path, table) &&
           isInstanceNumber(
               std::string_view(path).substr(table.size(), path.size() - table.size() - 1));
}

Object &Database::put(const std::string &path, std::vector<Param> params, int objId)
{
    const std::string full = withDot(path);
    int16_t id = static_cast<int16_t>(objId);
    if (objId == -1) {
        const CatalogueEntry *entry = catalogueFor(full);
        id = entry != nullptr ? entry->objId : int16_t{0};
    }

    // An instance put by hand moves its table's next number past it, up to
    // the largest an unsigned instance number can be followed by.
    const size_t lastDot = full.size() > 1 ? full.rfind('.', full.size() - 2) : std::string::npos;
    const std::string_view last =
        lastDot == std::string::npos
            ? std::string_view()
            : std::string_view(full).substr(lastDot + 1, full.size() - lastDot - 2);
    const unsigned long long value = isInstanceNumber(last) && last.size() <= 10
                                         ? std::strtoull(std::string(last).c_str(), nullptr, 10)
                                         : 0;
    if (value != 0 && value < UINT32_MAX) {
        const std::string table = full.substr(0, lastDot + 1);
        const auto number = static_cast<unsigned>(value);
        auto slot = std::find_if(next_.begin(), next_.end(),
                                 [&](const auto &p) { return sameBytes(p.first, table); });
        if (slot == next_.end()) {
            next_.emplace_back(table, number + 1);
        } else if (slot->second <= number) {
            slot->second = number + 1;
        }
    }

    auto at =
        std::lower_bound(objects_.begin(), objects_.end(), full,
                         [](const Object &o, const std::string &p) { return pathLess(o.path, p); });
    if (at != objects_.end() && sameBytes(at->path, full)) {
        at->objId = id;
        at->params = std::move(params);
        return *at;
    }
    at = objects_.insert(at, Object{full, id, std::move(params)});
    return *at;
}

Object &Database::addInstance(const std::string &table, std::vector<Param> params)
{
    const std::string full = withDot(table);
    unsigned number = 1;
    for (const auto &slot : next_) {
        if (sameBytes(slot.first, full)) {
            number = slot.second;
        }
    }
    return put(full + std::to_string(number) + ".", std::move(params));
}

void Database::remove(const std::string &path)
{
    const std::string full = withDot(path);
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [&](const Object &o) { return startsWith(o.path, full); }),
                   objects_.end());
    // The tables below the instance go with it; its own table keeps counting.
    next_.erase(std::remove_if(next_.begin(), next_.end(),
                               [&](const auto &slot) { return startsWith(slot.first, full); }),
                next_.end());
}

Object *Database::find(const std::string &path)
{
    const std::string full = withDot(path);
    // Paths that differ only in a number's leading zeros sort as equals.
    for (auto at = std::lower_bound(
             objects_.begin(), objects_.end(), full,
             [](const Object &o, const std::string &p) { return pathLess(o.path, p); });
         at != objects_.end() && !pathLess(full, at->path); ++at) {
        if (sameBytes(at->path, full)) {
            return &*at;
        }
    }
    return nullptr;
}

std::vector<const Object *> Database::below(const std::string &path) const
{
    const std::string full = withDot(path);
    std::vector<const Object *> found;
    for (const Object &object : objects_) {
        if (startsWith(object.path, full)) {
            found.push_back(&object);
        }
    }
    return found;
}

std::set<std::string> Database::instancesOf(const std::string &table) const
{
    std::set<std::string> paths;
    for (const Object &object : objects_) {
        if (isInstanceOf(object.path, table)) {
            paths.insert(object.path);
        }
    }
    return paths;
}

std::string Database::resolveAlias(const std::string &path) const
{
    std::string resolved;
    resolved.reserve(path.size() + 1);
    SegmentCursor cursor(path);
    std::string_view part;
    for (bool first = true; cursor.next(part); first = false) {
        if (!first && !part.empty() && !isDigits(part)) {
            // An alias may also be written in brackets, "Host.[name].".
            std::string_view alias = part;
            if (alias.size() > 2 && alias.front() == '[' && alias.back() == ']') {
                alias = alias.substr(1, alias.size() - 2);
            }
            // The instances right below the part resolved so far: in path
            // order they open its subtree (numbers sort before names), so
            // the search ends at the first name.
            auto at = std::lower_bound(
                objects_.begin(), objects_.end(), resolved,
                [](const Object &o, const std::string &p) { return pathLess(o.path, p); });
            for (; at != objects_.end() && startsWith(at->path, resolved); ++at) {
                const std::string_view rest = std::string_view(at->path).substr(resolved.size());
                if (rest.empty()) {
                    continue;  // the table's own object
                }
                const std::string_view number = rest.substr(0, rest.find('.'));
                if (!isDigits(number)) {
                    break;
                }
                if (number.size() + 1 != rest.size()) {
                    continue;  // below an instance
                }
                const Param *own = at->param("Alias");
                if (own != nullptr && sameBytes(own->value, alias)) {
                    part = number;
                    break;
                }
            }
        }
        resolved += part;
        resolved += '.';
    }
    if (!path.empty() && path.back() != '.' && !resolved.empty()) {
        resolved.pop_back();
    }
    return resolved;
}

std::string Database::show() const
{
    std::string out;
    for (const Object &object : objects_) {
        for (const Param &param : object.params) {
            out += object.path;
            out += param.name;
            out += " = \"";
            appendQuoted(out, param.value);
            out += "\"\n";
        }
    }
    return out;
}

void Database::clear()
{
    objects_.clear();
    next_.clear();
}

}  // namespace host
