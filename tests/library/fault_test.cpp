// Every allocation the library asks of the host, failing in turn, with the
// response applied to the stand-in's data model as the daemon applies it.
// For every k the request ends in one of two ways: it succeeds and the table
// is the fresh scan, or it answers -12 and the table holds no instance twice
// (none read before the request beside one added by it).  A run whose
// failing allocation was really asked for never answers 0.
#include <syslog.h>

#include <functional>
#include <set>

#include "fixture.h"

namespace {

// Disks AAA and BBB of one partition each, then "it's" of two.
const std::string kReport = fx::data("storage/three_disks.txt");
// What the script reports once disk AAA, disk BBB or both are unmounted.
const std::string kDiskC =
    "Disk3 it's three\nPartCount 2\nP /c1 ext4 9 9 9 9%\nP /c2 ntfs 8 8 8 88%\n";
const std::string kWithoutA =
    "DiskCount 2\nDisk2 BBB two\nPartCount 1\nP /b ext4 5 6 7 8%\n" + kDiskC;
const std::string kWithoutB =
    "DiskCount 2\nDisk1 AAA one\nPartCount 1\nP /a vfat 1 2 3 4%\n" + kDiskC;
const std::string kWithoutAB = "DiskCount 1\n" + kDiskC;

using fx::kHostTable;
using fx::kMountedTable;

std::set<std::string> instancesOf(const char *table)
{
    return host::theHost().db.instancesOf(table);
}

// A row: the parameters of an instance and of the objects below it, less
// those that name the row itself (Alias, Parent), so that rows of two scans
// of the same devices compare equal.
std::multiset<std::string> rowsOf(const char *table)
{
    std::multiset<std::string> rows;
    for (const std::string &path : instancesOf(table)) {
        std::string row;
        for (const host::Object *o : host::theHost().db.below(path)) {
            for (const host::Param &p : o->params) {
                if (p.name != "Alias" && p.name != "Parent") {
                    row += o->path.substr(path.size()) + p.name + "=" + p.value + ";";
                }
            }
        }
        rows.insert(row);
    }
    return rows;
}

std::string show(const std::multiset<std::string> &rows)
{
    std::string out;
    for (const std::string &r : rows) {
        out += "  " + r + "\n";
    }
    return out;
}

class FaultSweep : public fx::SandboxTest {
protected:
    // Runs serve() from the database as it stands now, first without a
    // failure (the fresh scan), then with the k-th allocation failing, k =
    // 1, 2, ... until a run asks for fewer than k; checks every outcome and
    // returns the number of runs that hit a failing allocation.
    // The first allocation is the refresh's temporary list, made before
    // anything is queued: its failure leaves the table as it was and is
    // logged by the function named.
    int sweep(const char *table, const char *listMaker, const std::function<host::Outcome()> &serve)
    {
        host::Host &h = host::theHost();
        const host::Database initial = h.db;
        const std::set<std::string> before = instancesOf(table);
        const std::multiset<std::string> rowsBefore = rowsOf(table);

        h.failAllocAt = 0;
        const host::Outcome clean = serve();
        EXPECT_EQ(clean.result, 0) << host::describe(clean.entries);
        EXPECT_TRUE(clean.refused.empty()) << clean.refused.front();
        const std::multiset<std::string> fresh = rowsOf(table);
        for (const std::string &path : instancesOf(table)) {
            EXPECT_EQ(before.count(path), 0u) << path << " survived the refresh";
        }

        int hits = 0;
        for (long k = 1;; ++k) {
            h.db = initial;
            h.syslog.clear();
            h.failAllocAt = k;
            const host::Outcome out = serve();
            h.failAllocAt = 0;
            if (h.allocCount < k) {
                break;
            }
            ++hits;
            check(table, k, out, before, fresh);
            if (k == 1) {
                EXPECT_TRUE(fx::hasLog(LOG_CRIT, listMaker, "Creating object failed\n"));
                EXPECT_EQ(show(rowsOf(table)), show(rowsBefore));
                EXPECT_EQ(instancesOf(table), before);
            }
            host::releaseAll();
            if (HasFailure()) {
                break;
            }
        }
        return hits;
    }

    void check(const char *table, long k, const host::Outcome &out,
               const std::set<std::string> &before, const std::multiset<std::string> &fresh)
    {
        const std::string where = "allocation " + std::to_string(k) + "\n" +
                                  host::describe(out.entries) + "table:\n" + show(rowsOf(table)) +
                                  "fresh scan:\n" + show(fresh);
        EXPECT_EQ(out.result, -12) << where;
        EXPECT_EQ(out.returned, out.result) << where;
        EXPECT_EQ(*fx::exports().gpxSlData, nullptr) << where;
        size_t kept = 0;
        size_t added = 0;
        for (const std::string &path : instancesOf(table)) {
            (before.count(path) != 0 ? kept : added) += 1;
        }
        EXPECT_TRUE(kept == 0 || added == 0) << kept << " instances read before the request beside "
                                             << added << " it added; " << where;
        EXPECT_LE(added, fresh.size()) << where;
        const bool logged =
            fx::hasLog(LOG_CRIT, "HELP_CREATE_OBJ", " malloc failed\n") ||
            fx::hasLog(LOG_CRIT, "usb_utils_addPxslObj", "Failed to allocate memory \n");
        bool paramLogged = false;
        for (const fx::Log &l : fx::logs()) {
            paramLogged =
                paramLogged || (l.priority == LOG_CRIT && l.func == "usb_utils_addPxslObj" &&
                                l.text.rfind("Failed to add param [", 0) == 0);
        }
        EXPECT_TRUE(logged || paramLogged) << "the failure is logged; " << where;
    }

    // after: the reports the script serves once each disk is unmounted.
    host::Outcome modify(const std::vector<std::string> &disabled,
                         const std::vector<std::string> &after)
    {
        EXPECT_TRUE(host::sandbox::putStorageReport(kReport, after));
        host::Request r(SL_OP_MODIFY);
        for (const std::string &path : disabled) {
            r.addObject(path, 83, {{"Enable", "false", 84}});
        }
        return r.run(fx::library());
    }

    // The MountedDevice table as a refresh of kReport leaves it: instances
    // 1 (AAA), 2 (BBB), 3 and 4 (it's).
    void mountAll()
    {
        ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
        ASSERT_EQ(notify(143, {}).result, 0);
        ASSERT_EQ(instancesOf(kMountedTable).size(), 4u);
    }
};

TEST_F(FaultSweep, UsbRefresh)
{
    ASSERT_TRUE(host::sandbox::putUsbDevices(fx::data("usb/hub_and_stick.txt")));
    host::Database &db = host::theHost().db;
    for (const char *alias : {"a", "b", "c"}) {
        const host::Object &o =
            db.addInstance(kHostTable, {{"Alias", alias, 42}, {"Name", "gone", 44}});
        db.put(o.path + "Device.1.", {{"Rate", "Full", 66}});
    }
    const int hits = sweep(kHostTable, "usb_hosts_handleConnectedDevice", [&] {
        return notify(142, {{"Product", "p"}});
    });
    EXPECT_GT(hits, 30) << "the sweep reached every allocation of the refresh";
}

TEST_F(FaultSweep, StorageRefresh)
{
    mountAll();
    ASSERT_TRUE(host::sandbox::putStorageReport("DiskCount 1\nDisk1 NEW new\nPartCount 2\n"
                                                "P /n1 vfat 1 1 1 1%\nP /n2 vfat 2 2 2 2%\n"));
    const int hits =
        sweep(kMountedTable, "usb_hosts_handleMountedDevice", [&] { return notify(143, {}); });
    EXPECT_GT(hits, 15);
}

TEST_F(FaultSweep, DisableOneInstance)
{
    mountAll();
    const int hits = sweep(kMountedTable, "sl_usb_hosts_modify", [&] {
        return modify({std::string(kMountedTable) + "1."}, {kWithoutA});
    });
    EXPECT_GT(hits, 20);
}

TEST_F(FaultSweep, DisableTwoInstances)
{
    mountAll();
    const int hits = sweep(kMountedTable, "sl_usb_hosts_modify", [&] {
        // Named as a request may name them: one without its trailing dot.
        return modify({std::string(kMountedTable) + "2", std::string(kMountedTable) + "1."},
                      {kWithoutB, kWithoutAB});
    });
    EXPECT_GT(hits, 20);
    EXPECT_EQ(host::sandbox::umountArgs(), (std::vector<std::string>{"BBB", "AAA"}));
}

}  // namespace
