// Pairing the instances before and after a request, and their changes.
#include "diff.h"

#include "format.h"

namespace sim {

namespace {

// An instance with everything below it, or a lone object of another kind.
// The passes of the pairing, strongest first: a pass pairs the groups left
// over by the passes before it whose keys for that pass are equal.
enum Pass { kIdSerialPlace, kIdSerial, kIdPlace, kSerialPlace, kIdPort, kPasses };

// groupsOf fills one of these per unit of pairing, identify derives its keys and unit, and diffOf
// marks it once it has a counterpart.
struct Group {
    Unit unit;
    // An unused slot must stay empty, because diffOf compares keys only within the same pass and
    // skips the empty ones.
    std::string keys[kPasses];  // what pairs it with its counterpart; empty: not in that pass
    // Set for a Host or MountedDevice instance; only such a group takes in the objects below it,
    // and diffOf reports its renewal even without a changed value.
    bool instance = false;
    // The instance's own alias, held apart from params so that a renewed alias alone does not
    // count as a change.
    Value alias;
    std::vector<std::pair<std::string, std::string>> params;  // relative name, value
    bool paired = false;
};

std::string quotedCell(const std::string &value) { return "\"" + cell(value) + "\""; }

// The object's path without the instance: "Device.USB.USBHosts.Host." for
// "Device.USB.USBHosts.Host.3.".
std::string tableOf(const std::string &path)
{
    // The search starts before the trailing dot, which would otherwise be found first: in
    // "Host.3." it starts at the "3", finds the dot after "Host" and leaves "Host.".
    const size_t dot = path.rfind('.', path.size() - 2);
    return path.substr(0, dot + 1);
}

// Expects unit.path to be set already, since the last branch builds its key from it. The keys
// begin with "host", "mounted" or "object", so groups of different kinds never pair even where
// they share slot 0.
void identify(Group &group, const std::vector<host::Object> &objects, const Bus &bus)
{
    const Inventory inventory = inventoryOf(objects);
    if (!inventory.hosts.empty()) {
        const HostRow &row = inventory.hosts.front();
        const std::string id = "host id " + idOf(row);
        const std::string serial =
            row.serial && !row.serial->empty() ? " serial " + *row.serial : "";
        // Without a published bus or a node for this path the place stays empty, and the keys that
        // need a place are then left out.
        const BusNode *node = bus.published ? bus.nodeOf(row.path) : nullptr;
        const std::string place = node != nullptr ? placeOf(bus, *node) : "";
        if (node != nullptr) {
            group.unit.place = whereOf(bus, *node);
            const BusNode *hub = parentOf(bus, *node);
            // Stays empty when the parent is unknown or has no Host instance; unitsText then shows
            // the unit at the top level.
            group.unit.hub = hub != nullptr ? hub->host : "";
        }
        const std::string at = place.empty() ? "" : " at " + place;
        // The serial and place key leaves out the id, so a device that comes back with another id
        // but the same serial number at the same place still pairs.
        if (!serial.empty() && !at.empty()) {
            group.keys[kIdSerialPlace] = id + serial + at;
            group.keys[kSerialPlace] = "host" + serial + at;
        }
        if (!serial.empty()) {
            group.keys[kIdSerial] = id + serial;
        }
        if (!at.empty()) {
            group.keys[kIdPlace] = id + at;
        }
        // Set for every Host, whatever else is unknown, so each one can take part in the last
        // pass. A missing port counts as "-": two Hosts with equal ids and no port share this key
        // and pair in listing order.
        group.keys[kIdPort] = id + " port " + row.port.value_or("-");
        group.unit.what = idOf(row) + (row.name ? " " + quotedCell(*row.name) : "");
    } else if (!inventory.mounted.empty()) {
        const MountRow &row = inventory.mounted.front();
        // A disk's partitions share its serial number; the mount path tells them apart.
        group.keys[0] =
            "mounted serial " + row.serial.value_or("-") + " path " + row.mountPath.value_or("-");
        group.unit.what = quotedCell(row.mountPath.value_or("")) + " serial " +
                          quotedCell(row.serial.value_or(""));
    } else {
        // An object outside the tables has a stable path, so the path alone is its identity.
        group.keys[0] = "object " + group.unit.path;
    }
}

// Relies on the order of the objects: those below an instance must follow it directly, because
// only the last group opened is tried as their owner.
std::vector<Group> groupsOf(const std::vector<host::Object> &objects, const Bus &bus)
{
    std::vector<Group> groups;
    std::vector<std::vector<host::Object>> members;
    for (const host::Object &object : objects) {
        const bool instance = isHostInstance(object.path) || isMountedInstance(object.path);
        // A prefix test at position 0. The dot that ends an instance path keeps "Host.1." from
        // claiming "Host.10.".
        const bool below = !groups.empty() && groups.back().instance &&
                           object.path.rfind(groups.back().unit.path, 0) == 0;
        if (!below) {
            Group group;
            group.unit.path = object.path;
            group.instance = instance;
            groups.push_back(group);
            members.emplace_back();
        }
        Group &group = groups.back();
        const std::string relative = object.path.substr(group.unit.path.size());
        for (const host::Param &param : object.params) {
            // Only the Alias of the instance itself is set aside; one on an object further down
            // goes into params and is compared like other values.
            if (relative.empty() && group.instance && param.name == "Alias") {
                group.alias = param.value;
            } else {
                // Names are kept relative so that they match across renumbering: SerialNumber of
                // "Host.3.Device.1." in the group "Host.3." becomes "Device.1.SerialNumber", the
                // same as under "Host.7.".
                group.params.emplace_back(relative + param.name, param.value);
            }
        }
        members.back().push_back(object);
    }
    // Runs after the grouping is complete, since identify builds an inventory from all objects of
    // a group; members[i] holds those of groups[i].
    for (size_t i = 0; i < groups.size(); ++i) {
        identify(groups[i], members[i], bus);
    }
    return groups;
}

// A value that names the instance itself (a Device's Parent, by path or by
// alias) is renewed with it and compares as such.
std::string normalised(const Group &group, const std::string &value)
{
    // Only a value equal to the whole path matches. A Parent of "Host.3." in the group "Host.3."
    // and one of "Host.7." in its counterpart "Host.7." both give the marker and so compare equal.
    if (value == group.unit.path ||
        (group.alias && value == tableOf(group.unit.path) + *group.alias + ".")) {
        return "{this instance}";
    }
    return value;
}

// Gives a pointer into the group's params, or null when the name is absent, which keeps an absent
// parameter apart from an empty one.
const std::string *lookup(const Group &group, const std::string &name)
{
    for (const auto &param : group.params) {
        if (param.first == name) {
            return &param.second;
        }
    }
    return nullptr;
}

std::vector<ParamChange> changesOf(const Group &before, const Group &after)
{
    // The union of both sides' names, each once: first those from before in their order, then
    // those found only after.
    std::vector<std::string> names;
    for (const Group *group : {&before, &after}) {
        for (const auto &param : group->params) {
            bool known = false;
            for (const std::string &name : names) {
                known = known || name == param.first;
            }
            if (!known) {
                names.push_back(param.first);
            }
        }
    }
    std::vector<ParamChange> changes;
    for (const std::string &name : names) {
        const std::string *was = lookup(before, name);
        const std::string *now = lookup(after, name);
        // With a parameter missing on one side the pointers themselves are compared; one is null
        // and the other is not, so an appearing or vanishing parameter counts as a change.
        const bool same = was != nullptr && now != nullptr
                              ? normalised(before, *was) == normalised(after, *now)
                              : was == now;
        if (!same) {
            // The values are stored as they were read, not normalised, so the output shows the
            // real paths.
            changes.push_back({name, was != nullptr ? Value(*was) : std::nullopt,
                               now != nullptr ? Value(*now) : std::nullopt});
        }
    }
    return changes;
}

// The quotes tell a real value from a missing one: a parameter holding the text (absent) is shown
// in quotes.
std::string shownValue(const Value &value) { return value ? quotedCell(*value) : "(absent)"; }

std::string pathsOf(const Kept &kept)
{
    return kept.before.path == kept.after.path
               ? cell(kept.after.path)
               : cell(kept.before.path) + " -> " + cell(kept.after.path);
}

std::string aliasesOf(const Kept &kept)
{
    if (!kept.aliasBefore && !kept.aliasAfter) {
        return "";
    }
    return " (Alias " + shownValue(kept.aliasBefore) + " -> " + shownValue(kept.aliasAfter) + ")";
}

std::string orNull(const std::string &text)
{
    return text.empty() ? "null" : host::jsonString(text);
}

std::string unitJson(const Unit &unit)
{
    return object({member("path", host::jsonString(unit.path)),
                   member("what", host::jsonString(unit.what)), member("place", orNull(unit.place)),
                   member("hub", orNull(unit.hub))});
}

// Removed or added units, each under its hub when the hub went or came with
// it: a hub unplugged with its devices reads as one event.
void unitsText(const std::vector<Unit> &units, const char *verb, std::string &out)
{
    // An empty hub is never among the units, so a unit with no known hub starts a tree of its own.
    auto among = [&units](const std::string &path) {
        for (const Unit &unit : units) {
            if (!path.empty() && unit.path == path) {
                return true;
            }
        }
        return false;
    };
    // Depth first from the units whose hub is not among them.
    std::vector<std::pair<const Unit *, size_t>> stack;
    // Pushed in reverse because the stack hands out the last entry first; the units then print in
    // their original order. The same holds for the children below.
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
        if (!among(it->hub)) {
            stack.emplace_back(&*it, 0);
        }
    }
    while (!stack.empty()) {
        // A copy, not a reference: the entry is popped on the next line and further pushes may
        // move the stack's storage.
        const auto [unit, depth] = stack.back();
        stack.pop_back();
        // The indent grows by four blanks a level: 2 for a top unit, 6 for a device behind it, 10
        // for one behind that.
        out += std::string(2 + 4 * depth, ' ') + (depth == 0 ? verb : "behind it: ") +
               cell(unit->path) + (unit->what.empty() ? "" : "  " + unit->what) +
               (unit->place.empty() ? "" : "  (" + unit->place + ")") + "\n";
        for (auto it = units.rbegin(); it != units.rend(); ++it) {
            // The depth limit bounds the descent by the number of units, whatever the hub links
            // say.
            if (it->hub == unit->path && depth < units.size()) {
                stack.emplace_back(&*it, depth + 1);
            }
        }
    }
}

}  // namespace

Diff diffOf(const std::vector<host::Object> &before, const Bus &busBefore,
            const std::vector<host::Object> &after, const Bus &busAfter)
{
    std::vector<Group> was = groupsOf(before, busBefore);
    std::vector<Group> now = groupsOf(after, busAfter);
    Diff diff;
    // Holds pointers into was and now, so neither vector may grow or be reordered from here on.
    std::vector<std::pair<Group *, Group *>> pairs;
    // The pass is the outer loop so that a strong match anywhere goes before a weaker one. A
    // device moved to another port finds no equal key in pass 0 but pairs by id and serial number
    // in pass 1, before its old place is matched by id alone.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (Group &later : now) {
            // Without the test for an empty key, two groups that both lack this key would pair on
            // the empty string.
            if (later.paired || later.keys[pass].empty()) {
                continue;
            }
            for (Group &earlier : was) {
                // The first free group with an equal key is taken and marked, so duplicates pair
                // one to one in order: two before and three after leave one added.
                if (!earlier.paired && earlier.keys[pass] == later.keys[pass]) {
                    earlier.paired = true;
                    later.paired = true;
                    pairs.emplace_back(&earlier, &later);
                    break;
                }
            }
        }
    }
    // In the order of the data model after the request, whichever pass paired them.
    for (Group &later : now) {
        for (const auto &[earlier, paired] : pairs) {
            if (paired != &later) {
                continue;
            }
            Kept kept{earlier->unit, later.unit, earlier->alias, later.alias,
                      changesOf(*earlier, later)};
            // An instance the request left alone is no part of what it changed.
            const bool untouched = kept.before.path == kept.after.path && kept.changes.empty();
            // An instance renumbered from Host.3. to Host.7. with equal values is kept with no
            // changes and counts as unchanged; at the same path it is dropped, even if its alias
            // differs.
            if (later.instance ? !untouched : !kept.changes.empty()) {
                diff.kept.push_back(kept);
            }
        }
    }
    for (const Group &earlier : was) {
        if (!earlier.paired) {
            diff.removed.push_back(earlier.unit);
        }
    }
    for (const Group &later : now) {
        if (!later.paired) {
            diff.added.push_back(later.unit);
        }
    }
    return diff;
}

std::string diffText(const Diff &diff, bool all)
{
    size_t changed = 0;
    for (const Kept &kept : diff.kept) {
        changed += kept.changes.empty() ? 0 : 1;
    }
    std::string out = "diff: " + std::to_string(diff.removed.size()) + " removed, " +
                      std::to_string(diff.added.size()) + " added, " + std::to_string(changed) +
                      " changed, " + std::to_string(diff.kept.size() - changed) + " unchanged\n";
    unitsText(diff.removed, "removed ", out);
    unitsText(diff.added, "added   ", out);
    // Two sweeps over the same list put the changed instances before the unchanged ones; the
    // second runs only when all are asked for.
    for (const bool withChanges : {true, false}) {
        if (!withChanges && !all) {
            break;
        }
        for (const Kept &kept : diff.kept) {
            if (kept.changes.empty() == withChanges) {
                continue;
            }
            out += std::string(withChanges ? "  changed " : "  same    ") + pathsOf(kept) +
                   (kept.after.what.empty() ? "" : "  " + kept.after.what) + aliasesOf(kept) + "\n";
            // Mounted rows and other objects have no place and get no such line; a place known on
            // one side only is shown against "-".
            if (withChanges && (!kept.before.place.empty() || !kept.after.place.empty())) {
                const std::string &was = kept.before.place;
                const std::string &now = kept.after.place;
                out +=
                    "    place: " +
                    (was == now ? now
                                : (was.empty() ? "-" : was) + " -> " + (now.empty() ? "-" : now)) +
                    "\n";
            }
            for (const ParamChange &change : kept.changes) {
                out += "    " + cell(change.name) + ": " + shownValue(change.before) + " -> " +
                       shownValue(change.after) + "\n";
            }
        }
    }
    return out;
}

std::string diffJson(const Diff &diff, bool all)
{
    std::vector<std::string> removed;
    for (const Unit &unit : diff.removed) {
        removed.push_back(unitJson(unit));
    }
    std::vector<std::string> added;
    for (const Unit &unit : diff.added) {
        added.push_back(unitJson(unit));
    }
    std::vector<std::string> changed;
    std::vector<std::string> unchanged;
    for (const Kept &kept : diff.kept) {
        std::vector<std::string> params;
        for (const ParamChange &change : kept.changes) {
            params.push_back(object({member("name", host::jsonString(change.name)),
                                     member("before", jsonValue(change.before)),
                                     member("after", jsonValue(change.after))}));
        }
        if (kept.changes.empty() && !all) {
            continue;
        }
        (kept.changes.empty() ? unchanged : changed)
            .push_back(object({member("before", host::jsonString(kept.before.path)),
                               member("after", host::jsonString(kept.after.path)),
                               member("what", host::jsonString(kept.after.what)),
                               member("place_before", orNull(kept.before.place)),
                               member("place_after", orNull(kept.after.place)),
                               member("alias_before", jsonValue(kept.aliasBefore)),
                               member("alias_after", jsonValue(kept.aliasAfter)),
                               member("params", array(params))}));
    }
    // Counted from diff.kept, not from the unchanged list, which stays empty without ALL while the
    // count must still be right.
    size_t same = 0;
    for (const Kept &kept : diff.kept) {
        same += kept.changes.empty() ? 1 : 0;
    }
    std::vector<std::string> members = {
        member("action", "\"diff\""),
        member("served", "true"),
        member("counts", object({member("removed", std::to_string(diff.removed.size())),
                                 member("added", std::to_string(diff.added.size())),
                                 member("changed", std::to_string(diff.kept.size() - same)),
                                 member("unchanged", std::to_string(same))})),
        member("removed", array(removed)),
        member("added", array(added)),
        member("changed", array(changed))};
    if (all) {
        // Without ALL the member is left out altogether, so a reader can tell a list not asked for
        // from an empty one.
        members.push_back(member("unchanged", array(unchanged)));
    }
    return object(members);
}

}  // namespace sim
