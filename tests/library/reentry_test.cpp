// A daemon that serves other work while it waits inside one of its calls
// (scapi_spawn waiting for the script, a database read, an allocation) may
// hand the library a second request before the first has returned.  The
// second is refused at once; the first ends exactly as it would have alone.
#include <syslog.h>

#include <regex>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using fx::kHostTable;
using fx::kMountedTable;
using host::Param;

// Three disks: the outer MODIFY unmounts the first two, the third stays.
const char *const kReport = "DiskCount 3\n"
                            "Disk1 5VMCQ8ZK Raven External\n"
                            "PartCount 2\n"
                            "Part1 /mnt/usb/sda1 vfat 15.6G 2.1G 13.5G 14%\n"
                            "Part2 /mnt/usb/sda2 ext4 100.0G 50.2G 49.8G 51%\n"
                            "Disk2 ZA1B2C3D Kestrel Pocket Drive\n"
                            "PartCount 1\n"
                            "Part1 /mnt/usb/sdb1 ntfs 29.8G 29.8G 0 100%\n"
                            "Disk3 WD0042XY Heron Card\n"
                            "PartCount 1\n"
                            "Part1 /mnt/usb/sdc1 exfat 58.2G 1.0G 57.2G 2%\n";

enum class Outer { kModify, kNotifyUsb, kNotifyStorage };

struct ReentryCase {
    const char *name;
    Outer outer;
    const char *call;  // the host call inside which requests arrive
};
void PrintTo(const ReentryCase &c, std::ostream *os) { *os << c.name; }

// What one nested request met and left.
struct Nested {
    int32_t returned;
    int32_t result;
    bool listUntouched;   // its object list holds its own objects only
    bool globalsKept;     // gpxSlData and pxSlToCall still the outer request's
    bool outerUntouched;  // the outer request's list as it stood before
};

// The sandbox, the outer requests and the requests that arrive inside them.
class ReentryFixture : public fx::SandboxTest {
protected:
    void SetUp() override
    {
        fx::SandboxTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(host::sandbox::putUsbDevices(fx::data("usb/hub_and_stick.txt")));
    }

    // The database and the script's state as every run starts from them.
    void fresh()
    {
        ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
        host::Database &db = host::theHost().db;
        db.clear();
        db.addInstance(kHostTable, {{"Alias", "h", 42}});
        db.addInstance(kMountedTable, {{"Alias", "a", 85}, {"SerialNumber", "5VMCQ8ZK", 91}});
        db.addInstance(kMountedTable, {{"Alias", "b", 85}, {"SerialNumber", "ZA1B2C3D", 91}});
        host::theHost().spawned.clear();
        host::theHost().dbReads.clear();
    }

    host::Outcome outer(Outer kind)
    {
        host::Request r(kind == Outer::kModify ? SL_OP_MODIFY : SL_OP_NOTIFY);
        if (kind == Outer::kModify) {
            // Both disks, so that the second lookup follows the first
            // unmount and its refresh.
            r.addObject(std::string(kMountedTable) + "1", 83, {{"Enable", "false", 84}});
            r.addObject(std::string(kMountedTable) + "2", 83, {{"Enable", "0", 84}});
        } else {
            r.notify(kind == Outer::kNotifyUsb ? 142 : 143, {{"Product", "p"}});
        }
        return r.run(fx::library(), false);
    }

    // A request from the daemon while the library waits in one of its calls:
    // MODIFY and NOTIFY in turn.
    void nest()
    {
        // Only the outer request's calls bring requests; a library that
        // served them would otherwise recurse without end.
        if (nesting_) {
            return;
        }
        nesting_ = true;
        SlData *const outerData = *fx::exports().gpxSlData;
        SlToCall *const outerCalls = *fx::exports().pxSlToCall;
        const std::string outerList =
            outerData != nullptr ? host::describe(host::snapshot(*outerData)) : "";
        const bool modify = nested_.size() % 2 == 0;
        host::Request r(modify ? SL_OP_MODIFY : SL_OP_NOTIFY);
        if (modify) {
            r.addObject(std::string(kMountedTable) + "2", 83, {{"Enable", "false", 84}});
        } else {
            r.notify(143, {});
        }
        const std::string before = host::describe(host::snapshot(*r.data()));
        // A callback table of its own, which the library must not adopt.
        SlToCall calls = *host::callbackTable();
        Nested n{};
        n.returned = fx::library().call(&calls, r.data());
        n.result = r.data()->iResult;
        n.listUntouched = host::describe(host::snapshot(*r.data())) == before;
        n.globalsKept =
            *fx::exports().gpxSlData == outerData && *fx::exports().pxSlToCall == outerCalls;
        n.outerUntouched =
            outerData == nullptr || host::describe(host::snapshot(*outerData)) == outerList;
        nested_.push_back(n);
        nesting_ = false;
    }

    std::vector<Nested> nested_;
    bool nesting_ = false;
};

class Reentry : public ReentryFixture, public ::testing::WithParamInterface<ReentryCase> {};

// Aliases are drawn afresh by every refresh: compared by their place only.
std::string withoutAliases(const std::vector<host::Entry> &entries)
{
    static const std::regex alias("(CPE-USB-Hosts-|CPE-USB-X_QUERNA_COM_MountedDevice-)[0-9]+");
    return std::regex_replace(host::describe(entries), alias, "$1N");
}

TEST_P(Reentry, NestedRequestIsRefusedAndTheOuterOneEndsAsAlone)
{
    const ReentryCase &c = GetParam();
    fresh();
    const host::Outcome alone = outer(c.outer);
    const std::vector<std::string> aloneSpawned = host::theHost().spawned;
    const std::vector<std::string> aloneReads = host::theHost().dbReads;

    fresh();
    host::theHost().inHostCall = [&](const char *call) {
        if (std::string(call) == c.call) {
            nest();
        }
    };
    const host::Outcome nested = outer(c.outer);
    host::theHost().inHostCall = nullptr;

    ASSERT_FALSE(nested_.empty()) << "no request arrived inside " << c.call;
    for (const Nested &n : nested_) {
        EXPECT_EQ(n.returned, USBHOSTS_ERR_NOT_SUPPORTED);
        EXPECT_EQ(n.result, USBHOSTS_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(n.listUntouched);
        EXPECT_TRUE(n.globalsKept);
        EXPECT_TRUE(n.outerUntouched);
    }
    EXPECT_EQ(fx::countLog(LOG_ERR, "sl_usb_hosts_handler",
                           "Request (ops = 2) refused: another request is being served.\n"),
              (nested_.size() + 1) / 2);
    EXPECT_EQ(fx::countLog(LOG_ERR, "sl_usb_hosts_handler",
                           "Request (ops = 16) refused: another request is being served.\n"),
              nested_.size() / 2);

    EXPECT_EQ(nested.returned, alone.returned);
    EXPECT_EQ(nested.result, alone.result);
    EXPECT_EQ(withoutAliases(nested.entries), withoutAliases(alone.entries));
    EXPECT_EQ(host::theHost().spawned, aloneSpawned);
    EXPECT_EQ(host::theHost().dbReads, aloneReads);
    EXPECT_EQ(*fx::exports().gpxSlData, nullptr);

    // Served again once the outer request has returned.
    EXPECT_EQ(notify(144, {}).result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    InsideHostCalls, Reentry,
    ::testing::Values(
        ReentryCase{"ModifyInLogSettings", Outer::kModify, "pfnGetLogSettings"},
        ReentryCase{"ModifyInDatabaseRead", Outer::kModify, "pfnGetFromDb"},
        ReentryCase{"ModifyInCalloc", Outer::kModify, "help_calloc"},
        ReentryCase{"ModifyInAddObject", Outer::kModify, "help_addObjList"},
        ReentryCase{"ModifyInAddParam", Outer::kModify, "help_addParamList"},
        ReentryCase{"ModifyInSpawn", Outer::kModify, "scapi_spawn"},
        ReentryCase{"ModifyInFreeList", Outer::kModify, "help_freeObjList"},
        ReentryCase{"UsbNotifyInDatabaseRead", Outer::kNotifyUsb, "pfnGetFromDb"},
        ReentryCase{"UsbNotifyInAddParam", Outer::kNotifyUsb, "help_addParamList"},
        ReentryCase{"StorageNotifyInSpawn", Outer::kNotifyStorage, "scapi_spawn"},
        ReentryCase{"StorageNotifyInAddObject", Outer::kNotifyStorage, "help_addObjList"},
        ReentryCase{"StorageNotifyInFreeList", Outer::kNotifyStorage, "help_freeObjList"}),
    [](const ::testing::TestParamInfo<ReentryCase> &i) { return std::string(i.param.name); });

// --- The exported refreshers and builder, called back in ---------------------
//
// The same host may call the library's exported functions from inside one of
// its calls.  Inside a request, or inside another such call, each of them is
// refused: -10 and an ERROR under its own name, nothing queued, nothing run,
// and the work in progress ends as it would alone.

enum class Export { kMounted, kConnected, kConnections, kInfo, kAddObj };

const char *exportName(Export e)
{
    switch (e) {
    case Export::kMounted:
        return "usb_hosts_handleMountedDevice";
    case Export::kConnected:
        return "usb_hosts_handleConnectedDevice";
    case Export::kConnections:
        return "usb_utils_getUSBConnections";
    case Export::kInfo:
        return "usb_utils_getUSBInfo";
    case Export::kAddObj:
        return "usb_utils_addPxslObj";
    }
    return "";
}

int32_t callExport(Export e)
{
    const fx::Exports &x = fx::exports();
    switch (e) {
    case Export::kMounted:
        return x.handleMountedDevice();
    case Export::kConnected:
        return x.handleConnectedDevice();
    case Export::kConnections:
        return x.getUSBConnections();
    case Export::kInfo:
        return x.getUSBInfo(0);
    case Export::kAddObj:
        return x.addPxslObj(kMountedTable, "Alias", 85, "nested", 0, OBJ_OP_ADD, 0);
    }
    return 0;
}

const Export kExports[] = {Export::kMounted, Export::kConnected, Export::kConnections,
                           Export::kInfo, Export::kAddObj};
const char *const kHostCalls[] = {"pfnGetLogSettings", "pfnGetFromDb",      "help_calloc",
                                  "help_addObjList",   "help_addParamList", "scapi_spawn",
                                  "help_freeObjList"};

struct ExportCase {
    std::string name;
    Export nested;     // the export called back in
    const char *call;  // the host call it is called from
};
void PrintTo(const ExportCase &c, std::ostream *os) { *os << c.name; }

std::vector<ExportCase> exportCases()
{
    std::vector<ExportCase> cases;
    for (const Export e : kExports) {
        for (const char *call : kHostCalls) {
            cases.push_back({std::string(exportName(e)) + "_In_" + call, e, call});
        }
    }
    return cases;
}

// What one call back into an export met and left.
struct Called {
    int32_t returned;
    bool globalsKept;
    bool outerUntouched;
};

class ExportReentry : public ReentryFixture {
protected:
    // An export called back in, once per call of the outer work's host call.
    void callBack(Export e)
    {
        if (nesting_) {
            return;
        }
        nesting_ = true;
        SlData *const outerData = *fx::exports().gpxSlData;
        SlToCall *const outerCalls = *fx::exports().pxSlToCall;
        const std::string outerList =
            outerData != nullptr ? host::describe(host::snapshot(*outerData)) : "";
        Called c{};
        c.returned = callExport(e);
        c.globalsKept =
            *fx::exports().gpxSlData == outerData && *fx::exports().pxSlToCall == outerCalls;
        c.outerUntouched =
            outerData == nullptr || host::describe(host::snapshot(*outerData)) == outerList;
        called_.push_back(c);
        nesting_ = false;
    }

    void expectRefused(Export e)
    {
        ASSERT_FALSE(called_.empty()) << "no call came back";
        for (const Called &c : called_) {
            EXPECT_EQ(c.returned, USBHOSTS_ERR_NOT_SUPPORTED);
            EXPECT_TRUE(c.globalsKept);
            EXPECT_TRUE(c.outerUntouched);
        }
        EXPECT_EQ(fx::countLog(LOG_ERR, exportName(e),
                               "Call refused: another request or call is being served.\n"),
                  called_.size())
            << fx::dumpLogs();
    }

    std::vector<Called> called_;
};

class ExportInRequest : public ExportReentry, public ::testing::WithParamInterface<ExportCase> {};

// A MODIFY of two disks makes every host call there is.
TEST_P(ExportInRequest, IsRefusedAndTheRequestEndsAsAlone)
{
    const ExportCase &c = GetParam();
    fresh();
    const host::Outcome alone = outer(Outer::kModify);
    const std::vector<std::string> aloneSpawned = host::theHost().spawned;
    const std::vector<std::string> aloneReads = host::theHost().dbReads;

    fresh();
    host::theHost().inHostCall = [&](const char *call) {
        if (std::string(call) == c.call) {
            callBack(c.nested);
        }
    };
    const host::Outcome nested = outer(Outer::kModify);
    host::theHost().inHostCall = nullptr;

    expectRefused(c.nested);
    EXPECT_EQ(nested.returned, alone.returned);
    EXPECT_EQ(nested.result, alone.result);
    EXPECT_EQ(withoutAliases(nested.entries), withoutAliases(alone.entries));
    EXPECT_EQ(host::theHost().spawned, aloneSpawned);
    EXPECT_EQ(host::theHost().dbReads, aloneReads);
    EXPECT_EQ(*fx::exports().gpxSlData, nullptr);

    // Called by the host outside any request, it works again.
    host::Request r(SL_OP_NOTIFY);
    *fx::exports().gpxSlData = r.data();
    EXPECT_EQ(callExport(c.nested), 0);
    *fx::exports().gpxSlData = nullptr;
    EXPECT_FALSE(host::snapshot(*r.data()).empty());
}

INSTANTIATE_TEST_SUITE_P(InsideHostCalls, ExportInRequest, ::testing::ValuesIn(exportCases()),
                         [](const ::testing::TestParamInfo<ExportCase> &i) {
                             return i.param.name;
                         });

// An export the host calls outside any request is work in progress too: a
// request or another export called back from inside it is refused, and the
// export ends as it would alone.
class ExportOutsideRequest : public ExportReentry, public ::testing::WithParamInterface<Export> {
protected:
    host::Outcome direct(Export e)
    {
        host::Request r(SL_OP_NOTIFY);
        *fx::exports().gpxSlData = r.data();
        *fx::exports().pxSlToCall = host::callbackTable();
        host::theHost().spawned.clear();
        host::Outcome out;
        out.returned = callExport(e);
        *fx::exports().gpxSlData = nullptr;
        out.entries = host::snapshot(*r.data());
        return out;
    }
};

TEST_P(ExportOutsideRequest, RefusesWhatIsCalledBackFromItsHostCalls)
{
    const Export e = GetParam();
    fresh();
    const host::Outcome alone = direct(e);
    const std::vector<std::string> aloneSpawned = host::theHost().spawned;

    fresh();
    std::vector<std::string> calls;
    host::theHost().inHostCall = [&](const char *call) {
        calls.push_back(call);
        nest();
        callBack(e);
    };
    const host::Outcome nested = direct(e);
    host::theHost().inHostCall = nullptr;

    ASSERT_FALSE(calls.empty());
    ASSERT_FALSE(nested_.empty());
    for (const Nested &n : nested_) {
        EXPECT_EQ(n.returned, USBHOSTS_ERR_NOT_SUPPORTED);
        EXPECT_EQ(n.result, USBHOSTS_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(n.listUntouched);
        EXPECT_TRUE(n.globalsKept);
        EXPECT_TRUE(n.outerUntouched);
    }
    expectRefused(e);
    EXPECT_EQ(nested.returned, alone.returned);
    EXPECT_EQ(withoutAliases(nested.entries), withoutAliases(alone.entries));
    EXPECT_EQ(host::theHost().spawned, aloneSpawned);
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportOutsideRequest, ::testing::ValuesIn(kExports),
                         [](const ::testing::TestParamInfo<Export> &i) {
                             return std::string(exportName(i.param));
                         });

}  // namespace
