// The stand-in status script (host/status_stand_in.h) as the library meets
// it: installed at the script's path and run by a real /bin/sh, and the
// library's own two command lines served in process for fuzzing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "host.h"

namespace {

using host::sandbox::kReportPath;
using host::sandbox::kScriptPath;
using host::sandbox::kStatePath;

// Puts the text in single quotes, where the shell expands nothing. A single quote cannot stand
// inside them, so each one closes the quotes, adds an escaped quote and opens them again: it's
// becomes 'it'\''s'. Empty text becomes '', which the shell still passes on as one empty argument.
std::string shellQuoted(const std::string &text)
{
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Lists the script's folder for an exact comparison. A folder that cannot be opened gives an empty
// list, which fails the comparison since the script itself is always expected there.
std::vector<std::string> folderFiles()
{
    std::vector<std::string> names;
    if (DIR *d = opendir("/opt/querna/etc")) {
        while (const dirent *e = readdir(d)) {
            // Skips the entries for the folder itself and its parent, and with them any hidden
            // file.
            if (e->d_name[0] != '.') {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    // The order in which readdir returns names is not defined, so they are sorted to be
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

class StatusStandIn : public fx::SandboxTest {
protected:
    void TearDown() override
    {
        // Done here and not at the end of each test, because a failed assertion leaves the test
        // early and the switch would then stay on for the tests after it. It comes before the base
        // class takes the sandbox down.
        host::sandbox::serveScriptInProcess(false);
        fx::SandboxTest::TearDown();
    }
    // Runs the script through the same spawn call the library uses and gives back its result. What
    // the script writes to standard error is captured and dropped, so refused commands do not
    // clutter the test output.
    static int run(const std::string &args)
    {
        int32_t timeout = 100;
        // No blank is added for empty arguments, so the case without a verb runs the bare script
        // path.
        const std::string line = std::string(kScriptPath) + (args.empty() ? "" : " ") + args;
        ::testing::internal::CaptureStderr();
        const int result = scapi_spawn(line.c_str(), 1, &timeout);
        (void)::testing::internal::GetCapturedStderr();
        return result;
    }
};

const std::string kTwoDisks = "disks 2\n"
                              "disk S1 First Disk\nparts 2\n"
                              "part /mnt/a1 vfat 1G 0G 1G 1%\npart /mnt/a2 vfat 1G 0G 1G 1%\n"
                              "disk S2 Second Disk\nparts 1\npart /mnt/b ext4 2G 1G 1G 50%\n";
const std::string kWithoutS1 = "disks 1\ndisk S2 Second Disk\nparts 1\n"
                               "part /mnt/b ext4 2G 1G 1G 50%\n";
const std::string kWithoutS2 = "disks 1\ndisk S1 First Disk\nparts 2\n"
                               "part /mnt/a1 vfat 1G 0G 1G 1%\npart /mnt/a2 vfat 1G 0G 1G 1%\n";
const std::string kStale = "stale\n";  // what an earlier status left in /tmp

struct ScriptCase {
    const char *name;
    // No value means that the report file is missing, which is not the same as an empty report.
    std::optional<std::string> report;  // the current report; none: no report
    std::vector<std::string> next;      // the reports prepared for the unmounts
    std::vector<std::string> busy;      // serial numbers of busy disks
    std::vector<std::string> commands;  // what follows the script's path
    // One result for each command, in the same order.
    std::vector<int> results;
    std::optional<std::string> current;    // the current report afterwards
    // Stays kStale in the cases that run no status command, which shows that an unmount does not
    // touch the handed-out file.
    std::optional<std::string> handedOut;  // /tmp/usb_info.txt afterwards
    std::vector<std::string> umounts;      // the arguments recorded
};
void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

const std::optional<std::string> kNone;
const std::string kEmpty = "disks 0\n";

// Each case lists report, next, busy, commands, results, current, handedOut and umounts, in that
// order. In TheLastPreparedReportStays, unmounting S2 makes kWithoutS2 current; unmounting S1 then
// finds nothing prepared, so kWithoutS2 remains although both serials are recorded. No status is
// run, so the handed-out file is still kStale.
const ScriptCase kCases[] = {
    {"StatusHandsOutTheReport", kTwoDisks, {}, {}, {"status"}, {0}, kTwoDisks, kTwoDisks, {}},
    {"StatusWithoutReportFailsAndRemovesTheOldOne",
     kNone,
     {},
     {},
     {"status"},
     {1},
     kNone,
     kNone,
     {}},
    {"UmountServesTheNextReport",
     kTwoDisks,
     {kWithoutS1},
     {},
     {"umount S1", "status"},
     {0, 0},
     kWithoutS1,
     kWithoutS1,
     {"S1"}},
    {"UmountsServeThePreparedReportsInTurn",
     kTwoDisks,
     {kWithoutS2, kEmpty},
     {},
     {"umount S2", "status", "umount S1", "status"},
     {0, 0, 0, 0},
     kEmpty,
     kEmpty,
     {"S2", "S1"}},
    {"TheLastPreparedReportStays",
     kTwoDisks,
     {kWithoutS2},
     {},
     {"umount S2", "umount S1"},
     {0, 0},
     kWithoutS2,
     kStale,
     {"S2", "S1"}},
    {"UmountWithoutAPreparedReportKeepsTheReport",
     kTwoDisks,
     {},
     {},
     {"umount S9", "status"},
     {0, 0},
     kTwoDisks,
     kTwoDisks,
     {"S9"}},
    {"UmountWithoutReportOnlyRecords", kNone, {}, {}, {"umount S1"}, {0}, kNone, kStale, {"S1"}},
    {"UmountQuotedSerial",
     kTwoDisks,
     {kEmpty},
     {},
     {"umount 'it'\\''s'", "status"},
     {0, 0},
     kEmpty,
     kEmpty,
     {"it's"}},
    // The shell makes "a b" of it.
    {"UmountEscapedBlank", kTwoDisks, {}, {}, {"umount a\\ b"}, {0}, kTwoDisks, kStale, {"a b"}},
    // A refused unmount leaves the prepared report where it is.
    {"UmountNeedsASerial",
     kTwoDisks,
     {kEmpty},
     {},
     {"umount", "status"},
     {2, 0},
     kTwoDisks,
     kTwoDisks,
     {}},
    {"UmountTakesOneWordButRecordsTheFirst",
     kTwoDisks,
     {kEmpty},
     {},
     {"umount S1 S2", "status"},
     {2, 0},
     kTwoDisks,
     kTwoDisks,
     {"S1"}},
    {"UnknownVerb",
     kTwoDisks,
     {kEmpty},
     {},
     {"eject S1", "status"},
     {2, 0},
     kTwoDisks,
     kTwoDisks,
     {}},
    {"NoVerb", kTwoDisks, {}, {}, {""}, {2}, kTwoDisks, kStale, {}},
    // A busy disk: recorded as asked, kept, and the unmount fails.
    {"BusyDiskStaysAndFails",
     kTwoDisks,
     {kWithoutS1},
     {"S0", "S1"},
     {"umount S1", "status"},
     {1, 0},
     kTwoDisks,
     kTwoDisks,
     {"S1"}},
    {"BusyLineMustEqualTheSerial",
     kTwoDisks,
     {kWithoutS1},
     {"S", "S1 ", "xS1", "S2"},
     {"umount S1", "status"},
     {0, 0},
     kWithoutS1,
     kWithoutS1,
     {"S1"}},
    {"BusyWithoutReport", kNone, {}, {"S1"}, {"umount S1"}, {1}, kNone, kStale, {"S1"}},
    {"BusyTakesTheSerialLiterally",
     kTwoDisks,
     {kEmpty},
     {"it's"},
     {"umount 'it'\\''s'", "status"},
     {1, 0},
     kTwoDisks,
     kTwoDisks,
     {"it's"}},
};

// Takes the teardown and run() from StatusStandIn and adds only the parameter.
class StatusStandInCases : public StatusStandIn,
                           public ::testing::WithParamInterface<ScriptCase> {};

// Sets up the files, runs the commands in turn and then checks everything the script could have
// changed: results, current report, handed-out report, recorded arguments and the files in its
// folder.
TEST_P(StatusStandInCases, ServesAndRecords)
{
    const ScriptCase &c = GetParam();
    ASSERT_TRUE(host::sandbox::putStorageReport(c.report.value_or(""), c.next));
    // The setup call installs the script and writes a report in any case, so for a case without
    // one the file is removed again. Asserting that unlink succeeds proves that the file had been
    // there.
    if (!c.report) {
        ASSERT_EQ(unlink(kStatePath), 0);
    }
    ASSERT_TRUE(host::sandbox::putBusySerials(c.busy));
    // Old content makes three outcomes distinguishable: replaced by status, removed by a failing
    // status, or left untouched.
    ASSERT_TRUE(host::sandbox::writeFile(kReportPath, kStale));
    std::vector<int> results;
    for (const std::string &args : c.commands) {
        results.push_back(run(args));
    }
    EXPECT_EQ(results, c.results);
    bool current = false;
    const std::string currentText = host::sandbox::readFile(kStatePath, &current);
    // The flag tells a missing file from an empty one, as both read as empty text.
    EXPECT_EQ(current ? std::optional<std::string>(currentText) : kNone, c.current);
    bool handedOut = false;
    const std::string handedOutText = host::sandbox::readFile(kReportPath, &handedOut);
    EXPECT_EQ(handedOut ? std::optional<std::string>(handedOutText) : kNone, c.handedOut);
    EXPECT_EQ(host::sandbox::umountArgs(), c.umounts);
    // Nothing else is left in the script's folder (no half-written report).
    std::vector<std::string> folder = {"usb_automount_status.sh"};
    if (!c.busy.empty()) {
        folder.push_back("usb_automount_status.busy");
    }
    if (c.current) {
        folder.push_back("usb_automount_status.report");
    }
    // The record file exists only once an unmount with a serial number has been asked for, whether
    // or not it succeeded.
    if (!c.umounts.empty()) {
        folder.push_back("usb_automount_status.umount");
    }
    // Expected even when the unmounts have used up every prepared report, so whatever holds them
    // is not removed with the last one.
    if (!c.next.empty()) {
        folder.push_back("usb_automount_status.next");
    }
    // Sorted like the list from folderFiles(), so the order of the additions above does not
    // matter.
    std::sort(folder.begin(), folder.end());
    EXPECT_EQ(folderFiles(), folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusStandInCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(StatusStandIn, IsInstalledExecutable)
{
    ASSERT_TRUE(host::sandbox::putStorageReport(kTwoDisks));
    struct stat info {};
    ASSERT_EQ(stat(kScriptPath, &info), 0);
    // The mask drops the file type bits and leaves the permissions: all for the owner, read and
    // execute for the others.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// Serial numbers as a database may hold them, quoted as the library quotes
// them; the shell must not run any part of one.
const std::string kHostileSerials[] = {
    "S1",
    "it's",
    "'",
    "''",
    "$(touch${IFS}/tmp/pwned)",
    "`touch${IFS}/tmp/pwned`",
    "a;touch${IFS}/tmp/pwned",
    "*",
    "-n",
    "\\n\\x41",
    "\\'",
    std::string(70, 'Z'),
    "two words; touch /tmp/pwned",
    "line\nbreak",
    "",
};

// Sends each serial number down both routes, through /bin/sh and in process, and expects the same
// record and the same next report from each.
TEST_F(StatusStandIn, UmountTakesTheSerialLiterally)
{
    for (const bool inProcess : {false, true}) {
        for (const std::string &serial : kHostileSerials) {
            // Renewed for every serial number, because the unmount uses up the prepared report and
            // the recorded arguments must start empty for the exact comparison below.
            ASSERT_TRUE(host::sandbox::putStorageReport(kTwoDisks, {kWithoutS1}));
            host::sandbox::serveScriptInProcess(inProcess);
            const std::string line = std::string(kScriptPath) + " umount " + shellQuoted(serial);
            // The library's own line is served in process when that is on.
            EXPECT_EQ(host::sandbox::runScriptInProcess(line.c_str()), inProcess ? 0 : -2)
                << serial;
            if (!inProcess) {
                EXPECT_EQ(run("umount " + shellQuoted(serial)), 0) << serial;
            }
            host::sandbox::serveScriptInProcess(false);
            // Exactly one argument, byte for byte: a serial with blanks must not be split, and the
            // empty one must be recorded as an empty entry and not be lost.
            EXPECT_EQ(host::sandbox::umountArgs(), std::vector<std::string>{serial});
            EXPECT_EQ(host::sandbox::storageReport(), kWithoutS1)
                << serial << (inProcess ? " in process" : " by the shell");
            // Several of the serials would create this file if the shell ran a part of them.
            EXPECT_NE(access("/tmp/pwned", F_OK), 0) << serial << " ran a command";
        }
    }
}

// The in-process route has to agree with the script: status copies the current report to the
// handed-out file, and unmounting a busy disk gives 1 and keeps the report.
TEST_F(StatusStandIn, InProcessServesTheLibrarysStatusLine)
{
    ASSERT_TRUE(host::sandbox::putStorageReport(kTwoDisks));
    host::sandbox::serveScriptInProcess(true);
    EXPECT_EQ(host::sandbox::runScriptInProcess((std::string(kScriptPath) + " status").c_str()), 0);
    EXPECT_EQ(host::sandbox::readFile(kReportPath), kTwoDisks);
    ASSERT_TRUE(host::sandbox::putBusySerials({"S1"}));
    EXPECT_EQ(
        host::sandbox::runScriptInProcess((std::string(kScriptPath) + " umount 'S1'").c_str()), 1);
    EXPECT_EQ(host::sandbox::storageReport(), kTwoDisks);
}

// Only the library's two lines are served in process; whatever else a shell
// would read differently goes to /bin/sh.
TEST_F(StatusStandIn, InProcessLeavesEveryOtherLineToTheShell)
{
    const std::string script = kScriptPath;
    // Near misses of the two served lines. Some, such as the unquoted S1, are valid for the shell
    // but not in the form the library writes. In 'a'b' the inner quote lacks the '\'' form, so the
    // quoting does not end where the line does.
    const std::string lines[] = {
        script,
        script + " status extra",
        script + "  status",
        script + " status\n",
        script + " umount S1",
        script + " umount 'S1' 'S2'",
        script + " umount 'a'b'",
        script + " umount 'S1'; touch /tmp/pwned",
        script + " umount ''\\'",
        script + " umount '",
        "/bin/true " + script + " status",
        "",
    };
    ASSERT_TRUE(host::sandbox::putStorageReport(kTwoDisks));
    // Serving is on and a report is in place, so a -2 below can only be due to the line itself.
    host::sandbox::serveScriptInProcess(true);
    for (const std::string &line : lines) {
        EXPECT_EQ(host::sandbox::runScriptInProcess(line.c_str()), -2) << line;
    }
    // Turning a line down must have no effect: nothing recorded and the report unchanged, so the
    // shell would start from the same state.
    EXPECT_TRUE(host::sandbox::umountArgs().empty());
    EXPECT_EQ(host::sandbox::storageReport(), kTwoDisks);
}

}  // namespace
