// The status script has one description, host/status_script.sh, run by a
// real /bin/sh in most tests; the fuzz targets and the soak serve the same
// command lines in process (host::sandbox::runScriptInProcess), for speed.
// Here both serve the same table of cases and must leave the same traces:
// each command's result, the report handed out, the script's current report,
// the unmount records and the files of the script's folder.  What the script
// says on standard error is not compared: nothing reads it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::sandbox::kReportPath;
using host::sandbox::kScriptPath;
using host::sandbox::kStatePath;

// One row of the table. serve() sets up its state and runs its commands once for each way of
// serving. Since busy has an empty default, a row that needs no busy disk leaves it out.
struct ScriptCase {
    const char *name;
    bool hasReport;      // false: the script has no current report
    std::string report;  // its current report
    std::vector<std::string> commands;  // what follows the script's path
    std::vector<std::string> busy{};    // serial numbers of busy disks
};
// googletest finds this by argument-dependent lookup, so a failing case prints its name rather
// than a dump of the struct's bytes.
void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

// S1 has two partitions and S2 one, so dropping either disk must remove a different number of
// lines. It has to stay above kCases: both are initialized at run time in the order they are
// defined, and the table copies this text.
const std::string kTwoDisks = "disks 2\n"
                              "disk S1 First Disk\nparts 2\n"
                              "part /mnt/a1 vfat 1G 0G 1G 1%\npart /mnt/a2 vfat 1G 0G 1G 1%\n"
                              "disk S2 Second Disk\nparts 1\npart /mnt/b ext4 2G 1G 1G 50%\n";

// Quoting passes two readers: 'it'\\''s' in C++ is 'it'\''s' on the command line, which a shell
// reads as the one word it's. 9223372036854775807 is 2^63 - 1, the largest signed 64-bit integer,
// and the row ending in 808 is one beyond it. In BusyIsAWholeLine the entries come close to S1
// without being equal to it. A command of "" runs the script with no argument.
const ScriptCase kCases[] = {
    {"StatusHandsOutTheReport", true, kTwoDisks, {"status"}},
    {"StatusWithoutReportFailsAndRemovesTheOldOne", false, "", {"status"}},
    {"UmountDropsTheDisk", true, kTwoDisks, {"umount S1", "status"}},
    {"UmountOfTheLastDisk", true, kTwoDisks, {"umount S2", "status"}},
    {"UmountOfAnUnknownSerial", true, kTwoDisks, {"umount S9", "status"}},
    {"UmountTwiceNumbersItsRecords", true, kTwoDisks, {"umount S2", "umount S1", "status"}},
    {"UmountWithoutReportOnlyRecords", false, "", {"umount S1"}},
    {"UmountQuotedSerial", true, "disks 1\ndisk it's Q\nparts 1\npart /q vfat 1 1 1 1%\n",
     {"umount 'it'\\''s'", "status"}},
    {"UmountEscapedBlank", true, "disks 1\ndisk a\\ b Q\nparts 0\n", {"umount a\\ b", "status"}},
    {"UmountNeedsASerial", true, kTwoDisks, {"umount", "status"}},
    {"UmountTakesOneWordButRecordsTheFirst", true, kTwoDisks, {"umount S1 S2", "status"}},
    {"UnknownVerb", true, kTwoDisks, {"eject S1", "status"}},
    {"NoVerb", true, kTwoDisks, {""}},
    {"CountBeyondTheRecords", true, "disks 3\ndisk S1 A\nparts 1\npart /a vfat 1 1 1 1%\n",
     {"umount S1", "status"}},
    {"CountThatIsNoNumber", true, "disks two\ndisk S1 A\nparts 1\npart /a vfat 1 1 1 1%\n",
     {"umount S1", "status"}},
    {"PartitionCountThatIsNoNumber", true,
     "disks 2\ndisk S1 A\nparts x\npart /a vfat 1 1 1 1%\ndisk S2 B\nparts 0\n",
     {"umount S1", "umount S2", "status"}},
    {"PartitionsBeyondTheEnd", true, "disks 2\ndisk S1 A\nparts 5\npart /a vfat 1 1 1 1%\n",
     {"umount S2", "status"}},
    {"LinesAfterTheLastDiskStay", true, "disks 1\ndisk S1 A\nparts 0\ntrailing words\n\n",
     {"umount S1", "status"}},
    {"NoFinalNewline", true, "disks 2\ndisk S1 A\nparts 0\ndisk S2 B\nparts 1\npart /b x 1 1 1 1%",
     {"umount S1", "status"}},
    {"CarriageReturns", true, "disks 1\r\ndisk S1 A\r\nparts 0\r\n", {"umount S1", "status"}},
    {"TabsAndRunsOfBlanks", true, "disks\t 1\ndisk  S1\tA\nparts   0\n", {"umount S1", "status"}},
    {"EmptyReport", true, "", {"umount S1", "status"}},
    {"CountBeyondTheShellsIntegers", true,
     "disks 9223372036854775808\ndisk S1 A\nparts 0\n", {"umount S1", "status"}},
    {"LargestCount", true, "disks 9223372036854775807\ndisk S1 A\nparts 0\ndisk S2 B\nparts 0\n",
     {"umount S1", "status"}},
    {"CountsWithLeadingZeros", true,
     "disks 0000000002\ndisk S1 A\nparts 0000000001\npart /a vfat 1 1 1 1%\ndisk S2 B\nparts 0\n",
     {"umount S1", "status"}},
    {"SerialThatIsAPattern", true, "disks 2\ndisk * A\nparts 0\ndisk S2 B\nparts 0\n",
     {"umount '*'", "status"}},
    {"EmptySerialDropsADiskLineWithoutOne", true, "disks 2\ndisk\nparts 0\ndisk S2 B\nparts 0\n",
     {"umount ''", "status"}},
    {"UmountOfABusyDiskKeepsItAndFails", true, kTwoDisks, {"umount S1", "status"}, {"S1"}},
    {"BusyIsAWholeLine", true, kTwoDisks, {"umount S1", "status"}, {"S", "S1x", " S1", "S1 "}},
    {"AnotherDiskBusy", true, kTwoDisks, {"umount S2", "umount S1", "status"}, {"S1"}},
    {"BusyWithoutReportOnlyRecords", false, "", {"umount S1"}, {"S1"}},
    {"BusyTakesOneWordFirst", true, kTwoDisks, {"umount S1 S2", "status"}, {"S1"}},
    {"BusyQuotedSerial", true, "disks 1\ndisk it's Q\nparts 1\npart /q vfat 1 1 1 1%\n",
     {"umount 'it'\\''s'", "status"}, {"it's"}},
};

// What serving a case leaves behind.
struct Traces {
    // One entry per command, in the order they were run.
    std::vector<int> results;
    // Kept beside the text so that a missing report, described as none, differs from an empty one,
    // described as [].
    bool handedOut = false;
    std::string handedOutText;
    bool current = false;
    std::string currentText;
    std::vector<std::string> umounts;
    std::vector<std::string> folder;  // the files of /opt/querna/etc
};

// Turns all traces into one text, so a single comparison covers them and a mismatch is shown with
// everything around it. The brackets make blanks and newlines at the ends of a value visible.
std::string describe(const Traces &t)
{
    std::ostringstream o;
    o << "results";
    for (const int r : t.results) o << " " << r;
    o << "\nhanded out: " << (t.handedOut ? "[" + t.handedOutText + "]" : "none")
      << "\ncurrent: " << (t.current ? "[" + t.currentText + "]" : "none") << "\nunmounts:";
    for (const std::string &u : t.umounts) o << " [" << u << "]";
    o << "\nfolder:";
    for (const std::string &f : t.folder) o << " " << f;
    return o.str() + "\n";
}

// A folder that cannot be opened gives an empty list, not a failure.
std::vector<std::string> folderFiles()
{
    std::vector<std::string> names;
    if (DIR *d = opendir("/opt/querna/etc")) {
        while (const dirent *e = readdir(d)) {
            // Skips . and .., and with them any other name that starts with a dot, so such files
            // take no part in the comparison.
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    // readdir promises no order, so unsorted names could differ between two equal folders.
    std::sort(names.begin(), names.end());
    return names;
}

class StatusScriptAgreement : public ::testing::TestWithParam<ScriptCase> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!host::sandbox::enter(&why)) {
            // Returns from SetUp, so resetHost is not reached. googletest then leaves out the test
            // body but still calls TearDown.
            GTEST_SKIP() << why;
        }
        host::resetHost();
    }
    void TearDown() override
    {
        // serve() already turns this off at its end; repeated here for a test that leaves serve()
        // early, as by an exception.
        host::sandbox::serveScriptInProcess(false);
        host::releaseAll();
    }
    // Builds the whole starting state anew, so the second call does not see what the first one's
    // commands left. The checks are EXPECT_ ones because ASSERT_ can only be used in a function
    // that returns void.
    static Traces serve(const ScriptCase &c, bool inProcess)
    {
        EXPECT_TRUE(host::sandbox::putStorageReport(c.report));
        EXPECT_TRUE(host::sandbox::putBusySerials(c.busy));
        // rmdir removes only an empty directory, so this must follow putStorageReport.
        rmdir(host::sandbox::kUmountDir);  // emptied by putStorageReport
        if (!c.hasReport) {
            // putStorageReport ran for this case too, so its file has to go again.
            unlink(kStatePath);
        }
        // A report an earlier status left: "status" without a current
        // report must take it away.
        EXPECT_TRUE(host::sandbox::writeFile(kReportPath, "stale\n"));
        host::sandbox::serveScriptInProcess(inProcess);
        Traces t;
        for (const std::string &args : c.commands) {
            // Without arguments the line is the bare path, with no trailing blank.
            const std::string line = std::string(kScriptPath) + (args.empty() ? "" : " ") + args;
            if (inProcess) {
                const int served = host::sandbox::runScriptInProcess(line.c_str());
                // Checked here so that the failure names the command line; the result is still
                // recorded.
                EXPECT_NE(served, -2) << "not served in process: " << line;
                t.results.push_back(served);
            } else {
                // Declared inside the loop, so each command starts from 100 whatever the call
                // writes back.
                int32_t timeout = 100;
                ::testing::internal::CaptureStderr();
                // googletest allows one capture of standard error at a time, so it is opened and
                // closed around each command.
                t.results.push_back(scapi_spawn(line.c_str(), 1, &timeout));
                (void)::testing::internal::GetCapturedStderr();
            }
        }
        host::sandbox::serveScriptInProcess(false);
        // Read once, after the last command. A case that never runs status, such as
        // UmountWithoutReportOnlyRecords, can still show the stale text here.
        t.handedOutText = host::sandbox::readFile(kReportPath, &t.handedOut);
        t.currentText = host::sandbox::readFile(kStatePath, &t.current);
        t.umounts = host::sandbox::umountArgs();
        t.folder = folderFiles();
        return t;
    }
};

TEST_P(StatusScriptAgreement, ServedInProcessAsTheScriptServesIt)
{
    // The real script runs first and its traces are the expected value; the in-process ones are
    // measured against them.
    const Traces script = serve(GetParam(), false);
    const Traces inProcess = serve(GetParam(), true);
    EXPECT_EQ(describe(inProcess), describe(script));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusScriptAgreement, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<ScriptCase> &i) { return std::string(i.param.name); });

}  // namespace
