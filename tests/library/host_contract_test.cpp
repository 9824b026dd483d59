// What the library does with a host that lacks a callback, and what it
// hands back of the temporary lists it makes: through the real .so, with
// the responses applied to the stand-in's data model.
#include <syslog.h>

#include "fixture.h"

namespace {

using host::Entry;

using fx::kHostTable;
using fx::kMountedTable;

const std::string kOneDevice = fx::data("usb/root_hub.txt");
const char *const kReport = "DiskCount 1\nDisk1 AAA one\nPartCount 1\nP /a vfat 1 2 3 4%\n";

class HostContract : public fx::SandboxTest {
protected:
    void SetUp() override
    {
        fx::SandboxTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(host::sandbox::putUsbDevices(kOneDevice));
        // Its one disk gone once unmounted.
        ASSERT_TRUE(host::sandbox::putStorageReport(kReport, {"DiskCount 0\n"}));
        host::Database &db = host::theHost().db;
        db.addInstance(kHostTable, {{"Alias", "h1", 42}});
        db.addInstance(kHostTable, {{"Alias", "h2", 42}});
        db.addInstance(kMountedTable, {{"Alias", "m1", 85}, {"SerialNumber", "AAA", 91}});
    }
    static host::Outcome disable(const std::string &path)
    {
        host::Request r(SL_OP_MODIFY);
        r.addObject(path, 83, {{"Enable", "false", 84}});
        return r.run(fx::library());
    }
    static size_t instances(const char *table) { return host::theHost().db.below(table).size(); }
};

// Which request needs the database read, and the function that says it
// cannot be made.
struct NoReadCase {
    const char *name;
    uint32_t notifyId;  // 0: a MODIFY disabling the MountedDevice instance
    const char *func;
};
void PrintTo(const NoReadCase &c, std::ostream *os) { *os << c.name; }

class WithoutDatabaseRead : public HostContract,
                            public ::testing::WithParamInterface<NoReadCase> {};

// Adds without the deletes would put every instance in the table twice
// (2 -> 4 -> 6 Hosts): nothing is queued and the request says why.
TEST_P(WithoutDatabaseRead, AnswersMinusOneAndQueuesNothing)
{
    const NoReadCase &c = GetParam();
    host::theHost().nullGetFromDbFn = true;
    for (int round = 0; round < 2; ++round) {
        const host::Outcome out = c.notifyId != 0 ? notify(c.notifyId, {{"Product", "p"}})
                                                  : disable(std::string(kMountedTable) + "1.");
        EXPECT_EQ(out.result, -1);
        EXPECT_EQ(out.returned, -1);
        for (const Entry &e : out.entries) {
            EXPECT_EQ(e.kind, Entry::kRequest) << host::describe(out.entries);
        }
        EXPECT_EQ(*fx::exports().gpxSlData, nullptr);
    }
    EXPECT_EQ(fx::countLog(LOG_ERR, c.func, "pfnGetFromDb is NULL.\n"), 2u) << fx::dumpLogs();
    EXPECT_FALSE(fx::hasLog(LOG_ERR, c.func,
                            "[Device.USB.X_QUERNA_COM_MountedDevice.] Get value from DB failed\n"));
    EXPECT_FALSE(fx::hasLog(LOG_ERR, c.func, "[Device.USB.USBHosts.] Get value from DB failed\n"));
    EXPECT_EQ(instances(kHostTable), 2u);
    EXPECT_EQ(instances(kMountedTable), 1u);
    EXPECT_TRUE(host::sandbox::umountArgs().empty()) << "no unmount without its serial number";
    EXPECT_EQ(host::theHost().allocCount, 0)
        << "no temporary list made for a read that cannot be asked";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WithoutDatabaseRead,
    ::testing::Values(NoReadCase{"UsbNotification", 142, "usb_hosts_handleConnectedDevice"},
                      NoReadCase{"MountNotification", 143, "usb_hosts_handleMountedDevice"},
                      NoReadCase{"Disable", 0, "sl_usb_hosts_modify"}),
    [](const ::testing::TestParamInfo<NoReadCase> &i) { return std::string(i.param.name); });

TEST_F(HostContract, NullCallbackTableIsAHostWithoutDatabaseRead)
{
    for (uint32_t id : {142u, 143u}) {
        host::Request r(SL_OP_NOTIFY);
        r.notify(id, {{"Product", "p"}});
        EXPECT_EQ(fx::exports().handler(nullptr, r.data()), -1) << id;
        EXPECT_EQ(r.data()->iResult, -1);
        for (const Entry &e : host::snapshot(*r.data())) {
            EXPECT_EQ(e.kind, Entry::kRequest);
        }
    }
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_hosts_handleConnectedDevice", "pfnGetFromDb is NULL.\n"));
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_hosts_handleMountedDevice", "pfnGetFromDb is NULL.\n"));
}

// Each refresh and each unmount makes one temporary list for its database
// read and hands it back; a library that kept them would grow the host's
// heap by a list and its objects on every notification.
TEST_F(HostContract, EveryTemporaryListIsHandedBack)
{
    host::Host &h = host::theHost();
    const long live = host::liveAllocations();
    EXPECT_EQ(notify(142, {{"Product", "p"}}).result, 0);
    EXPECT_EQ(h.freedLists, 1);
    EXPECT_EQ(notify(143, {}).result, 0);
    EXPECT_EQ(h.freedLists, 2);
    const std::string first = h.db.below(kMountedTable).front()->path;
    EXPECT_EQ(disable(first).result, 0);
    EXPECT_EQ(h.freedLists, 3) << "one read for the unmount";
    EXPECT_EQ(disable(first).result, -1) << "gone from the database";
    EXPECT_EQ(h.freedLists, 4);
    host::Request r(SL_OP_MODIFY);
    r.addObject(first, 83, {{"Enable", "true", 84}});
    EXPECT_EQ(r.run(fx::library()).result, 0);
    EXPECT_EQ(h.freedLists, 4) << "no unmount, no read";
    EXPECT_EQ(h.badFrees, 0);
    EXPECT_EQ(host::liveAllocations(), live);
}

TEST_F(HostContract, FailedReadStillHandsItsListBack)
{
    host::theHost().dbFailCode = -7;
    EXPECT_EQ(notify(142, {{"Product", "p"}}).result, 0) << "a failed read still refreshes";
    EXPECT_EQ(disable(std::string(kMountedTable) + "1.").result, -7);
    EXPECT_EQ(host::theHost().freedLists, 2);
}

}  // namespace
