// A long day of a gateway in one process: thousands of notifications and
// unmounts, mixed, through the real .so.  Descriptors, the process heap
// (where the library's listing buffer lives), the host's live nodes and the
// stand-in's own records must stay where they were; every table must stay
// what the last refresh made it.  The library's status and unmount lines
// are served here by calling the stand-in script's function in process:
// thousands of shells would make the suite slow under valgrind and the
// emulator, and the other tests run the program through /bin/sh.
#include <dirent.h>

#include <algorithm>
#include <random>
#include <set>

#include "fixture.h"

namespace {

using fx::kHostTable;
using fx::kMountedTable;

// With a printer behind the stick.
const std::string kThreeDevices =
    fx::data("usb/hub_and_stick.txt") +
    "\n"
    "T:  Bus=01 Lev=02 Prnt=02 Port=04 Cnt=02 Dev#=  4 Spd=12   MxCh= 0\n"
    "D:  Ver= 1.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS= 8 #Cfgs=  1\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=07(print) Sub=01 Prot=02 Driver=usblp\n";
const std::string kOneDevice = fx::data("usb/root_hub.txt");
// Three disks, the last one's serial number needing quotes on the unmount line.
const std::string kReport = fx::data("storage/three_disks.txt");
// The same report's disks, by serial number, to make the report that an
// unmount leaves.
const std::pair<const char *, const char *> kDisks[] = {
    {"AAA", "Disk1 AAA one\nPartCount 1\nP /a vfat 1 2 3 4%\n"},
    {"BBB", "Disk2 BBB two\nPartCount 1\nP /b ext4 5 6 7 8%\n"},
    {"it's", "Disk3 it's three\nPartCount 2\nP /c1 ext4 9 9 9 9%\nP /c2 ntfs 8 8 8 88%\n"},
};

// The report of the disks still mounted.
std::string reportOf(const std::vector<std::string> &mounted)
{
    std::string disks;
    for (const auto &disk : kDisks) {
        if (std::find(mounted.begin(), mounted.end(), disk.first) != mounted.end()) {
            disks += disk.second;
        }
    }
    return "DiskCount " + std::to_string(mounted.size()) + "\n" + disks;
}

size_t openDescriptors()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

// The instances of a table and their aliases, which must all differ.
size_t checkedInstances(const char *table)
{
    std::set<std::string> aliases;
    size_t n = 0;
    for (const host::Object *o : host::theHost().db.below(table)) {
        const std::string rest = o->path.substr(std::string(table).size());
        if (rest.find('.') + 1 != rest.size()) {
            continue;  // below an instance
        }
        ++n;
        const host::Param *alias = o->param("Alias");
        EXPECT_NE(alias, nullptr) << o->path;
        if (alias != nullptr) {
            EXPECT_TRUE(aliases.insert(alias->value).second) << alias->value << " twice";
        }
    }
    return n;
}

class Soak : public fx::SandboxTest {
protected:
    void TearDown() override
    {
        host::sandbox::serveScriptInProcess(false);
        fx::SandboxTest::TearDown();
    }
};

TEST_F(Soak, ThousandsOfMixedRequestsLeaveNothingBehind)
{
    host::Host &h = host::theHost();
    host::sandbox::serveScriptInProcess(true);
    ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
    ASSERT_TRUE(host::sandbox::putUsbDevices(kThreeDevices));
    logSettings(3, 1);  // errors only: the log capture is not what is soaked

    std::minstd_rand random(20261223);
    size_t devices = 3;
    size_t partitions = 0;
    std::vector<std::string> mounted = {"AAA", "BBB", "it's"};
    size_t descriptors = 0;
    size_t heap = 0;
    long live = 0;
    constexpr int kRequests = 3000;
    constexpr int kWarmUp = 200;
    for (int i = 0; i < kRequests; ++i) {
        // What the host records of each request, not the library's doing.
        h.syslog.clear();
        h.spawned.clear();
        h.dbReads.clear();
        switch (random() % 4) {
        case 0: {
            devices = (random() % 2 == 0) ? 3 : 1;
            ASSERT_TRUE(host::sandbox::putUsbDevices(devices == 3 ? kThreeDevices : kOneDevice));
            ASSERT_EQ(notify(142, {{"Product", "p"}}).result, 0) << i << fx::dumpLogs();
            break;
        }
        case 1:
            if (random() % 4 == 0) {
                ASSERT_TRUE(host::sandbox::putStorageState(kReport));
                mounted = {"AAA", "BBB", "it's"};
            }
            ASSERT_EQ(notify(143, {}).result, 0) << i << fx::dumpLogs();
            partitions = checkedInstances(kMountedTable);
            break;
        case 2: {
            const std::vector<const host::Object *> rows = h.db.below(kMountedTable);
            if (rows.empty()) {
                break;
            }
            const host::Object &row = *rows[random() % rows.size()];
            const std::string path = row.path;
            // The script's next report lacks the disk, once it is unmounted.
            std::vector<std::string> left = mounted;
            left.erase(std::remove(left.begin(), left.end(), row.param("SerialNumber")->value),
                       left.end());
            ASSERT_TRUE(host::sandbox::putStorageState(reportOf(mounted), {reportOf(left)}));
            host::Request r(SL_OP_MODIFY);
            r.addObject(path, 83, {{"Enable", random() % 3 == 0 ? "true" : "false", 84}});
            ASSERT_EQ(r.run(fx::library()).result, 0) << i << fx::dumpLogs();
            if (!host::sandbox::umountArgs().empty()) {
                mounted = left;
            }
            partitions = checkedInstances(kMountedTable);
            break;
        }
        default:
            ASSERT_EQ(request(random() % 2 == 0 ? SL_OP_GET : SL_OP_INIT).result, 0);
            break;
        }
        ASSERT_EQ(checkedInstances(kHostTable), devices) << i;
        ASSERT_EQ(checkedInstances(kMountedTable), partitions) << i;
        ASSERT_EQ(h.badFrees, 0);
        if (i == kWarmUp) {
            descriptors = openDescriptors();
            heap = fx::heapInUse();
            live = host::liveAllocations();
        }
        if (i > kWarmUp && i % 500 == 0) {
            ASSERT_EQ(openDescriptors(), descriptors) << i;
            ASSERT_EQ(host::liveAllocations(), live) << i;
        }
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(host::liveAllocations(), live);
    // Some slack for the allocator's own bookkeeping; a listing buffer kept
    // per USB refresh would be hundreds of kilobytes by now.
    EXPECT_LT(fx::heapInUse(), heap + 64 * 1024) << heap << " bytes in use after the warm-up";
    // The stand-in counts instance numbers only for tables that exist.
    EXPECT_LE(h.db.counters(), devices + 2) << "one Device table per Host, and the two tables";
    EXPECT_GT(h.freedLists, kRequests / 4);
}

}  // namespace
