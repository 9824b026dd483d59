// Serving the actions: requests through the library's handler, and the
// views of the data model (show, summary, diff), as text or JSON lines.
#include "session.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "diff.h"
#include "disks.h"
#include "format.h"
#include "inputs.h"
#include "inventory.h"
#include "marks.h"
#include "paste.h"
#include "tree.h"

namespace sim {

namespace {

// Both std::string's constructor and a plain %s need a non-null pointer, so info() passes the
// library's strings through here first.
const char *orNull(const char *text) { return text != nullptr ? text : "(null)"; }

// The path ends in a dot, as the object paths it is compared with do: 3 gives
// "...MountedDevice.3.".
std::string mountedInstance(long number)
{
    return "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice." + std::to_string(number) + ".";
}

// The objects a show prefix selects: those at or below it, and a lone
// parameter when the prefix names one ("...Host.1.Name").
std::vector<host::Object> selected(const std::vector<host::Object> &objects,
                                   const std::string &prefix)
{
    if (prefix.empty()) {
        return objects;
    }
    // The closing dot keeps numbers apart: "Host.1" becomes "Host.1.", which "Host.10." does not
    // start with.
    const std::string below = prefix.back() == '.' ? prefix : prefix + ".";
    std::vector<host::Object> chosen;
    for (const host::Object &object : objects) {
        if (object.path.rfind(below, 0) == 0) {
            chosen.push_back(object);
            continue;
        }
        // Reached only for objects that are not below the prefix. The path already ends in a dot,
        // so path and name join to the full parameter name; the object is then chosen as a copy
        // holding that one parameter.
        for (const host::Param &param : object.params) {
            if (object.path + param.name == prefix) {
                chosen.push_back(host::Object{object.path, object.objId, {param}});
            }
        }
    }
    return chosen;
}

std::string entryCounts(const std::vector<host::Entry> &entries)
{
    std::vector<std::string> members;
    // A kind that does not occur still gets its member, with 0, so readers of the JSON find the
    // same four members for each request.
    for (const host::Entry::Kind kind :
         {host::Entry::kRequest, host::Entry::kDelete, host::Entry::kAdd, host::Entry::kOther}) {
        long count = 0;
        for (const host::Entry &entry : entries) {
            count += entry.kind == kind ? 1 : 0;
        }
        members.push_back(member(host::kindName(kind), std::to_string(count)));
    }
    return object(members);
}

// While the library serves a request in JSON mode, its console sink, which
// writes to standard output, goes to standard error instead: standard output
// holds JSON lines only.
class ConsoleAside {
public:
    // A saved_ of -1 means there is nothing to put back; the destructor then leaves standard
    // output alone.
    explicit ConsoleAside(bool aside) : saved_(-1)
    {
        if (!aside) {
            return;
        }
        // Text already buffered belongs to the real standard output; without this flush it would
        // come out on standard error after the switch.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        // When the switch fails, the copy is closed here and saved_ reset, as the destructor would
        // otherwise restore from a descriptor no longer held.
        if (saved_ >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }
    ~ConsoleAside()
    {
        if (saved_ < 0) {
            return;
        }
        // What the library left in the buffer must leave while descriptor 1 still points at
        // standard error; flushed after the dup2 below, it would land among the JSON lines.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    ConsoleAside(const ConsoleAside &) = delete;
    ConsoleAside &operator=(const ConsoleAside &) = delete;

private:
    int saved_;
};

}  // namespace

std::string Session::listingInPlace()
{
    std::string text;
    std::string why;
    // No listing at all is a machine without USB debugging, which the
    // library reads as no devices; anything else there that is refused is
    // worth a word.
    struct stat status;
    // lstat does not follow links, so a dangling link counts as something in place and goes on to
    // readBounded instead of passing silently for an absent listing.
    if (lstat(host::sandbox::kUsbDevicesPath, &status) != 0) {
        return text;
    }
    if (!readBounded(host::sandbox::kUsbDevicesPath, kListingMaxSize, &text, &why)) {
        warn({host::sandbox::kUsbDevicesPath, why + ": not read"});
    }
    return text;
}

void Session::warn(const Warning &warning)
{
    // Standard output goes first, so that the warning follows the output before it when both
    // streams end in the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "usbhosts-sim: warning: %s%s%s\n", warning.about.c_str(),
                 warning.about.empty() ? "" : ": ", warning.text.c_str());
    if (format_ == Format::kJson) {
        std::printf(
            "%s\n",
            object(
                {member("warning", host::jsonString(warning.text)),
                 member("about", warning.about.empty() ? "null" : host::jsonString(warning.about))})
                .c_str());
        std::fflush(stdout);
    }
    ++warnings_;
}

void Session::serve(const Step &action)
{
    // The views read the data model and leave before_ and busBefore_ as they are; the default
    // branch hands the remaining verbs to request(), which replaces both. A diff may therefore
    // come after other views and still describe the last request.
    switch (action.verb) {
    case Verb::kInfo:
        info();
        break;
    case Verb::kShow:
        show(action.argument);
        break;
    case Verb::kSummary:
        summary();
        break;
    case Verb::kTree:
    case Verb::kInterfaces:
        tree(action.verb == Verb::kInterfaces);
        break;
    case Verb::kDiff:
        diff();
        break;
    default:
        request(action);
        break;
    }
    // Each action's output is out before the next one starts, which keeps it in order with what
    // goes to standard error.
    std::fflush(stdout);
}

void Session::info() const
{
    // The counts come from the library; a broken record must not make the
    // simulator read far beyond it.
    constexpr uint32_t kShownMax = 256;
    const SlId *id = lib_.id();
    std::vector<std::string> supported;
    // Three conditions bound the loop: a null array is skipped whatever its count says, and a
    // count above kShownMax stops at 256 entries. The text output below still prints the count as
    // the library gave it.
    for (uint32_t i = 0; id->ppcSupported != nullptr && i < id->unSupportedCount && i < kShownMax;
         ++i) {
        supported.emplace_back(orNull(id->ppcSupported[i]));
    }
    std::vector<std::string> depends;
    for (uint32_t i = 0; id->ppcDepends != nullptr && i < id->unDependsCount && i < kShownMax;
         ++i) {
        depends.emplace_back(orNull(id->ppcDepends[i]));
    }
    std::vector<std::string> notify;
    for (uint32_t i = 0; id->punNotify != nullptr && i < id->unNotifyCount && i < kShownMax; ++i) {
        notify.push_back(std::to_string(id->punNotify[i]));
    }
    if (format_ == Format::kJson) {
        std::printf("%s\n", object({member("action", "\"info\""),
                                    member("name", host::jsonString(orNull(id->pcName))),
                                    member("supported", host::jsonStrings(supported)),
                                    member("depends", host::jsonStrings(depends)),
                                    member("notify", array(notify))})
                                .c_str());
        return;
    }
    std::printf("info: %s\n", orNull(id->pcName));
    std::printf("  supported (%" PRIu32 "):\n", id->unSupportedCount);
    for (const std::string &path : supported) {
        std::printf("    %s\n", path.c_str());
    }
    std::printf("  depends (%" PRIu32 "):", id->unDependsCount);
    for (const std::string &name : depends) {
        std::printf(" %s", name.c_str());
    }
    std::printf("%s\n", id->unDependsCount == 0 ? " none" : "");
    std::printf("  notify (%" PRIu32 "):", id->unNotifyCount);
    for (size_t i = 0; i < notify.size(); ++i) {
        // The comma goes before each number but the first: 1 and 2 print as " 1, 2".
        std::printf("%s %s", i == 0 ? "" : ",", notify[i].c_str());
    }
    std::printf("\n");
}

void Session::show(const std::string &prefix) const
{
    const std::vector<host::Object> objects = selected(host::theHost().db.objects(), prefix);
    // The values shown that are not the listing's, once each.
    Inventory inventory = inventoryOf(host::theHost().db.objects());
    placeHosts(inventory, bus_);
    std::vector<Mark> marks;
    for (const HostRow &row : inventory.hosts) {
        for (const Mark &mark : marksOf(row)) {
            for (const host::Object &item : objects) {
                // A mark stays when its path lies below a chosen object and that object still
                // holds the parameter. With a prefix that names a lone parameter, marks on the
                // other parameters of the same object drop out here. The break keeps a mark from
                // being listed twice.
                if (mark.path.rfind(item.path, 0) == 0 && item.param(mark.parameter.c_str())) {
                    marks.push_back(mark);
                    break;
                }
            }
        }
    }
    if (format_ == Format::kJson) {
        std::vector<std::string> items;
        for (const host::Object &item : objects) {
            std::vector<std::string> params;
            for (const host::Param &param : item.params) {
                // Values are written as JSON strings whatever their type, as the parameter's value
                // is kept as text.
                params.push_back(host::jsonString(param.name) + ": " +
                                 host::jsonString(param.value));
            }
            items.push_back(object(
                {member("path", host::jsonString(item.path)), member("params", object(params))}));
        }
        std::vector<std::string> marked;
        for (const Mark &mark : marks) {
            marked.push_back(markJson(mark));
        }
        std::printf("%s\n",
                    object({member("action", "\"show\""),
                            member("prefix", prefix.empty() ? "null" : host::jsonString(prefix)),
                            member("objects", array(items)), member("marks", array(marked))})
                        .c_str());
        return;
    }
    // The database's own rendering, of a copy holding only what was chosen.
    host::Database chosen;
    for (const host::Object &item : objects) {
        chosen.put(item.path, item.params, item.objId);
    }
    std::printf("show%s%s: %zu objects\n", prefix.empty() ? "" : " ", cell(prefix).c_str(),
                objects.size());
    std::fputs(chosen.show().c_str(), stdout);
    if (!marks.empty()) {
        std::printf("published otherwise than the listing has it:\n");
        for (const Mark &mark : marks) {
            // The mark's path ends in the parameter's name, so cutting that many characters leaves
            // the object: "...Host.1.Name" without "Name" is "...Host.1.".
            std::printf("  %s%s\n",
                        mark.path.substr(0, mark.path.size() - mark.parameter.size()).c_str(),
                        markText(mark).c_str());
        }
    }
}

void Session::summary() const
{
    Inventory inventory = inventoryOf(host::theHost().db.objects());
    placeHosts(inventory, bus_);
    // False until a storage event or a disable has been served; request() sets it and it stays set
    // for the run.
    inventory.reportRead = reportRead_;
    pairDisks(inventory);
    if (format_ == Format::kJson) {
        std::printf("%s\n", summaryJson(inventory).c_str());
    } else {
        std::fputs(summaryText(inventory, width_).c_str(), stdout);
    }
}

// Not const like the other views: before the first USB refresh it reads the listing in place, and
// a refused listing adds to the warning count, again at each tree served until then.
void Session::tree(bool interfaces)
{
    Inventory inventory = inventoryOf(host::theHost().db.objects());
    // Before any USB refresh the listing in place, the one the next refresh
    // would read, with no Host instances yet.
    const Bus bus = usbServed_ ? bus_ : unpublishedBus(listingInPlace());
    placeHosts(inventory, bus);
    if (format_ == Format::kJson) {
        std::printf("%s\n", treeJson(bus, inventory, interfaces ? "interfaces" : "tree").c_str());
    } else {
        std::fputs(treeText(bus, inventory, interfaces, width_).c_str(), stdout);
    }
}

void Session::diff() const
{
    // Without a request before_ is still empty, and a comparison would show the whole data model
    // as added.
    if (!served_) {
        if (format_ == Format::kJson) {
            std::printf("{\"action\": \"diff\", \"served\": false}\n");
        } else {
            std::printf("diff: no request served yet\n");
        }
        return;
    }
    // The old side is the snapshot request() took just before its last run, so after a USB event
    // and then a storage event only the changes of the storage event show.
    const Diff changes = diffOf(before_, busBefore_, host::theHost().db.objects(), bus_);
    if (format_ == Format::kJson) {
        std::printf("%s\n", diffJson(changes, all_).c_str());
    } else {
        std::fputs(diffText(changes, all_).c_str(), stdout);
    }
}

// This only warns; request() goes on to send the change whether or not the instance exists, so the
// library's own answer is still seen.
void Session::checkInstance(const Step &action)
{
    const std::string wanted = mountedInstance(action.number);
    std::string held;
    for (const host::Object &object : host::theHost().db.objects()) {
        if (object.path == wanted) {
            return;
        }
        if (isMountedInstance(object.path)) {
            // The search starts before the closing dot and finds the one in front of the number.
            // For a path "A.12." of 5 characters it starts at index 3 and finds the dot at 1; the
            // substring then begins at 2 and is 5 - 1 - 2 = 2 long, "12".
            const size_t dot = object.path.rfind('.', object.path.size() - 2);
            held += (held.empty() ? "" : ", ") +
                    object.path.substr(dot + 1, object.path.size() - dot - 2);
        }
    }
    warn({action.label, "there is no MountedDevice instance " + std::to_string(action.number) +
                            (held.empty() ? " (the table is empty: storage-event fills it)"
                                          : " (the table holds " + held + ")")});
}

// Must run before the request is served: it reads the mounted table as it stands and puts the
// report for after the unmount in place for the library to find.
std::vector<std::string> Session::unmounted(const Step &action)
{
    const std::vector<host::Object> objects = host::theHost().db.objects();
    const Inventory inventory = inventoryOf(objects);
    const std::string wanted = std::to_string(action.number);
    const MountRow *chosen = nullptr;
    for (const MountRow &row : inventory.mounted) {
        chosen = row.instance == wanted ? &row : chosen;
    }
    // An unknown instance, or one without a serial number, gives no disk to take out; the
    // sandbox's reports are then left as they are and the list is empty.
    if (chosen == nullptr || !chosen->serial) {
        return {};
    }
    const std::string &serial = *chosen->serial;
    // The script's report once it has unmounted that disk, unless it finds
    // the disk busy.
    host::sandbox::putReportsAfterUmount({withoutDisk(host::sandbox::storageReport(), serial)});
    std::vector<std::string> paths;
    for (const MountRow &row : inventory.mounted) {
        // Rows are matched by serial number and not by instance: if instances 1 and 2 carry the
        // same one, disabling 1 lists both paths.
        if (row.serial && *row.serial == serial) {
            paths.push_back(cell(row.mountPath.value_or("-")) + " (MountedDevice " + row.instance +
                            ")");
        }
    }
    // The script unmounts by serial number: disks that share one (the
    // slots of a card reader) all go, whichever partition was chosen.
    std::string report;
    std::string why;
    long sharing = 0;
    // A report that cannot be read leaves the count at 0, so there is no warning about sharing.
    if (readBounded(host::sandbox::kReportPath, kReportMaxSize, &report, &why)) {
        for (const ReportDisk &disk : disksOf(report)) {
            sharing += disk.serial == serial ? 1 : 0;
        }
    }
    // The chosen disk counts itself, so 1 is the ordinary case and 2 is the first that is shared.
    if (sharing > 1) {
        warn({action.label, "serial number " + cell(serial) + " is shared by " +
                                std::to_string(sharing) +
                                " disks of the report (a card reader's slots?): the script "
                                "unmounts the partitions of every one of them"});
    }
    return paths;
}

// The order matters: build the request, snapshot the data model and bus, read the listing, run the
// library, then update the bus and print. Warnings about unpaired hosts follow the result line
// they belong to.
void Session::request(const Step &action)
{
    host::Request request(SL_OP_NOTIFY);
    std::vector<std::string> unmounts;
    switch (action.verb) {
    case Verb::kOps:
        // Overwrites the SL_OP_NOTIFY set at construction with the operation number given in the
        // action.
        request.data()->iOps = static_cast<int32_t>(action.number);
        break;
    case Verb::kUsbEvent:
        request.notify(SL_NOTIFY_USB_ADD_REMOVE, {{"Product", "USB device"}});
        break;
    case Verb::kStorageEvent:
        request.notify(SL_NOTIFY_USB_MOUNT_UNMOUNT, {});
        break;
    case Verb::kDisable:
        // Must come before the run, and then falls through: a disable is sent just like an enable,
        // with "false" as the value.
        unmounts = unmounted(action);
        [[fallthrough]];
    case Verb::kEnable:
        checkInstance(action);
        request.data()->iOps = SL_OP_MODIFY;
        request.addObject(mountedInstance(action.number), 83,
                          {{"Enable", action.verb == Verb::kDisable ? "false" : "true", 84}});
        break;
    default:
        break;
    }

    // Both copies are taken before the run, because it changes the data model and a USB event
    // replaces bus_ afterwards. They are kept even when the request fails, so diff can show what a
    // failed request left behind.
    before_ = host::theHost().db.objects();
    busBefore_ = bus_;
    served_ = true;
    // The listing this refresh reads, for the bus positions of its Hosts.
    std::string listing;
    if (action.verb == Verb::kUsbEvent) {
        // Read before the run, so that the bus is built from the listing as it stood when the
        // library was called.
        listing = listingInPlace();
    }
    // The lambda limits ConsoleAside to the run: its destructor puts standard output back before
    // the result is printed below.
    const host::Outcome outcome = [&] {
        const ConsoleAside aside(format_ == Format::kJson);
        return request.run(lib_);
    }();
    std::fflush(stdout);
    std::vector<std::string> unpaired;
    // A storage refresh, and a disable, have the script write its report.
    reportRead_ = reportRead_ || action.verb == Verb::kStorageEvent ||
                  action.verb == Verb::kDisable;
    // Other requests keep the bus of the last USB refresh, so later views still place hosts by the
    // listing those were published from.
    if (action.verb == Verb::kUsbEvent) {
        bus_ = publishedBus(listing, outcome.entries, host::theHost().db.objects(), &unpaired);
        usbServed_ = true;
    }
    // One request counts once here, even when it returns a code, has a non-zero result and had
    // entries refused.
    if (outcome.returned != 0 || outcome.result != 0 || !outcome.refused.empty()) {
        ++failedRequests_;
    }
    if (format_ == Format::kJson) {
        // "unmounts" is null for requests other than a disable; a disable that finds nothing to
        // unmount has an empty array instead.
        std::printf(
            "%s\n",
            object({member("action", host::jsonString(action.label)),
                    member("request", host::jsonString(host::servedAs(request.data()->iOps))),
                    member("returned", std::to_string(outcome.returned)),
                    member("result", std::to_string(outcome.result)),
                    member("entries", entryCounts(outcome.entries)),
                    member("unmounts", action.verb == Verb::kDisable ? host::jsonStrings(unmounts)
                                                                     : std::string("null")),
                    member("spawned", host::jsonStrings(outcome.spawned)),
                    member("refused", host::jsonStrings(outcome.refused))})
                .c_str());
    } else {
        std::printf("%s: returned %" PRId32 " result %" PRId32 "; %s\n", action.label.c_str(),
                    outcome.returned, outcome.result, host::summary(outcome.entries).c_str());
        if (!unmounts.empty()) {
            std::string list;
            for (const std::string &path : unmounts) {
                list += (list.empty() ? "" : ", ") + path;
            }
            std::printf("  unmounts: %s\n", list.c_str());
        }
        for (const std::string &command : outcome.spawned) {
            std::printf("  spawn: %s\n", cell(command).c_str());
        }
        for (const std::string &refused : outcome.refused) {
            std::printf("  refused: %s\n", cell(refused).c_str());
        }
    }
    // Filled by publishedBus() alone, so this loop does nothing after requests other than a USB
    // event.
    for (const std::string &why : unpaired) {
        warn({action.label, why});
    }
    if (trace_ != nullptr) {
        std::fprintf(trace_, "%s\n", outcome.trace.c_str());
        // The stream may buffer the line, so a write error can surface only at the flush. Flushing
        // after each request also leaves the trace complete up to the last one served if the run
        // ends early.
        if (std::fflush(trace_) != 0) {
            throw Failure{1, std::string("cannot write the trace: ") + std::strerror(errno)};
        }
    }
}

}  // namespace sim
