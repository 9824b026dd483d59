// Pairing the instances before and after a request, and their changes.
#include "diff.h"

#include "format.h"

namespace sim {

namespace {

// An instance with everything below it, or a lone object of another kind.
struct Group {
    Unit unit;
    std::string key;  // what pairs it with its counterpart
    bool instance = false;
    Value alias;
    std::vector<std::pair<std::string, std::string>> params;  // relative name, value
    bool paired = false;
};

std::string quotedCell(const std::string &value) { return "\"" + cell(value) + "\""; }

// The object's path without the instance: "Device.USB.USBHosts.Host." for
// "Device.USB.USBHosts.Host.3.".
std::string tableOf(const std::string &path)
{
    const size_t dot = path.rfind('.', path.size() - 2);
    return path.substr(0, dot + 1);
}

void identify(Group &group, const std::vector<host::Object> &objects)
{
    const Inventory inventory = inventoryOf(objects);
    if (!inventory.hosts.empty()) {
        const HostRow &row = inventory.hosts.front();
        group.key = row.serial && !row.serial->empty()
                        ? "host serial " + *row.serial
                        : "host id " + idOf(row) + " port " + row.port.value_or("-");
        group.unit.what = idOf(row) + (row.name ? " " + quotedCell(*row.name) : "");
    } else if (!inventory.mounted.empty()) {
        const MountRow &row = inventory.mounted.front();
        // A disk's partitions share its serial number; the mount path tells them apart.
        group.key =
            "mounted serial " + row.serial.value_or("-") + " path " + row.mountPath.value_or("-");
        group.unit.what = quotedCell(row.mountPath.value_or("")) + " serial " +
                          quotedCell(row.serial.value_or(""));
    } else {
        group.key = "object " + group.unit.path;
    }
}

std::vector<Group> groupsOf(const std::vector<host::Object> &objects)
{
    std::vector<Group> groups;
    std::vector<std::vector<host::Object>> members;
    for (const host::Object &object : objects) {
        const bool instance = isHostInstance(object.path) || isMountedInstance(object.path);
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
            if (relative.empty() && group.instance && param.name == "Alias") {
                group.alias = param.value;
            } else {
                group.params.emplace_back(relative + param.name, param.value);
            }
        }
        members.back().push_back(object);
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        identify(groups[i], members[i]);
    }
    return groups;
}

// A value that names the instance itself (a Device's Parent, by path or by
// alias) is renewed with it and compares as such.
std::string normalised(const Group &group, const std::string &value)
{
    if (value == group.unit.path ||
        (group.alias && value == tableOf(group.unit.path) + *group.alias + ".")) {
        return "{this instance}";
    }
    return value;
}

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
        const bool same = was != nullptr && now != nullptr
                              ? normalised(before, *was) == normalised(after, *now)
                              : was == now;
        if (!same) {
            changes.push_back({name, was != nullptr ? Value(*was) : std::nullopt,
                               now != nullptr ? Value(*now) : std::nullopt});
        }
    }
    return changes;
}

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

std::string unitJson(const Unit &unit)
{
    return object(
        {member("path", host::jsonString(unit.path)), member("what", host::jsonString(unit.what))});
}

}  // namespace

Diff diffOf(const std::vector<host::Object> &before, const std::vector<host::Object> &after)
{
    std::vector<Group> was = groupsOf(before);
    std::vector<Group> now = groupsOf(after);
    Diff diff;
    for (Group &later : now) {
        for (Group &earlier : was) {
            if (earlier.paired || earlier.key != later.key) {
                continue;
            }
            earlier.paired = true;
            later.paired = true;
            Kept kept{earlier.unit, later.unit, earlier.alias, later.alias,
                      changesOf(earlier, later)};
            // An instance the request left alone is no part of what it changed.
            const bool untouched = kept.before.path == kept.after.path && kept.changes.empty();
            if (later.instance ? !untouched : !kept.changes.empty()) {
                diff.kept.push_back(kept);
            }
            break;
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

std::string diffText(const Diff &diff)
{
    size_t changed = 0;
    for (const Kept &kept : diff.kept) {
        changed += kept.changes.empty() ? 0 : 1;
    }
    std::string out = "diff: " + std::to_string(diff.removed.size()) + " removed, " +
                      std::to_string(diff.added.size()) + " added, " + std::to_string(changed) +
                      " changed, " + std::to_string(diff.kept.size() - changed) + " unchanged\n";
    for (const Unit &unit : diff.removed) {
        out += "  removed " + cell(unit.path) + (unit.what.empty() ? "" : "  " + unit.what) + "\n";
    }
    for (const Unit &unit : diff.added) {
        out += "  added   " + cell(unit.path) + (unit.what.empty() ? "" : "  " + unit.what) + "\n";
    }
    for (const bool withChanges : {true, false}) {
        for (const Kept &kept : diff.kept) {
            if (kept.changes.empty() == withChanges) {
                continue;
            }
            out += std::string(withChanges ? "  changed " : "  same    ") + pathsOf(kept) +
                   (kept.after.what.empty() ? "" : "  " + kept.after.what) + aliasesOf(kept) + "\n";
            for (const ParamChange &change : kept.changes) {
                out += "    " + cell(change.name) + ": " + shownValue(change.before) + " -> " +
                       shownValue(change.after) + "\n";
            }
        }
    }
    return out;
}

std::string diffJson(const Diff &diff)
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
        (kept.changes.empty() ? unchanged : changed)
            .push_back(object({member("before", host::jsonString(kept.before.path)),
                               member("after", host::jsonString(kept.after.path)),
                               member("what", host::jsonString(kept.after.what)),
                               member("alias_before", jsonValue(kept.aliasBefore)),
                               member("alias_after", jsonValue(kept.aliasAfter)),
                               member("params", array(params))}));
    }
    return object({member("action", "\"diff\""), member("served", "true"),
                   member("removed", array(removed)), member("added", array(added)),
                   member("changed", array(changed)), member("unchanged", array(unchanged))});
}

}  // namespace sim
