// The library runs as root and reads its two inputs from places another
// user may reach (/tmp is everybody's).  Played as an unprivileged user
// would: files and links planted by a child running as nobody, a terminal
// whose master that user holds, a report too large, control bytes in the
// words that reach the logs.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "fixture.h"

namespace {

using fx::kHostTable;
using fx::kMountedTable;

constexpr uid_t kNobody = 65534;

// The two inputs and what the library logs when one cannot be opened.
struct Input {
    const char *what;
    const char *dir;
    const char *path;
    const char *func;
    const char *unreadable;
    const char *secret;  // a well-formed input whose words must never be published
};
const Input kListing{"listing",
                     "/sys/kernel/debug/usb",
                     "/sys/kernel/debug/usb/devices",
                     "usb_utils_getUSBConnections",
                     "unable to open /sys/kernel/debug/usb/devices .\n",
                     "T:  Bus=01 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n"
                     "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
                     "S:  SerialNumber=SECRET-WORDS\n"};
const Input kReport{"report",
                    "/tmp",
                    "/tmp/usb_info.txt",
                    "usb_utils_getUSBInfo",
                    "failed to read /tmp/usb_info.txt\n",
                    "Disks 1\nDisk SECRET-WORDS Vault\nParts 1\n"
                    "Part /root/SECRET-WORDS vfat 1 1 1 1%\n"};

// Runs fn in a child process as nobody; whether it succeeded.
bool asNobody(const std::function<bool()> &fn)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(2);
        }
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool writeMode(const std::string &path, const std::string &text, mode_t mode)
{
    return host::sandbox::writeFile(path, text) && chmod(path.c_str(), mode) == 0;
}

class HostileInput : public fx::SandboxTest {
protected:
    void SetUp() override
    {
        fx::SandboxTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (geteuid() != 0) {
            GTEST_SKIP() << "playing another user needs root";
        }
        // The listing's folder made as open as /tmp, so that the same plants
        // can be tried there; the checks must not rest on the folder.
        ASSERT_EQ(chmod(kListing.dir, 01777), 0);
        // A status script that leaves the report as planted.
        ASSERT_TRUE(host::sandbox::putStorageReport("Disks 0\n"));
        ASSERT_TRUE(
            writeMode("/opt/querna/etc/usb_automount_status.sh", "#!/bin/sh\nexit 0\n", 0755));
        for (const Input *in : {&kListing, &kReport}) {
            unlink(in->path);
        }
        host::Database &db = host::theHost().db;
        db.addInstance(kHostTable, {{"Alias", "h", 42}});
        db.addInstance(kMountedTable, {{"Alias", "m", 85}});
    }
    void TearDown() override
    {
        // What a test planted must not meet the next one: a file written
        // over keeps its owner and mode.
        for (const Input *in : {&kListing, &kReport}) {
            unlink(in->path);
        }
        if (geteuid() == 0) {
            chmod(kListing.dir, 0755);
        }
        fx::SandboxTest::TearDown();
    }
    // The request that reads the input, unapplied.
    host::Outcome readBy(const Input &in)
    {
        return notify(&in == &kListing ? 142 : 143, {{"Product", "p"}}, false);
    }
    // The input refused as unreadable: the reason, then the failure to open
    // it; the table's deletes and nothing more.
    void expectRefused(const Input &in, const host::Outcome &out, const std::string &reason)
    {
        EXPECT_EQ(out.result, 0);
        EXPECT_TRUE(fx::adds(out).empty()) << host::describe(out.entries);
        EXPECT_EQ(fx::deletes(out).size(), 1u) << host::describe(out.entries);
        EXPECT_EQ(host::describe(out.entries).find("SECRET"), std::string::npos);
        EXPECT_TRUE(fx::hasLog(LOG_ERR, in.func, std::string(in.path) + " is refused: " + reason))
            << in.what << ": " << reason;
        EXPECT_TRUE(fx::hasLog(LOG_ERR, in.func, in.unreadable)) << in.what;
    }
};

enum class Plant {
    kLinkOfOtherToSecret,  // nobody links the path to a file only root may read
    kFileOfOther,          // nobody's own file with well-formed words
    kWritableByOthers,     // root's file, mode 0646
    kWritableByGroup,      // root's file, mode 0664
    kSecondLink,           // root's older file with a second name
    kLinkToLinkOfOther,    // root's link to nobody's link to the secret
    kRelativeLinkOfRoot,   // root's link to root's file beside it: a link all the same
};
struct PlantCase {
    const char *name;
    Plant plant;
    const char *reason;  // null: the input is read
};
void PrintTo(const PlantCase &c, std::ostream *os) { *os << c.name; }

bool plant(const Input &in, Plant how)
{
    const std::string secret = std::string(in.dir) + "/.secret";
    const std::string other = std::string(in.dir) + "/.other";
    if (!writeMode(secret, in.secret, 0600)) {
        return false;
    }
    switch (how) {
    case Plant::kLinkOfOtherToSecret:
        return asNobody([&] { return symlink(secret.c_str(), in.path) == 0; });
    case Plant::kFileOfOther:
        return asNobody([&] { return writeMode(in.path, in.secret, 0644); });
    case Plant::kWritableByOthers:
        return writeMode(in.path, in.secret, 0646);
    case Plant::kWritableByGroup:
        return writeMode(in.path, in.secret, 0664);
    case Plant::kSecondLink: {
        // Modified a minute before the run, as any file of root's that
        // someone could link to the name would have been: link(2) leaves
        // the modification time as it was.
        const struct timespec xOld[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        return writeMode(other, in.secret, 0644) &&
               utimensat(AT_FDCWD, other.c_str(), xOld, 0) == 0 &&
               link(other.c_str(), in.path) == 0;
    }
    case Plant::kLinkToLinkOfOther:
        return asNobody([&] { return symlink(secret.c_str(), other.c_str()) == 0; }) &&
               symlink(".other", in.path) == 0;
    case Plant::kRelativeLinkOfRoot:
        return writeMode(other, in.secret, 0644) && symlink(".other", in.path) == 0;
    }
    return false;
}

class PlantedInput : public HostileInput, public ::testing::WithParamInterface<PlantCase> {
protected:
    void TearDown() override
    {
        for (const Input *in : {&kListing, &kReport}) {
            for (const char *name : {"/.secret", "/.other"}) {
                unlink((std::string(in->dir) + name).c_str());
            }
        }
        HostileInput::TearDown();
    }
};

TEST_P(PlantedInput, IsRefusedUnlessRootOrTheProcessAloneCouldHavePutItThere)
{
    const PlantCase &c = GetParam();
    for (const Input *in : {&kListing, &kReport}) {
        ASSERT_TRUE(plant(*in, c.plant)) << in->what << ": " << std::strerror(errno);
        const host::Outcome out = readBy(*in);
        if (c.reason != nullptr) {
            expectRefused(*in, out, c.reason);
        } else {
            EXPECT_NE(host::describe(out.entries).find("SECRET-WORDS"), std::string::npos)
                << in->what << " not read:\n"
                << host::describe(out.entries);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByAnotherUser, PlantedInput,
    ::testing::Values(
        PlantCase{"LinkOfOtherToSecret", Plant::kLinkOfOtherToSecret, "a symbolic link.\n"},
        PlantCase{"FileOfOther", Plant::kFileOfOther, "owned by uid 65534.\n"},
        PlantCase{"WritableByOthers", Plant::kWritableByOthers, "writable by group or others.\n"},
        PlantCase{"WritableByGroup", Plant::kWritableByGroup, "writable by group or others.\n"},
        PlantCase{"SecondLink", Plant::kSecondLink, "a link count of 2.\n"},
        PlantCase{"LinkToLinkOfOther", Plant::kLinkToLinkOfOther, "a symbolic link.\n"},
        PlantCase{"RelativeLinkOfRoot", Plant::kRelativeLinkOfRoot, "a symbolic link.\n"}),
    [](const ::testing::TestParamInfo<PlantCase> &i) { return std::string(i.param.name); });

// Planted before the status script runs: the script, as root, writes the
// true report into nobody's file, which nobody may rewrite afterwards.
TEST_F(HostileInput, ReportOfOtherUserRewrittenByTheScriptIsRefused)
{
    const char *const report = "Disks 1\nDisk SER1 Pocket\nParts 1\nPart /mnt/a vfat 1 1 1 1%\n";
    ASSERT_TRUE(host::sandbox::putStorageReport(report));
    ASSERT_TRUE(asNobody([] { return writeMode(kReport.path, "", 0644); }));
    expectRefused(kReport, readBy(kReport), "owned by uid 65534.\n");

    // Written by the script alone, as root with the usual umask, it is read.
    ASSERT_EQ(unlink(kReport.path), 0);
    const mode_t mask = umask(022);
    const host::Outcome out = readBy(kReport);
    umask(mask);
    ASSERT_EQ(fx::adds(out).size(), 1u) << host::describe(out.entries);
    EXPECT_EQ(fx::adds(out)[0]->param("MountPath")->value, "/mnt/a");
}

// Another user who links a name of his to root's fresh report (where the
// kernel lets him: fs.protected_hardlinks=0) gives it a second link but
// changes none of its words: the report is read, while a second link to a
// file modified before the status command ran is refused as planted (the
// SecondLink plant above).  The script here writes a report, as root, and
// links it as the watching user would, right after it lands.
TEST_F(HostileInput, FreshReportWithASecondLinkIsRead)
{
    ASSERT_TRUE(writeMode("/opt/querna/etc/usb_automount_status.sh",
                          "#!/bin/sh\n"
                          "printf 'Disks 1\\nDisk SER1 Pocket\\nParts 1\\n"
                          "Part /mnt/a vfat 1 1 1 1%%\\n' >/tmp/.fresh &&\n"
                          "mv -f /tmp/.fresh /tmp/usb_info.txt &&\n"
                          "ln -f /tmp/usb_info.txt /tmp/.other\n",
                          0755));
    const host::Outcome out = readBy(kReport);
    struct stat xStat {};
    ASSERT_EQ(stat(kReport.path, &xStat), 0);
    unlink("/tmp/.other");
    EXPECT_EQ(xStat.st_nlink, 2u) << "the script made no second link";
    ASSERT_EQ(fx::adds(out).size(), 1u) << host::describe(out.entries);
    EXPECT_EQ(fx::adds(out)[0]->param("MountPath")->value, "/mnt/a");
}

// The report has a bound, as the listing has: 64 KiB is read, a byte more is
// refused unread, and so is a report of 16,000 partitions, whatever the cost
// of each entry would have been.
TEST_F(HostileInput, ReportPastItsBoundIsRefusedUnread)
{
    const std::string one = "Disks 1\nDisk SER1 Pocket\nParts 1\nPart /mnt/a vfat 1 1 1 1%\n";
    ASSERT_TRUE(writeMode(kReport.path, one + std::string(65536 - one.size(), ' '), 0644));
    EXPECT_EQ(fx::adds(readBy(kReport)).size(), 1u);

    ASSERT_TRUE(writeMode(kReport.path, one + std::string(65537 - one.size(), ' '), 0644));
    expectRefused(kReport, readBy(kReport), "more bytes than 65536.\n");

    std::string many = "Disks 1\nDisk SER1 Pocket\nParts 16000\n";
    for (int i = 0; i < 16000; ++i) {
        many += "Part /mnt/p" + std::to_string(i) + " vfat 1 1 1 1%\n";
    }
    ASSERT_GT(many.size(), 300000u);
    ASSERT_TRUE(writeMode(kReport.path, many, 0644));
    const long liveBefore = host::liveAllocations();
    expectRefused(kReport, readBy(kReport), "more bytes than 65536.\n");
    // The temporary list, its one object and the delete entry: nothing
    // grows with the report.
    EXPECT_LE(host::theHost().allocCount, 4);
    EXPECT_EQ(host::liveAllocations(), liveBefore);
}

// A terminal at a fixed path, whose master another user holds: the library
// runs in a daemon, a session leader without a terminal, which would take
// the first terminal it opens as its own, and the holder's ^C, ^Z and
// hang-up would then stop or end it.
enum class TerminalAt { kLinkOfOther, kLinkOfRoot };
struct TerminalCase {
    const char *name;
    const Input *input;
    TerminalAt at;
    const char *reason;
};
void PrintTo(const TerminalCase &c, std::ostream *os) { *os << c.name; }

class TerminalInput : public HostileInput, public ::testing::WithParamInterface<TerminalCase> {};

bool readByte(int fd, char *c)
{
    for (;;) {
        const ssize_t n = read(fd, c, 1);
        if (n == 1) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

TEST_P(TerminalInput, IsRefusedAndNeverBecomesTheHostsTerminal)
{
    const TerminalCase &c = GetParam();
    int name[2], go[2], sent[2];
    ASSERT_EQ(pipe(name), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(sent), 0);
    alarm(60);  // a regression that hangs fails the test

    // The other user: opens a terminal, plants it or has root link it, and
    // once the request is over types ^C, ^Z and a line, reads the line back
    // (so the two before it have been acted upon) and hangs up.
    std::fflush(nullptr);
    const pid_t holder = fork();
    if (holder == 0) {
        alarm(60);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(2);
        }
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            _exit(3);
        }
        const char *const slaveName = ptsname(master);
        const int slave = slaveName != nullptr ? open(slaveName, O_RDWR | O_NOCTTY) : -1;
        if (slave < 0) {
            _exit(4);
        }
        if (c.at == TerminalAt::kLinkOfOther && symlink(slaveName, c.input->path) != 0) {
            _exit(5);
        }
        if (write(name[1], slaveName, std::strlen(slaveName) + 1) < 0) {
            _exit(6);
        }
        char byte = 0;
        if (!readByte(go[0], &byte) || write(master, "\003\032x\n", 4) != 4) {
            _exit(7);
        }
        while (readByte(slave, &byte) && byte != '\n') {}
        close(slave);
        close(master);
        _exit(write(sent[1], "s", 1) == 1 ? 0 : 8);
    }
    ASSERT_GT(holder, 0);
    char slaveName[64] = {0};
    for (size_t at = 0;
         at + 1 < sizeof(slaveName) && readByte(name[0], &slaveName[at]) && slaveName[at] != '\0';
         ++at) {}
    ASSERT_EQ(std::strncmp(slaveName, "/dev/pts/", 9), 0) << slaveName;
    if (c.at == TerminalAt::kLinkOfRoot) {
        ASSERT_EQ(symlink(slaveName, c.input->path), 0) << std::strerror(errno);
    }

    // The daemon: its own session, no terminal; the request, then a wait
    // for the holder's keys, then whether it has a terminal now.
    std::fflush(nullptr);
    const pid_t daemon = fork();
    if (daemon == 0) {
        alarm(60);
        if (setsid() < 0) {
            _exit(20);
        }
        const host::Outcome out = readBy(*c.input);
        const bool refused = fx::adds(out).empty() && out.result == 0 &&
                             fx::hasLog(LOG_ERR, c.input->func,
                                        std::string(c.input->path) + " is refused: " + c.reason) &&
                             fx::hasLog(LOG_ERR, c.input->func, c.input->unreadable);
        char byte = 0;
        if (write(go[1], "g", 1) != 1 || !readByte(sent[0], &byte)) {
            _exit(21);
        }
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(!refused ? 22 : tty >= 0 ? 23 : 0);
    }
    ASSERT_GT(daemon, 0);
    int status = 0;
    ASSERT_EQ(waitpid(daemon, &status, 0), daemon);
    EXPECT_FALSE(WIFSIGNALED(status)) << "the daemon was ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "daemon: 22 request not answered as for an unreadable input, 23 it has a "
           "terminal; got "
        << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        kill(holder, SIGKILL);
    }
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "holder: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    alarm(0);
    for (int fd : {name[0], name[1], go[0], go[1], sent[0], sent[1]}) {
        close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HeldByAnotherUser, TerminalInput,
    ::testing::Values(TerminalCase{"ReportLinkedByTheHolder", &kReport, TerminalAt::kLinkOfOther,
                                   "a symbolic link.\n"},
                      TerminalCase{"ReportLinkedByRoot", &kReport, TerminalAt::kLinkOfRoot,
                                   "a symbolic link.\n"},
                      TerminalCase{"ListingLinkedByRoot", &kListing, TerminalAt::kLinkOfRoot,
                                   "a symbolic link.\n"}),
    [](const ::testing::TestParamInfo<TerminalCase> &i) { return std::string(i.param.name); });

// Words from a device or the report reach both sinks with their control
// bytes (C1 controls among them) and the bytes that are no part of UTF-8
// written as escapes, a byte each: no cleared screen, title or forged line,
// and no byte a terminal decodes its own way.  Well-formed UTF-8 stays as
// it is; so do the console's own colours and the message's closing line feed.
TEST_F(HostileInput, ControlAndNonUtf8BytesInLoggedWordsAreEscapedInBothSinks)
{
    struct EscapeCase {
        const char *name;  // the disk name in the report
        const char *shown;
    };
    const EscapeCase cases[] = {
        {"Raven \033[2J\033[H Drive", "Raven \\x1b[2J\\x1b[H Drive"},
        {"Raven\rlibusbhosts{forged, 1}:ok", "Raven\\x0dlibusbhosts{forged, 1}:ok"},
        {"\033]0;owned\007Raven", "\\x1b]0;owned\\x07Raven"},
        {"a\tb\001c\177d\037", "a\\x09b\\x01c\\x7fd\\x1f"},
        {"Caf\xc3\xa9 \\x41 Drive", "Caf\xc3\xa9 \\x41 Drive"},
        // CSI as U+009B in UTF-8, and as the lone byte a Latin-1 terminal
        // takes (octal escapes: a hexadecimal one would swallow the digit).
        {"Raven\302\2332J Drive", "Raven\\xc2\\x9b2J Drive"},
        {"Raven\2332J Drive", "Raven\\x9b2J Drive"},
        // The C1 range ends at U+009F: U+0080 and U+0085 go, U+00A0 stays.
        {"\302\200a\302\205b\302\237c\302\240d", "\\xc2\\x80a\\xc2\\x85b\\xc2\\x9fc\302\240d"},
        {"M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbe Disk",
         "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbe Disk"},
        // Windows-1252 text, an overlong "/", a surrogate, a stray
        // continuation byte, a value past U+10FFFF, a sequence cut at the end.
        {"M\xfcller", "M\\xfcller"},
        {"a\300\257b", "a\\xc0\\xafb"},
        {"a\355\240\200b", "a\\xed\\xa0\\x80b"},
        {"\303\251\251b", "\303\251\\xa9b"},
        {"a\xf4\x90\x80\x80", "a\\xf4\\x90\\x80\\x80"},
        {"Disk\xe2\x82", "Disk\\xe2\\x82"},
    };
    logSettings(6, 3);
    const char *const console = "/tmp/console.txt";
    for (const EscapeCase &c : cases) {
        const std::string report =
            std::string("Disks 1\nDisk SER1 ") + c.name + "\nParts 1\nPart /mnt/a vfat 1 1 1 1%\n";
        ASSERT_TRUE(writeMode(kReport.path, report, 0644));
        host::theHost().syslog.clear();
        std::fflush(stdout);
        const int saved = dup(1);
        const int out = open(console, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_TRUE(saved >= 0 && out >= 0 && dup2(out, 1) == 1);
        close(out);
        (void)readBy(kReport);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);

        const std::string text = std::string("Disk [0] : diskname [") + c.shown + "]\n";
        EXPECT_TRUE(fx::hasLog(LOG_INFO, "usb_utils_getUSBInfo", text)) << c.shown;
        const std::string shown = host::sandbox::readFile(console);
        const size_t at = shown.find(text);
        ASSERT_NE(at, std::string::npos) << shown;
        // The record: colour, time, level, prefix and text, reset.
        const size_t start = shown.rfind("\033[0m<", at);
        ASSERT_NE(start, std::string::npos) << shown;
        EXPECT_NE(
            shown.substr(start, at - start).find("> [INFO] libusbhosts{usb_utils_getUSBInfo, "),
            std::string::npos);
        EXPECT_EQ(shown.substr(at + text.size(), 4), "\033[0m");
        for (const fx::Log &l : fx::logs()) {
            for (char ch : l.text.substr(0, l.text.size() - 1)) {
                EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
                    << "raw byte " << static_cast<int>(ch) << " in " << l.text;
            }
        }
    }
    unlink(console);
}

}  // namespace
