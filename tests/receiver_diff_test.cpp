// The object list builder against the straightforward walk it replaces:
// thousands of seeded random call sequences go through the real .so and
// through the reference below, each on its own lists in the stand-in host,
// and must leave identical lists, results and log lines.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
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

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char buffer[4096];
    std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return buffer;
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

}  // namespace
