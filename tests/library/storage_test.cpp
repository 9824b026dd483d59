// Mounted storage: the status report becomes the MountedDevice table, and a
// disabled instance has its disk unmounted by the stand-in status script,
// run by a real /bin/sh inside the sandbox.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "fixture.h"

namespace {

using host::Entry;
using host::Param;

using fx::kMountedTable;
// Checks a storage library from two sides: how it turns a disk report into table rows, and how it
// reacts when a request disables one of those rows. Tests place a report in the sandbox, send an
// event or a modify request, and compare the resulting entries, shell commands, log lines and
// database with what they expect. The Storage fixture supplies the ways in, and Unmount builds on
// it by first publishing a three-row table, so its tests start from known instance numbers. The
// host object is shared state that records commands and database reads, which is why setup clears
// those records before a test counts them.
constexpr const char *kScript = "/opt/querna/etc/usb_automount_status.sh";

// Two disks, the first one's name ending in blanks; three partitions.
const std::string kReport = fx::data("storage/two_disks.txt");
// What the script reports once disk 2 (ZA1B2C3D), disk 1 (5VMCQ8ZK) or both
// are unmounted.
const std::string kDisk1Left = kReport.substr(0, kReport.find("Disk2 ")).replace(10, 1, "1");
// The surviving record keeps its Disk2 label under a count of 1. FalseReadings expects result 0
// with this report, so the reader must accept a label that does not match the position.
const std::string kDisk2Left = "DiskCount 1\n" + kReport.substr(kReport.find("Disk2 "));
const std::string kNoDiskLeft = "DiskCount 0\n";

// One expected row, with fields in the order of a partition record and the serial of the owning
// disk added last. The record "P /a vfat 1 2 3 4%" under disk AAA becomes /a, vfat, 1, 2, 3, 4,
// AAA.
struct Part {
    const char *path, *fs, *total, *used, *free, *percent, *serial;  // percent null: left out
};

// Builds the complete parameter list of a row. The list is later compared as text, so names,
// values, ids and order must all match what the library appends.
std::vector<Param> partParams(const Part &p, const std::string &alias)
{
    std::vector<Param> v{{"Alias", alias, 85},       {"Enable", "1", 84},
                         {"MountPath", p.path, 86},  {"FileSystem", p.fs, 87},
                         {"TotalSize", p.total, 88}, {"UsedSpace", p.used, 89},
                         {"FreeSpace", p.free, 90}};
    // The percentage, id 92, comes before the serial number, id 91. Sorting by id here would break
    // the comparison.
    if (p.percent) v.push_back({"PercentageUsage", p.percent, 92});
    v.push_back({"SerialNumber", p.serial, 91});
    return v;
}

// Compares the added entries with the wanted rows position by position, so the order of partitions
// counts too. A failing ASSERT leaves only this helper; the calling test goes on.
void expectParts(const host::Outcome &out, const std::vector<Part> &want)
{
    const std::vector<const Entry *> a = fx::adds(out);
    // The sizes must agree before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(a.size(), want.size()) << host::describe(out.entries);
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(a[i]->path, kMountedTable);
        ASSERT_FALSE(a[i]->params.empty());
        // The alias is taken over from the actual entry because only its beginning is predictable.
        // The prefix is checked on its own, and the full value then goes into the expected list so
        // that the rest can be compared exactly.
        const std::string alias = a[i]->params[0].value;
        EXPECT_EQ(alias.rfind("CPE-USB-X_QUERNA_COM_MountedDevice-", 0), 0u) << alias;
        EXPECT_EQ(host::describe(a[i]->params), host::describe(partParams(want[i], alias)))
            << "partition " << i;
    }
}

// The rows that kReport must produce. Other tests pick from them by index: 0 and 1 belong to disk
// 5VMCQ8ZK, 2 to disk ZA1B2C3D. The serial is repeated for each partition of a disk.
const std::vector<Part> kReportParts = {
    {"/mnt/usb/sda1", "vfat", "15.6G", "2.1G", "13.5G", "14", "5VMCQ8ZK"},
    {"/mnt/usb/sda2", "ext4", "100.0G", "50.2G", "49.8G", "51", "5VMCQ8ZK"},
    {"/mnt/usb/sdb1", "ntfs", "29.8G", "29.8G", "0", "100", "ZA1B2C3D"},
};

class Storage : public fx::SandboxTest {
protected:
    // Setup in Unmount relies on apply being true by default, because its tests need the rows in
    // the database and not just in the outcome.
    host::Outcome storageEvent(bool apply = true) { return notify(143, {}, apply); }
    // The reader called directly while a request is served, for its result.
    int32_t readDirect(uint32_t arg, std::vector<Entry> *entries)
    {
        // The reader appends to whatever request the library's global pointer names, so a request
        // has to exist and be installed before the direct call.
        host::Request r(SL_OP_NOTIFY);
        *fx::exports().gpxSlData = r.data();
        // The pointer is cleared right after the call because r dies when this method returns. The
        // entries are copied out before that, while r still owns them.
        const int32_t rc = fx::exports().getUSBInfo(arg);
        *fx::exports().gpxSlData = nullptr;
        *entries = host::snapshot(*r.data());
        return rc;
    }
    // Sends one modify request holding the objects in the given order, all under the same object
    // id. The order matters to tests in which a later object depends on an earlier one.
    host::Outcome modify(const std::vector<std::pair<std::string, std::vector<Param>>> &objects,
                         int16_t objId = 83)
    {
        host::Request r(SL_OP_MODIFY);
        for (const auto &o : objects) r.addObject(o.first, objId, o.second);
        return r.run(fx::library());
    }
    // Gives the full instance path with its trailing dot, so inst(3) is the table path followed by
    // "3.".
    static std::string inst(int n) { return std::string(kMountedTable) + std::to_string(n) + "."; }
};

TEST_F(Storage, ReportBecomesTheTable)
{
    ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
    // This row takes instance number 1 and matches no disk in the report, so it shows that old
    // rows go away and that the new ones are numbered from 2.
    host::theHost().db.addInstance(kMountedTable,
                                   {{"Alias", "old", 85}, {"SerialNumber", "GONE", 91}});
    const host::Outcome out = storageEvent();
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(fx::deletes(out), std::vector<std::string>{inst(1)});
    expectParts(out, kReportParts);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(out.refused.empty()) << out.refused.front();
    // Comparing the whole list also proves that one event starts exactly one command.
    EXPECT_EQ(host::theHost().spawned, std::vector<std::string>{std::string(kScript) + " status"});

    EXPECT_TRUE(fx::hasLog(LOG_INFO, "usb_utils_getUSBInfo", "Disk count -> 2\n"));
    // The two blanks before the bracket belong to the disk name: the reader must not trim them.
    EXPECT_TRUE(fx::hasLog(LOG_INFO, "usb_utils_getUSBInfo",
                           "Disk [0] : diskname [Raven 2TB External  ]\n"));
    EXPECT_TRUE(fx::hasLog(LOG_INFO, "usb_utils_getUSBInfo",
                           "Disk [1] : diskname [Kestrel Pocket Drive]\n"));
    EXPECT_TRUE(fx::hasLog(LOG_DEBUG, "usb_utils_getUSBInfo", "Disk [0] : diskpartcount [2]\n"));
    EXPECT_TRUE(fx::hasLog(
        LOG_INFO, "usb_utils_getUSBInfo",
        "Enable [0] diskpath [/mnt/usb/sda1] sDiskInfoFileSystem [vfat] diskinfosize [15.6G] "
        "DiskInfoFree [13.5G] diskinfoused [2.1G] sDiskInfoPerUsed [14]\n"));
    EXPECT_TRUE(fx::hasLog(LOG_DEBUG, "usb_hosts_handleMountedDevice",
                           "Object to be deleted [" + inst(1) + "]\n"));

    host::Database &db = host::theHost().db;
    EXPECT_EQ(db.find(inst(1)), nullptr);
    // Stops here if a row is absent, since the next line dereferences the result of find. Three
    // partitions after the old instance 1 give the numbers 2, 3 and 4.
    for (int i = 2; i <= 4; ++i) ASSERT_NE(db.find(inst(i)), nullptr) << db.show();
    EXPECT_EQ(db.find(inst(4))->param("SerialNumber")->value, "ZA1B2C3D");
}

// With argument 1 nothing is appended, and the logged percentage keeps its sign: "14%" here
// against "14" in the log of the previous test, where rows are built.
TEST_F(Storage, NonZeroArgumentReadsAndLogsOnly)
{
    ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
    std::vector<Entry> entries;
    EXPECT_EQ(readDirect(1, &entries), 0);
    EXPECT_TRUE(entries.empty()) << host::describe(entries);
    EXPECT_TRUE(fx::hasLog(
        LOG_INFO, "usb_utils_getUSBInfo",
        "Enable [0] diskpath [/mnt/usb/sda1] sDiskInfoFileSystem [vfat] diskinfosize [15.6G] "
        "DiskInfoFree [13.5G] diskinfoused [2.1G] sDiskInfoPerUsed [14%]\n"));
}

TEST_F(Storage, MissingReportFailsAndLeavesOnlyDeletes)
{
    // Both files have to go. With the script still in place, the status command could write a
    // report again before the reader opens it.
    unlink("/tmp/usb_info.txt");
    unlink(kScript);
    host::theHost().db.addInstance(kMountedTable, {{"Alias", "old", 85}});
    std::vector<Entry> entries;
    // The status line still goes to the shell, which says on standard error
    // that the script is not there: that is part of what is checked here,
    // and kept out of the suite's log.
    ::testing::internal::CaptureStderr();
    // Both kinds of message are expected from this one failed read: the error about the file and
    // the notice that nothing is mounted.
    EXPECT_EQ(readDirect(0, &entries), -1);
    const std::string shell = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shell.find(std::string(kScript) + ": not found"), std::string::npos) << shell;
    // The status command was started once even though the script is gone, so the reader does not
    // check for the script first.
    EXPECT_EQ(host::theHost().spawned, std::vector<std::string>{std::string(kScript) + " status"});
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBInfo", "failed to read /tmp/usb_info.txt\n"));
    EXPECT_TRUE(
        fx::hasLog(LOG_INFO, "usb_utils_getUSBInfo", "No USB/SATA Storage Devices mounted.\n"));
    ::testing::internal::CaptureStderr();
    const host::Outcome out = storageEvent();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(": not found"), std::string::npos);
    // The reader's -1 does not become the result of the event. The event answers 0, deletes the
    // old row and adds none, which leaves the table empty.
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(fx::deletes(out), std::vector<std::string>{inst(1)});
    EXPECT_TRUE(fx::adds(out).empty());
}

// Reports in the grammar's corners, read directly for the reader's result.
struct ReportCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    const char *report;
    int32_t result;
    // Rows read before an error remain appended, so a case may expect -1 and still list parts.
    std::vector<Part> parts;
    const char *log;  // a message that must be logged (ERROR or INFO), or ""
};
// Lets the test framework print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }

class StorageReports : public Storage, public ::testing::WithParamInterface<ReportCase> {};

// Fields are taken one after another whatever the line breaks. In the short record case, "P /a
// vfat 1 2 3" lacks its percentage, so the P of the next line is used for it. The second record
// then starts at /b, takes ext4 as its path, and runs out of input after 8, which gives one row
// and the result -1.
TEST_P(StorageReports, ReadAsTheGrammarSays)
{
    const ReportCase &c = GetParam();
    ASSERT_TRUE(host::sandbox::putStorageReport(c.report));
    std::vector<Entry> entries;
    EXPECT_EQ(readDirect(0, &entries), c.result);
    // expectParts takes an outcome, so the entries of the direct read are wrapped in one.
    host::Outcome out;
    out.entries = entries;
    expectParts(out, c.parts);
    if (*c.log != '\0') {
        // The text is compared whole, so a trailing newline counts. The messages about diskname
        // and diskpartcount are expected without one, the others with one.
        bool found = false;
        for (const fx::Log &l : fx::logs())
            found = found || (l.func == "usb_utils_getUSBInfo" && l.text == c.log);
        EXPECT_TRUE(found) << c.log;
    }
}

// A percentage is cut at a percent sign that follows other text, so "7%%x" gives 7, while a lone
// "%" stays. Numbers outside 0 to 100, such as 101 and -5, drop the parameter but keep the row;
// "-" is no number and passes through. A disk name runs to the end of its line or to an equals
// sign, and a disk with no partitions adds no row without disturbing the next disk.
INSTANTIATE_TEST_SUITE_P(
    Reports, StorageReports,
    ::testing::Values(
        ReportCase{
            "NoDisks", "DiskCount 0\nDisk1 X Y\n", 0, {}, "No USB/SATA Storage Devices mounted.\n"},
        ReportCase{"EmptyReport", "", -1, {}, "failed to read diskcount from /tmp/usb_info.txt\n"},
        ReportCase{"CountNotANumber",
                   "DiskCount two\n",
                   -1,
                   {},
                   "failed to read diskcount from /tmp/usb_info.txt\n"},
        ReportCase{
            "DiskWithoutPartitionsLeavesNoGap",
            "DiskCount 3\nDisk1 AAA one\nPartCount 1\nP /a vfat 1 2 3 4%\n"
            "Disk2 BBB two\nPartCount 0\nDisk3 CCC three\nPartCount 1\nP /c ext4 5 6 7 8\n",
            0,
            {{"/a", "vfat", "1", "2", "3", "4", "AAA"}, {"/c", "ext4", "5", "6", "7", "8", "CCC"}},
            "Disk [1] : diskpartcount [0]\n"},
        ReportCase{"MoreDisksCountedThanPresent",
                   "DiskCount 2\nDisk1 AAA one\nPartCount 1\nP /a vfat 1 2 3 4%\n",
                   -1,
                   {{"/a", "vfat", "1", "2", "3", "4", "AAA"}},
                   "failed to read diskname from /tmp/usb_info.txt"},
        ReportCase{"MissingPartitionCount",
                   "DiskCount 1\nDisk1 AAA one\n",
                   -1,
                   {},
                   "failed to read diskpartcount from /tmp/usb_info.txt"},
        ReportCase{"ShortPartitionRecordReadsOutOfStep",
                   "DiskCount 1\nDisk1 AAA one\nPartCount 2\nP /a vfat 1 2 3\nP /b ext4 5 6 7 8\n",
                   -1,
                   {{"/a", "vfat", "1", "2", "3", "P", "AAA"}},
                   "failed to read diskpartvalue from /tmp/usb_info.txt\n"},
        ReportCase{"DiskNameStopsAtEqualsSign",
                   "DiskCount 1\nDisk1 AAA Some Name=Parts 1\nP /a vfat 1 2 3 9%\n",
                   0,
                   {{"/a", "vfat", "1", "2", "3", "9", "AAA"}},
                   "Disk [0] : diskname [Some Name]\n"},
        ReportCase{"RecordsFollowOrderNotLines",
                   "DiskCount 1 Disk1 AAA one\nPartCount 1 P /a vfat 1 2 3 50%",
                   0,
                   {{"/a", "vfat", "1", "2", "3", "50", "AAA"}},
                   ""},
        ReportCase{"PercentagesTrimmedAndTested",
                   "DiskCount 1\nDisk1 AAA one\nPartCount 6\n"
                   "P /1 f 1 2 3 100\nP /2 f 1 2 3 101%\nP /3 f 1 2 3 -5%\nP /4 f 1 2 3 -\nP /5 f "
                   "1 2 3 %\n"
                   "P /6 f 1 2 3 7%%x\n",
                   0,
                   {{"/1", "f", "1", "2", "3", "100", "AAA"},
                    {"/2", "f", "1", "2", "3", nullptr, "AAA"},
                    {"/3", "f", "1", "2", "3", nullptr, "AAA"},
                    {"/4", "f", "1", "2", "3", "-", "AAA"},
                    {"/5", "f", "1", "2", "3", "%", "AAA"},
                    {"/6", "f", "1", "2", "3", "7", "AAA"}},
                   ""},
        // A serial number longer than its field spills into the disk name.
        ReportCase{"OverlongSerialSpillsIntoTheName",
                   "DiskCount 1\nDisk1 "
                   "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSTAIL x\n"
                   "PartCount 1\nP /a vfat 1 2 3 4\n",
                   0,
                   {{"/a", "vfat", "1", "2", "3", "4",
                     "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"}},
                   "Disk [0] : diskname [TAIL x]\n"}),
    [](const ::testing::TestParamInfo<ReportCase> &i) { return std::string(i.param.name); });

// --- Unmount on disable -------------------------------------------------

class Unmount : public Storage {
protected:
    void SetUp() override
    {
        Storage::SetUp();
        // A skip raised in the base setup returns only from that method, so it has to be tested
        // here before more setup is done.
        if (IsSkipped()) return;
        // Unless a test says otherwise, the unmount takes disk 2 away.
        ASSERT_TRUE(host::sandbox::putStorageReport(kReport, {kDisk1Left}));
        ASSERT_EQ(storageEvent().result, 0);  // instances 1, 2 (disk 1) and 3 (disk 2)
        // The event above has already run a status command. Clearing the records lets each test
        // count only what its own request causes.
        host::theHost().spawned.clear();
        host::theHost().dbReads.clear();
        host::theHost().syslog.clear();
    }
    // Makes the parameter list that asks for a change of state; the library recognises it by id
    // 84.
    static std::vector<Param> enable(const char *value) { return {{"Enable", value, 84}}; }
};

// Follows one disable from start to end: the unmount command, then a status command for a fresh
// report, then the old rows deleted and the remaining ones added after the request's own entry.
TEST_F(Unmount, DisableUnmountsThatDiskAndRepublishesOnce)
{
    const host::Outcome out = modify({{inst(3), enable("false")}});
    EXPECT_EQ(out.returned, 0);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(*fx::exports().gpxSlData, nullptr);
    // The script sees the bare serial, while the command line below has it in single quotes. The
    // shell removes them.
    EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{"ZA1B2C3D"});
    ASSERT_EQ(host::theHost().spawned.size(), 2u);
    EXPECT_EQ(host::theHost().spawned[0], std::string(kScript) + " umount 'ZA1B2C3D'");
    EXPECT_EQ(host::theHost().spawned[1], std::string(kScript) + " status");
    ASSERT_GE(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].kind, Entry::kRequest);
    // The rows of disk 1 are deleted as well, though it stays mounted. The table is rebuilt rather
    // than patched, so its instance numbers change.
    EXPECT_EQ(fx::deletes(out), (std::vector<std::string>{inst(1), inst(2), inst(3)}));
    expectParts(out, {kReportParts[0], kReportParts[1]});
    EXPECT_TRUE(fx::hasLog(LOG_DEBUG, "sl_usb_hosts_modify", "Unmounting [ZA1B2C3D].\n"));
    EXPECT_EQ(fx::countLog(LOG_INFO, "sl_usb_hosts_modify", "Unmounted Successfully\n"), 1u);
    EXPECT_TRUE(fx::hasLog(LOG_DEBUG, "sl_usb_hosts_modify", "Modify Return: [0]\n"));

    const std::string shown = host::theHost().db.show();
    EXPECT_EQ(shown.find("ZA1B2C3D"), std::string::npos) << shown;
    size_t rows = 0;
    // Each hit moves the search start one character on, so the same match is not found twice. Disk
    // 1 has two partitions, hence two rows.
    for (size_t at = 0; (at = shown.find("SerialNumber = \"5VMCQ8ZK\"", at)) != std::string::npos;
         ++at)
        ++rows;
    EXPECT_EQ(rows, 2u) << shown;
}

// Incomplete or unknown words such as "tru", "yes" and "2" must not unmount. The single entry left
// is the request itself, and the database is not even read.
TEST_F(Unmount, TrueOrUndecidedChangesNothing)
{
    for (const char *value : {"1", "true", "tru", "t", "yes", "TRUE", "2"}) {
        const host::Outcome out = modify({{inst(1), enable(value)}});
        EXPECT_EQ(out.result, 0) << value;
        ASSERT_EQ(out.entries.size(), 1u) << value << "\n" << host::describe(out.entries);
    }
    EXPECT_TRUE(host::theHost().spawned.empty());
    EXPECT_TRUE(host::theHost().dbReads.empty());
}

// The empty string, "0" and beginnings of "false" all count as false. Compare "t" and "tru" above,
// which cause no unmount.
TEST_F(Unmount, FalseReadings)
{
    for (const char *value : {"", "0", "f", "fa", "fals", "false"}) {
        // The previous round left only disk 2 in the report, so both disks are put back and the
        // table is published again.
        ASSERT_TRUE(host::sandbox::putStorageReport(kReport, {kDisk2Left}));
        storageEvent();
        host::theHost().spawned.clear();
        // Each republish hands out new instance numbers, so the first row is looked up instead of
        // assuming inst(1). It belongs to disk 1, which matches the report kDisk2Left that
        // follows.
        const std::vector<const host::Object *> rows = host::theHost().db.below(kMountedTable);
        ASSERT_FALSE(rows.empty());
        const host::Outcome out = modify({{rows.front()->path, enable(value)}});
        EXPECT_EQ(out.result, 0) << value;
        EXPECT_EQ(host::theHost().spawned.size(), 2u) << "'" << value << "'";
    }
}

TEST_F(Unmount, UndecidedFollowsTheLastDecision)
{
    // Two unmounts are expected, so two later reports are supplied: disk 2 alone after the first,
    // nothing after the second.
    ASSERT_TRUE(host::sandbox::putStorageState(kReport, {kDisk2Left, kNoDiskLeft}));
    // "maybe" decides nothing by itself and takes over the "false" of the object before it, so
    // disk 2 is unmounted too.
    const host::Outcome out = modify({{inst(1), enable("false")}, {inst(3), enable("maybe")}});
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(host::sandbox::umountArgs(), (std::vector<std::string>{"5VMCQ8ZK", "ZA1B2C3D"}));
    EXPECT_EQ(fx::deletes(out).size(), 3u) << "one republish";
    EXPECT_TRUE(fx::adds(out).empty()) << host::describe(out.entries);
    EXPECT_EQ(host::theHost().dbReads.size(), 1u);

    // The same word after "true" means no unmount. Instance 99 does not exist, and the result is
    // still 0 because no serial number has to be looked up.
    const host::Outcome again = modify({{inst(99), enable("true")}, {inst(99), enable("maybe")}});
    EXPECT_EQ(again.result, 0);
    // The recorded arguments add up over requests, so a count still at 2 means that the second
    // request unmounted nothing.
    EXPECT_EQ(host::sandbox::umountArgs().size(), 2u);
}

// A disable without a known serial must fail before it has any effect: no command, no deletes, and
// three rows still in the table. An instance that does not exist gives the same -1.
TEST_F(Unmount, SerialNumberIsLookedUpBeforeAnythingIsAppended)
{
    host::theHost().db.find(inst(2))->params.clear();  // no SerialNumber
    const host::Outcome out = modify({{inst(2), enable("false")}});
    EXPECT_EQ(out.result, -1);
    EXPECT_TRUE(
        fx::hasLog(LOG_ERR, "sl_usb_hosts_modify", "Unable to fetch SerialNumber from DB.\n"));
    EXPECT_TRUE(fx::deletes(out).empty());
    EXPECT_TRUE(host::sandbox::umountArgs().empty());
    EXPECT_EQ(host::theHost().db.below(kMountedTable).size(), 3u) << "table untouched";

    const host::Outcome missing = modify({{inst(42), enable("false")}});
    EXPECT_EQ(missing.result, -1);
}

// Neither the request nor the database read need carry the final dot for the names to match. The
// deletion is still logged with the dotted path.
TEST_F(Unmount, RequestNameWithoutTrailingDotIsMatched)
{
    std::string name = inst(3);
    name.pop_back();
    host::theHost().dbDropTrailingDot = true;
    const host::Outcome out = modify({{name, enable("false")}});
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{"ZA1B2C3D"});
    EXPECT_TRUE(
        fx::hasLog(LOG_DEBUG, "sl_usb_hosts_modify", "Object to be deleted [" + inst(1) + "]\n"));
}

// Disk 2 is already gone when instance 77 fails the request. Leaving the table alone at that point
// would keep a row for an unmounted disk, so the rebuild has to happen despite the -1.
TEST_F(Unmount, LaterFailureStillRepublishesEarlierUnmounts)
{
    const host::Outcome out = modify({{inst(3), enable("false")}, {inst(77), enable("false")}});
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{"ZA1B2C3D"});
    EXPECT_EQ(fx::deletes(out).size(), 3u);
    expectParts(out, {kReportParts[0], kReportParts[1]});
    EXPECT_EQ(host::theHost().db.below(kMountedTable).size(), 2u) << host::theHost().db.show();
}

TEST_F(Unmount, OnlyMountedDeviceObjectsAndEnableIdsCount)
{
    // Another object id: skipped whatever its parameters.
    EXPECT_EQ(modify({{inst(3), enable("false")}}, 41).result, 0);
    // A parameter named Enable with another id: ignored.
    EXPECT_EQ(modify({{inst(3), {{"Enable", "false", 85}}}}).result, 0);
    // Covers both requests above. They come first because the last request of this test does start
    // commands.
    EXPECT_TRUE(host::theHost().spawned.empty());
    EXPECT_TRUE(
        fx::hasLog(LOG_DEBUG, "sl_usb_hosts_modify", "Get Obj Id =[41] [" + inst(3) + "]\n"));
    // Id 84 counts under any name.
    EXPECT_EQ(modify({{inst(3), {{"Disabled", "false", 84}}}}).result, 0);
    EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{"ZA1B2C3D"});
}

// A request that carries no object list is answered with 0, and the global request pointer is null
// again afterwards.
TEST_F(Unmount, WithoutObjectListAnswersZero)
{
    const host::Outcome out = request(SL_OP_MODIFY);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.returned, 0);
    EXPECT_TRUE(out.objListWasNull);
    EXPECT_EQ(*fx::exports().gpxSlData, nullptr);
}

// The database's own code must come back unchanged, not as a general -1, and no command may run
// when the serials could not be read.
TEST_F(Unmount, DatabaseFailureCodeIsPassedOn)
{
    host::theHost().dbFailCode = -7;
    const host::Outcome out = modify({{inst(3), enable("false")}});
    EXPECT_EQ(out.result, -7);
    EXPECT_EQ(out.returned, -7);
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "sl_usb_hosts_modify",
                           "[Device.USB.X_QUERNA_COM_MountedDevice.] Get value from DB failed\n"));
    EXPECT_TRUE(host::theHost().spawned.empty());
    EXPECT_EQ(*fx::exports().gpxSlData, nullptr);
}

// Serial numbers as a hostile database could hold them: each must reach the
// script as one argument, byte for byte, and run nothing else.
class HostileSerial : public Unmount, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileSerial, ReachesTheScriptLiterally)
{
    const std::string serial = GetParam();
    // Replaces all parameters of the row, so the serial under test is the only one the lookup can
    // find.
    host::theHost().db.find(inst(3))->params = {{"SerialNumber", serial, 91}};
    const host::Outcome out = modify({{inst(3), enable("false")}});
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{serial});
    struct stat st;
    // A nonzero return from stat means the file does not exist. Several of the serials would
    // create it if the shell interpreted them.
    EXPECT_NE(stat("/tmp/pwned", &st), 0) << "the serial ran a command";
}

// The last values sit at the length limit: 78 plain characters pass, and so do 19 quotes with a q.
// SerialTooLongForTheLineIsNotRun holds the other side, 79 characters or 20 quotes. No name
// function is given, so the cases are numbered; serials like these could not serve as test names.
INSTANTIATE_TEST_SUITE_P(Serials, HostileSerial,
                         ::testing::Values("it's", "'", "''", "$(touch /tmp/pwned)",
                                           "`touch /tmp/pwned`", "a;touch /tmp/pwned", "a b  c",
                                           "line\nbreak", "x'$(touch /tmp/pwned)'y", "\\'\\\"", "*",
                                           "-rf", "$HOME", std::string(64, 'S'),
                                           std::string(78, 'L'), std::string(19, '\'') + "q"));

// However many instances the database holds, each disabled object finds
// its own instance's serial number: by name with its trailing dot, the last
// SerialNumber of the last instance of that name, never another's.
TEST_F(Unmount, SerialIsFoundAmongManyInstances)
{
    host::Database &db = host::theHost().db;
    // Drops the three rows from setup, so the count of deletes below is exactly the 300 rows put
    // here.
    db.clear();
    for (int i = 1; i <= 300; ++i) {
        db.put(inst(i), {{"Alias", "a" + std::to_string(i), 85},
                         {"SerialNumber", "S" + std::to_string(i), 91}});
    }
    host::theHost().dbDropTrailingDot = true;
    // One request name comes without its dot and two with it, so both forms are matched against
    // the same read.
    std::string last = inst(300);
    last.pop_back();
    const host::Outcome out =
        modify({{inst(7), enable("false")}, {last, enable("false")}, {inst(299), enable("0")}});
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(host::sandbox::umountArgs(), (std::vector<std::string>{"S7", "S300", "S299"}));
    EXPECT_EQ(fx::deletes(out).size(), 300u);
    EXPECT_EQ(host::theHost().dbReads.size(), 1u) << "one read for the request";
}

// A request may unmount sixteen disks, each asked as often as it has
// partitions; the seventeenth is refused before its command runs, and the
// ones unmounted are still republished.
TEST_F(Unmount, SixteenDisksPerRequest)
{
    ASSERT_TRUE(host::sandbox::putStorageState(kReport));  // none of its disks is asked
    host::Database &db = host::theHost().db;
    db.clear();
    std::vector<std::pair<std::string, std::vector<Param>>> objects;
    std::vector<std::string> serials;
    // Each disk gets two rows, i and 100 + i, which makes 34 objects for 17 disks. A repeated
    // serial does not use up another of the sixteen places, but its command runs again.
    for (int i = 1; i <= 17; ++i) {
        db.put(inst(i), {{"SerialNumber", "D" + std::to_string(i), 91}});
        db.put(inst(100 + i), {{"SerialNumber", "D" + std::to_string(i), 91}});
        objects.push_back({inst(i), enable("false")});
        objects.push_back({inst(100 + i), enable("false")});
        serials.push_back("D" + std::to_string(i));
        serials.push_back("D" + std::to_string(i));
    }
    // Cuts off the two entries for D17. What remains is 16 disks asked twice each, 32 commands.
    serials.resize(32);
    const host::Outcome out = modify(objects);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(host::sandbox::umountArgs(), serials);
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "sl_usb_hosts_modify",
                           "More than 16 disks to unmount: [D17] left mounted.\n"))
        << fx::dumpLogs();
    EXPECT_EQ(fx::deletes(out).size(), 34u);
    expectParts(out, kReportParts);
}

// Only the entries of the fresh report judge the unmount: a request object
// that carries a serial number of its own is not taken for one.
TEST_F(Unmount, RequestObjectsAreNotTakenForTheFreshReport)
{
    // The request's own entry is in the same list as the fresh rows and names the very disk being
    // unmounted. Counting it would report disk 2 as still mounted and turn the 0 into a failure.
    const host::Outcome out =
        modify({{inst(3), {{"Enable", "false", 84}, {"SerialNumber", "ZA1B2C3D", 91}}}});
    EXPECT_EQ(out.result, 0) << fx::dumpLogs();
    EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{"ZA1B2C3D"});
    expectParts(out, {kReportParts[0], kReportParts[1]});
}

// Names of 255 characters reach the library cut to their field, so two
// instances can come to bear one name: the later one's serial is the one,
// as a walk to the end of the read finds it.
TEST_F(Unmount, OfTwoInstancesCutToOneNameTheLaterCounts)
{
    // Filled up with the digit 1 to exactly SL_NAME_SIZE - 1 characters. Whatever follows, "." or
    // "5.", lies past the end of the field, so both paths arrive as the same name.
    const std::string cut = std::string(kMountedTable) +
                            std::string(SL_NAME_SIZE - 1 - std::string(kMountedTable).size(), '1');
    ASSERT_EQ(cut.size(), SL_NAME_SIZE - 1u);
    host::Database &db = host::theHost().db;
    db.put(cut + ".", {{"SerialNumber", "first", 91}});
    db.put(cut + "5.", {{"SerialNumber", "second", 91}});
    // Makes sure the overlong path was still given the object id of the mounted table; otherwise
    // the second row would not take part in the lookup.
    ASSERT_EQ(db.find(cut + "5.")->objId, 83);
    EXPECT_EQ(modify({{cut, enable("false")}}).result, 0);
    EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{"second"});
}

// The same with more instances than the lookup indexes, searched by a walk.
TEST_F(Unmount, LastSerialWinsAndAnInstanceWithoutOneFails)
{
    // Runs the same checks with a small table and a large one, so both ways of searching must give
    // the same answer.
    for (const size_t held : {3u, 450u}) {
        host::Database &db = host::theHost().db;
        db.clear();
        for (size_t i = 1; i <= held; ++i) {
            db.put(inst(static_cast<int>(i)), {{"SerialNumber", "X" + std::to_string(i), 91}});
        }
        // An instance with two serial numbers, and one without any.
        db.put(inst(900), {{"SerialNumber", "second", 91}, {"SerialNumber", "third", 91}});
        db.put(inst(901), {{"Alias", "no-serial", 85}});
        ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
        const host::Outcome out = modify({{inst(900), enable("false")}});
        EXPECT_EQ(out.result, 0) << held;
        // Instance 900 holds "second" and then "third"; the later parameter must win.
        EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{"third"}) << held;
        EXPECT_EQ(modify({{inst(901), enable("false")}}).result, -1) << held;
    }
}

// A quote takes more room on the command line than a plain character, so 20 quotes are refused
// although 78 plain characters fit. The refusal comes before any command starts.
TEST_F(Unmount, SerialTooLongForTheLineIsNotRun)
{
    for (const std::string &serial : {std::string(79, 'L'), std::string(20, '\'')}) {
        // The second round finds instance 3 again only because the refused request left the table
        // as it was.
        host::theHost().db.find(inst(3))->params = {{"SerialNumber", serial, 91}};
        const host::Outcome out = modify({{inst(3), enable("false")}});
        EXPECT_EQ(out.result, -1) << serial.size();
        EXPECT_EQ(out.entries.size(), 1u) << host::describe(out.entries);
    }
    EXPECT_TRUE(host::theHost().spawned.empty());
    EXPECT_TRUE(host::sandbox::umountArgs().empty());
}

// A disk the script could not unmount (a partition busy) is still in the
// fresh report: the request failed, whatever else it unmounted, and the
// republished table shows what is mounted.
struct BusyCase {
    const char *name;
    // Instances 1 and 2 lie on disk 1, and 3 on disk 2.
    std::vector<int> disabled;      // instances asked to be unmounted
    std::vector<std::string> busy;  // disks the script cannot unmount
    int32_t result;
    std::vector<size_t> parts;                     // of kReportParts, in the republished table
    std::vector<std::string> stillMounted;         // the ERROR lines, in order
    // One report for each unmount that succeeds. A busy disk uses none up, so in
    // BusyDiskStaysAndFails the default is never reached and all three partitions stay listed.
    std::vector<std::string> next = {kDisk1Left};  // the reports after the unmounts
};
void PrintTo(const BusyCase &c, std::ostream *os) { *os << c.name; }

class BusyUnmount : public Unmount, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyUnmount, IsJudgedByTheFreshReport)
{
    const BusyCase &c = GetParam();
    // Replaces the report sequence from setup. The table published there stays, so the instance
    // numbers used by the cases remain valid.
    ASSERT_TRUE(host::sandbox::putStorageState(kReport, c.next));
    ASSERT_TRUE(host::sandbox::putBusySerials(c.busy));
    std::vector<std::pair<std::string, std::vector<Param>>> objects;
    std::vector<std::string> serials;
    for (const int n : c.disabled) {
        objects.push_back({inst(n), enable("false")});
        serials.push_back(n == 3 ? "ZA1B2C3D" : "5VMCQ8ZK");
    }
    const host::Outcome out = modify(objects);
    EXPECT_EQ(out.returned, c.result);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(host::sandbox::umountArgs(), serials);
    // The old table is deleted in every case, including those where nothing could be unmounted.
    EXPECT_EQ(fx::deletes(out), (std::vector<std::string>{inst(1), inst(2), inst(3)}));
    std::vector<Part> want;
    for (const size_t p : c.parts) want.push_back(kReportParts[p]);
    expectParts(out, want);
    EXPECT_EQ(host::theHost().db.below(kMountedTable).size(), c.parts.size())
        << host::theHost().db.show();

    // Collects error lines from all functions, not just the expected one, so an extra error
    // anywhere makes the case fail.
    std::vector<std::string> errors;
    for (const fx::Log &l : fx::logs()) {
        if (l.priority == LOG_ERR) errors.push_back(l.func + ": " + l.text);
    }
    std::vector<std::string> wantErrors;
    for (const std::string &e : c.stillMounted) wantErrors.push_back("sl_usb_hosts_modify: " + e);
    EXPECT_EQ(errors, wantErrors) << fx::dumpLogs();
    // Success is logged once for the whole request, even when two disks were unmounted, and not at
    // all if a requested disk is still there.
    EXPECT_EQ(fx::countLog(LOG_INFO, "sl_usb_hosts_modify", "Unmounted Successfully\n"),
              c.stillMounted.empty() ? 1u : 0u);
}

// In OneOfTwoDisksBusy, instance 3 takes disk 2 away and the report becomes kDisk1Left; disk 1 is
// busy, so rows 0 and 1 return with one error each, and the result is -1. A busy disk that nobody
// asked to unmount produces neither an error nor a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusyUnmount,
    ::testing::Values(
        BusyCase{"BusyDiskStaysAndFails",
                 {3},
                 {"ZA1B2C3D"},
                 -1,
                 {0, 1, 2},
                 {"Unmount of [ZA1B2C3D] failed: [/mnt/usb/sdb1] is still mounted.\n"}},
        BusyCase{"EveryPartitionStillMountedIsNamed",
                 {1},
                 {"5VMCQ8ZK"},
                 -1,
                 {0, 1, 2},
                 {"Unmount of [5VMCQ8ZK] failed: [/mnt/usb/sda1] is still mounted.\n",
                  "Unmount of [5VMCQ8ZK] failed: [/mnt/usb/sda2] is still mounted.\n"}},
        BusyCase{"OneOfTwoDisksBusy",
                 {3, 1},
                 {"5VMCQ8ZK"},
                 -1,
                 {0, 1},
                 {"Unmount of [5VMCQ8ZK] failed: [/mnt/usb/sda1] is still mounted.\n",
                  "Unmount of [5VMCQ8ZK] failed: [/mnt/usb/sda2] is still mounted.\n"}},
        BusyCase{"ABusyDiskNotAskedForIsNoFailure", {3}, {"5VMCQ8ZK"}, 0, {0, 1}, {}},
        BusyCase{"NothingBusy", {1, 3}, {}, 0, {}, {}, {kDisk2Left, kNoDiskLeft}}),
    [](const ::testing::TestParamInfo<BusyCase> &i) { return std::string(i.param.name); });

}  // namespace
