// The object list builder against the straightforward walk it was first
// written as: thousands of seeded random call sequences go through the real
// .so and through the reference below, each on its own lists in the
// stand-in host, and must leave identical lists, results and log lines.  The
// publishers, which fill their entries where they make them, are held
// against the same walk over every sample listing and report: the calls
// their messages name, replayed through the reference, must leave the list
// they left and write the messages they wrote.
#include <syslog.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using fx::exports;

struct LogLine {
    int priority;
    std::string func;
    std::string text;
    bool operator==(const LogLine &o) const
    {
        return priority == o.priority && func == o.func && text == o.text;
    }
};

// A message as the library logs it: every control byte but the closing line
// feed written as "\xHH".
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char buffer[4096];
    std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    std::string text(buffer);
    const bool closing = !text.empty() && text.back() == '\n';
    if (closing) {
        text.pop_back();
    }
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof(escape), "\\x%02x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return closing ? out + "\n" : out;
}

// The builder as it was written first: every call walks the list from its
// first entry, giving each name it passes its dot.
class Reference {
public:
    std::vector<LogLine> logs;

    int32_t add(SlData *data, const char *path, const char *name, uint16_t id, const char *value,
                int32_t instance, uint32_t operation, uint32_t exists)
    {
        static const char kFunc[] = "usb_utils_addPxslObj";
        const char *shown = name != nullptr ? name : "<none>";
        const char *text = value != nullptr ? value : "";
        if (path == nullptr) {
            logs.push_back({LOG_CRIT, kFunc, "pcPath is NULL.Not adding in Objlist.\n"});
            return 0;
        }
        if (data->pxObjList == nullptr) {
            auto *head = static_cast<ObjList *>(help_calloc(1, sizeof(ObjList), "reference", 1));
            if (head == nullptr) {
                logs.push_back({LOG_CRIT, "HELP_CREATE_OBJ", " malloc failed\n"});
                logs.push_back({LOG_CRIT, kFunc, "Creating object failed\n"});
                return -12;
            }
            head->xLink.pxNext = head->xLink.pxPrev = &head->xLink;
            data->pxObjList = head;
        }
        ObjList *const list = data->pxObjList;
        if (exists == 0 &&
            help_addObjList(list, path, data->unServiceId, 0, operation, 0) == nullptr) {
            logs.push_back({LOG_CRIT, kFunc, "Failed to allocate memory \n"});
            return -12;
        }
        if (name != nullptr) {
            if (ObjList *obj = receiver(list, path, instance, operation)) {
                ParamList *found = nullptr;
                for (SlListLink *at = obj->xParamList.pxNext;
                     at != nullptr && at != &obj->xParamList; at = at->pxNext) {
                    auto *param = static_cast<ParamList *>(static_cast<void *>(
                        reinterpret_cast<char *>(at) - offsetof(ParamList, xLink)));
                    if (std::strncmp(param->acName, name, SL_NAME_SIZE) == 0) {
                        found = param;
                        break;
                    }
                }
                if (found != nullptr) {
                    const size_t n = strnlen(text, SL_VALUE_SIZE - 1);
                    std::memcpy(found->acValue, text, n);
                    found->acValue[n] = '\0';
                    logs.push_back(
                        {LOG_DEBUG, kFunc,
                         format("Object and Param present in psxldata updating DB pcPath : [%s] "
                                "pcParamName:[%s] pcParamValue:[%s][%d]\n",
                                path, name, text, instance)});
                } else {
                    ParamList *created = help_addParamList(obj, name, 0, text, 0);
                    if (created == nullptr) {
                        logs.push_back({LOG_CRIT, kFunc,
                                        format("Failed to add param [%s] to [%s]\n", name, path)});
                        return -12;
                    }
                    created->nParamId = static_cast<int16_t>(id);
                }
            }
        }
        logs.push_back({LOG_DEBUG, kFunc,
                        format("Add pxSLData Object [%s] Param [%s] Value [%s] Return [%d]\n", path,
                               shown, text, 0)});
        return 0;
    }

private:
    static void normalise(char (&name)[SL_NAME_SIZE])
    {
        const size_t n = strnlen(name, SL_NAME_SIZE);
        if (n + 2 > SL_NAME_SIZE || (n > 0 && name[n - 1] == '.')) {
            return;
        }
        name[n] = '.';
        name[n + 1] = '\0';
    }

    static ObjList *receiver(ObjList *list, const char *path, int32_t instance, uint32_t operation)
    {
        int32_t matches = 0;
        for (SlListLink *at = list->xLink.pxNext; at != nullptr && at != &list->xLink;
             at = at->pxNext) {
            auto *obj = static_cast<ObjList *>(
                static_cast<void *>(reinterpret_cast<char *>(at) - offsetof(ObjList, xLink)));
            normalise(obj->acName);
            if (std::strncmp(obj->acName, path, SL_NAME_SIZE) != 0) {
                continue;
            }
            ++matches;
            if (operation != OBJ_OP_ADD || instance == 0 || matches == instance) {
                return obj;
            }
        }
        return nullptr;
    }
};

// Names a sequence draws from: the tables with and without their dot,
// instances, sub-objects, empty text, and names at the edge of the field.
std::vector<std::string> pathPool()
{
    std::vector<std::string> v = {
        "Device.USB.USBHosts.Host.",
        "Device.USB.USBHosts.Host",
        "Device.USB.USBHosts.Host.1.",
        "Device.USB.USBHosts.Host.2",
        "Device.USB.USBHosts.Host.CPE-USB-Hosts-7.Device.",
        "Device.USB.USBHosts.Host.CPE-USB-Hosts-8.Device.",
        "Device.USB.USBHosts.Host.CPE-USB-Hosts-8.Device",
        "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.",
        "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice",
        "",
        ".",
        std::string(254, 'n'),
        std::string(254, 'n') + ".",
        std::string(255, 'n'),
        std::string(300, 'n'),
    };
    return v;
}

class ReceiverDiff : public fx::LibTest {
protected:
    void TearDown() override
    {
        *exports().gpxSlData = nullptr;
        host::theHost().failAllocAt = 0;
        fx::LibTest::TearDown();
    }
};

// One side of the comparison: a request of the library's or the reference's.
struct Side {
    host::Request request{SL_OP_NOTIFY};
};

TEST_F(ReceiverDiff, RandomSequencesMatchTheWalk)
{
    const std::vector<std::string> paths = pathPool();
    const char *const names[] = {"Alias", "Enable", "Name", "USBVersion", "SerialNumber"};
    const std::string longValue(1500, 'v');
    constexpr int kSequences = 2000;
    for (int seed = 1; seed <= kSequences; ++seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed));
        auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
        // Two requests a side, so that the builder also moves between lists.
        Side mine[2];
        Side theirs[2];
        for (int r = 0; r < 2; ++r) {
            const size_t objects = pick(4) == 0 ? 0 : pick(4);
            for (size_t o = 0; o < objects; ++o) {
                const std::string path = paths[pick(paths.size())];
                std::vector<host::Param> params;
                if (pick(2) == 0) {
                    params.push_back({names[pick(5)], "host", static_cast<int16_t>(pick(100))});
                }
                mine[r].request.addObject(path, 83, params);
                theirs[r].request.addObject(path, 83, params);
            }
        }
        {
            // As every refresh starts by making a list: what the library
            // knew of the lists of the last sequence, released since, goes.
            host::Request start(SL_OP_NOTIFY);
            *exports().gpxSlData = start.data();
            exports().addPxslObj("Device.X.", nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
            *exports().gpxSlData = nullptr;
        }
        Reference reference;
        const int calls = 1 + static_cast<int>(pick(120));
        int current = 0;
        for (int call = 0; call < calls; ++call) {
            if (pick(10) == 0) {
                current = 1 - current;
            }
            const std::string &path = paths[pick(paths.size())];
            const size_t kind = pick(10);
            const uint32_t operation = kind == 0 ? OBJ_OP_DELETE : OBJ_OP_ADD;
            const char *name = kind == 1 ? nullptr : names[pick(5)];
            const uint32_t exists = kind < 2 ? 0 : static_cast<uint32_t>(pick(3) != 0);
            const int32_t instance = pick(12) == 0 ? -1 : static_cast<int32_t>(pick(8));
            const std::string value = pick(30) == 0 ? longValue : "v" + std::to_string(call);
            const uint16_t id = static_cast<uint16_t>(pick(100));
            const long failAt = pick(25) == 0 ? static_cast<long>(1 + pick(3)) : 0;
            const char *pathArg = pick(500) == 0 ? nullptr : path.c_str();
            const char *valueArg = pick(100) == 0 ? nullptr : value.c_str();

            host::Host &h = host::theHost();
            h.syslog.clear();
            h.allocCount = 0;
            h.failAllocAt = failAt;
            *exports().gpxSlData = mine[current].request.data();
            const int32_t got =
                exports().addPxslObj(pathArg, name, id, valueArg, instance, operation, exists);
            *exports().gpxSlData = nullptr;
            h.allocCount = 0;
            reference.logs.clear();
            const int32_t want = reference.add(theirs[current].request.data(), pathArg, name, id,
                                               valueArg, instance, operation, exists);
            h.failAllocAt = 0;

            std::vector<LogLine> logged;
            for (const fx::Log &l : fx::logs()) {
                logged.push_back({l.priority, l.func, l.text});
                // A record is written in at most 767 bytes, prefix included,
                // its closing line feed kept.
                const size_t i = logged.size() - 1;
                const size_t prefix = std::string("libusbhosts{").size() + l.func.size() + 2 +
                                      std::to_string(l.line).size() + 2;
                if (i < reference.logs.size()) {
                    std::string &text = reference.logs[i].text;
                    if (prefix + text.size() > 767 && !text.empty() && text.back() == '\n') {
                        text = text.substr(0, 766 - prefix) + "\n";
                    }
                }
            }
            const std::string where =
                "seed " + std::to_string(seed) + ", call " + std::to_string(call);
            ASSERT_EQ(got, want) << where;
            ASSERT_TRUE(logged == reference.logs) << where << "\n" << fx::dumpLogs();
        }
        for (int r = 0; r < 2; ++r) {
            const std::string a = host::describe(host::snapshot(*mine[r].request.data()));
            const std::string b = host::describe(host::snapshot(*theirs[r].request.data()));
            ASSERT_EQ(a, b) << "seed " << seed << ", list " << r;
        }
        host::releaseAll();
    }
}

// --- the publishers over every sample -------------------------------------

// The ids a publisher gives its parameters, by the kind of entry.
const std::map<std::string, uint16_t> kHostIds = {
    {"Alias", 42}, {"Enable", 43}, {"Name", 44}, {"USBVersion", 48}};
const std::map<std::string, uint16_t> kDeviceIds = {{"X_QUERNA_COM_Name", 52},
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
                                                    {"X_QUERNA_COM_IsWeb", 71}};
const std::map<std::string, uint16_t> kMountedIds = {
    {"Enable", 84},     {"Alias", 85},        {"MountPath", 86},
    {"FileSystem", 87}, {"TotalSize", 88},    {"UsedSpace", 89},
    {"FreeSpace", 90},  {"SerialNumber", 91}, {"PercentageUsage", 92}};

bool isDevicePath(const std::string &path)
{
    static const std::string kTail = ".Device.";
    return path.rfind(fx::kHostTable, 0) == 0 && path.size() > kTail.size() &&
           path.compare(path.size() - kTail.size(), kTail.size(), kTail) == 0;
}

// One call of the builder as its closing message names it.
struct Call {
    std::string path;
    std::string name;  // "<none>": a delete entry
    std::string value;
};

// A logged text as the library was given it: the log writes every control
// byte as "\xHH".
std::string unescaped(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size() &&
            isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The calls behind the library's closing messages, in order.  A path never
// holds "] Param [" and a name is one of the catalogue's, so the value is
// whatever stands between the name and the end.
bool callsOf(const std::vector<fx::Log> &logs, std::vector<Call> *calls, std::string *why)
{
    static const std::string kHead = "Add pxSLData Object [";
    static const std::string kTail = "] Return [0]\n";
    for (const fx::Log &l : logs) {
        if (l.func != "usb_utils_addPxslObj" || l.text.rfind(kHead, 0) != 0) {
            continue;
        }
        const size_t param = l.text.find("] Param [");
        const size_t value = l.text.find("] Value [", param);
        if (param == std::string::npos || value == std::string::npos ||
            l.text.size() < kTail.size() ||
            l.text.compare(l.text.size() - kTail.size(), kTail.size(), kTail) != 0) {
            *why = "unreadable message: " + l.text;
            return false;
        }
        calls->push_back(
            {unescaped(l.text.substr(kHead.size(), param - kHead.size())),
             unescaped(l.text.substr(param + 9, value - param - 9)),
             unescaped(l.text.substr(value + 9, l.text.size() - kTail.size() - value - 9))});
    }
    return true;
}

// Entries named pcTable in their dotted form, as the walk counts them.
int32_t countNamed(ObjList *list, const std::string &table)
{
    int32_t n = 0;
    for (SlListLink *at = list != nullptr ? list->xLink.pxNext : nullptr;
         at != nullptr && at != &list->xLink; at = at->pxNext) {
        const auto *obj = static_cast<const ObjList *>(static_cast<const void *>(
            reinterpret_cast<const char *>(at) - offsetof(ObjList, xLink)));
        std::string name(obj->acName, strnlen(obj->acName, SL_NAME_SIZE));
        if (name.size() + 2 <= SL_NAME_SIZE && (name.empty() || name.back() != '.')) {
            name += '.';
        }
        n += name == table ? 1 : 0;
    }
    return n;
}

// The calls replayed as the publishers used to make them: a table entry
// appended with its first parameter at the rank it takes among the list's
// entries of that path, its further parameters at that rank; a Device
// sub-object appended with its USBVersion and reached by its unique path.
void replay(Reference &reference, SlData *data, const std::vector<Call> &calls)
{
    int32_t rank = 0;
    std::string made;  // the Device path appended last
    for (const Call &c : calls) {
        if (c.name == "<none>") {
            reference.add(data, c.path.c_str(), nullptr, 0, c.value.c_str(), 0, OBJ_OP_DELETE, 0);
            continue;
        }
        const bool device = isDevicePath(c.path);
        const std::map<std::string, uint16_t> &ids =
            device ? kDeviceIds : (c.path == fx::kHostTable ? kHostIds : kMountedIds);
        const uint16_t id = ids.count(c.name) != 0 ? ids.at(c.name) : 0;
        uint32_t exists = 1;
        if (device && c.name == "USBVersion" && made != c.path) {
            exists = 0;
            made = c.path;
        } else if (!device && c.name == "Alias") {
            exists = 0;
            rank = countNamed(data->pxObjList, c.path) + 1;
        }
        reference.add(data, c.path.c_str(), c.name.c_str(), id, c.value.c_str(), device ? 0 : rank,
                      OBJ_OP_ADD, exists);
    }
}

struct Sample {
    std::string path;
    std::string text;
};

// The sample listings or reports of one kind: the fuzz corpus, the tests'
// data and the simulator's built-in sample.
std::vector<Sample> loadSamples(const std::string &kind)
{
    std::vector<std::string> files;
    const std::string root = USBHOSTS_SAMPLE_ROOT;
    for (const std::string &folder :
         {root + "/fuzz/corpus/" + kind, root + "/tests/data/" + kind}) {
        if (std::filesystem::is_directory(folder)) {
            for (const auto &e : std::filesystem::directory_iterator(folder)) {
                files.push_back(e.path().string());
            }
        }
    }
    const std::string sample =
        root + (kind == "usb" ? "/host/sample/usb_devices.txt" : "/host/sample/usb_info.txt");
    if (std::filesystem::exists(sample)) {
        files.push_back(sample);
    }
    std::sort(files.begin(), files.end());
    std::vector<Sample> samples;
    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A storage seed of the fuzz corpus carries its database after the report.
        const size_t db = text.find("==db==");
        samples.push_back({path, db == std::string::npos ? text : text.substr(0, db)});
    }
    return samples;
}

// Read as the program starts, before any test enters the sandbox: its tmpfs
// covers /tmp, where a checkout may live.
const std::vector<Sample> kUsbSamples = loadSamples("usb");
const std::vector<Sample> kReportSamples = loadSamples("storage");

class PublisherDiff : public fx::SandboxTest {
protected:
    // Serves the request with the database as the test left it, replays the
    // calls its messages name through the reference on a request holding
    // the same objects, and compares lists and messages.
    void compare(int32_t ops, uint32_t notifyId, const std::vector<host::Param> &disable,
                 const std::string &where)
    {
        logSettings(7, 1);
        host::Request mine(ops);
        host::Request theirs(ops);
        const std::string requestObject = std::string(fx::kMountedTable) + "1";  // no dot
        if (ops == SL_OP_MODIFY) {
            mine.addObject(requestObject, 83, disable);
            theirs.addObject(requestObject, 83, disable);
        } else {
            mine.notify(notifyId, {{"Product", "p"}});
        }
        host::theHost().syslog.clear();
        const host::Outcome out = mine.run(fx::library(), false);
        const std::vector<fx::Log> logged = fx::logs();

        std::vector<Call> calls;
        std::string why;
        ASSERT_TRUE(callsOf(logged, &calls, &why)) << where << ": " << why;
        Reference reference;
        const uint16_t level = *fx::exports().logLevel;
        *fx::exports().logLevel = 0;  // the reference's own host calls stay quiet
        replay(reference, theirs.data(), calls);
        *fx::exports().logLevel = level;

        std::vector<LogLine> builderLines;
        for (const fx::Log &l : logged) {
            if (l.func == "usb_utils_addPxslObj") {
                builderLines.push_back({l.priority, l.func, l.text});
            }
        }
        ASSERT_EQ(host::describe(out.entries), host::describe(host::snapshot(*theirs.data())))
            << where;
        ASSERT_TRUE(builderLines == reference.logs) << where << "\n" << fx::dumpLogs();
    }
};

TEST_F(PublisherDiff, EverySampleListingMatchesTheWalk)
{
    ASSERT_FALSE(kUsbSamples.empty());
    for (const Sample &sample : kUsbSamples) {
        for (const bool bare : {false, true}) {
            host::resetHost();
            host::theHost().dbDropTrailingDot = bare;
            host::theHost().db.put("Device.USB.USBHosts.Host.1.",
                                   {{"Alias", "CPE-USB-Hosts-1", 42}}, 41);
            host::theHost().db.put("Device.USB.USBHosts.Host.2.", {{"Alias", "old", 42}}, 41);
            ASSERT_TRUE(host::sandbox::putUsbDevices(sample.text));
            compare(SL_OP_NOTIFY, 142, {}, sample.path + (bare ? " (names without dots)" : ""));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_F(PublisherDiff, EverySampleReportMatchesTheWalk)
{
    ASSERT_FALSE(kReportSamples.empty());
    const std::string first = std::string(fx::kMountedTable) + "1.";
    for (const Sample &sample : kReportSamples) {
        for (const bool modify : {false, true}) {
            for (const bool bare : {false, true}) {
                host::resetHost();
                host::theHost().dbDropTrailingDot = bare;
                host::theHost().db.put(first, {{"SerialNumber", "SER1", 91}}, 83);
                host::theHost().db.put(std::string(fx::kMountedTable) + "2.",
                                       {{"Alias", "CPE-USB-X_QUERNA_COM_MountedDevice-5", 85}}, 83);
                ASSERT_TRUE(host::sandbox::putStorageReport(sample.text));
                compare(
                    modify ? SL_OP_MODIFY : SL_OP_NOTIFY, 143, {{"Enable", "false", 84}},
                    sample.path + (modify ? " (disable)" : "") +
                        (bare ? " (names without dots)" : ""));
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

}  // namespace
