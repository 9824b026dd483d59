// The two inputs at fixed paths: taken only as regular files (a FIFO there
// would hold the request for ever), and the kernel listing read as one
// picture however it changes while it is read.  The test executable stands
// in for the C library's pread when told to, so that a listing changing
// between two reads can be played, and counts the reads of the listing.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

constexpr const char *kListingPath = "/sys/kernel/debug/usb/devices";
constexpr const char *kReportPath = "/tmp/usb_info.txt";
using fx::kHostTable;

// Listing versions the kernel stand-in shows, one per read of the listing
// (the last one stays); empty: the real file is read.
std::vector<std::string> g_versions;
size_t g_listingReads = 0;

bool isListing(int fd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)) == kListingPath;
}

}  // namespace

extern "C" ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    using PreadFn = ssize_t (*)(int, void *, size_t, off_t);
    static const auto real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread"));
    if (!isListing(fd)) {
        return real(fd, buf, count, offset);
    }
    const size_t read = g_listingReads++;
    if (g_versions.empty()) {
        return real(fd, buf, count, offset);
    }
    // As the kernel does: the listing as it stands now, from the offset.
    const std::string &now = g_versions[read < g_versions.size() ? read : g_versions.size() - 1];
    const size_t at = static_cast<size_t>(offset);
    const size_t n = at < now.size() ? std::min(count, now.size() - at) : 0;
    std::memcpy(buf, now.data() + at, n);
    return static_cast<ssize_t>(n);
}

namespace {

// One device block; the serial number tells the devices apart.
std::string device(int n)
{
    char block[512];
    std::snprintf(block, sizeof(block),
                  "T:  Bus=01 Lev=01 Prnt=01 Port=%02d Cnt=01 Dev#=%3d Spd=480  MxCh= 0\n"
                  "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
                  "P:  Vendor=0b1e ProdID=c0de Rev= 1.00\n"
                  "S:  Manufacturer=Kestrel Data\n"
                  "S:  Product=Pocket Drive\n"
                  "S:  SerialNumber=SN%06d\n"
                  "C:* #Ifs= 1 Cfg#= 1 Atr=80 MxPwr=200mA\n"
                  "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n"
                  "E:  Ad=81(I) Atr=02(Bulk) MxPS= 512 Ivl=0ms\n"
                  "E:  Ad=02(O) Atr=02(Bulk) MxPS= 512 Ivl=0ms\n",
                  n % 100, n % 128, n);
    return block;
}

std::string listing(int devices, int first = 1)
{
    std::string out;
    for (int i = first; i < first + devices; ++i) {
        out += (out.empty() ? "" : "\n") + device(i);
    }
    return out;
}

// A regression that blocks on an input must fail the test, not hang the
// suite: the process is ended by the alarm.
class Guard {
public:
    Guard() { alarm(60); }
    ~Guard() { alarm(0); }
};

class InputFiles : public fx::SandboxTest {
protected:
    void TearDown() override
    {
        g_versions.clear();
        unlink(kListingPath);
        rmdir(kListingPath);
        unlink(kReportPath);
        rmdir(kReportPath);
        fx::SandboxTest::TearDown();
    }
    host::Outcome plugged(const host::Library &lib = fx::library())
    {
        const Guard guard;
        g_listingReads = 0;
        host::Request r(SL_OP_NOTIFY);
        r.notify(142, {{"Product", "p"}});
        return r.run(lib, false);
    }
    host::Outcome mounted()
    {
        const Guard guard;
        host::Request r(SL_OP_NOTIFY);
        r.notify(143, {});
        return r.run(fx::library(), false);
    }
    // Serial numbers of the Device sub-objects published, in order; every
    // Host entry must have its Device sub-object with every parameter.
    static std::vector<std::string> serials(const host::Outcome &out)
    {
        std::vector<std::string> v;
        for (const host::Entry &e : out.entries) {
            if (e.kind != host::Entry::kAdd || e.path == kHostTable) {
                continue;
            }
            const host::Param *serial = e.param("SerialNumber");
            EXPECT_NE(serial, nullptr) << host::describe(out.entries);
            EXPECT_EQ(e.params.size(), 15u) << e.path;
            v.push_back(serial != nullptr ? serial->value : "");
        }
        return v;
    }
    static std::vector<std::string> serialsOf(int devices, int first = 1)
    {
        std::vector<std::string> v;
        for (int i = first; i < first + devices; ++i) {
            char s[16];
            std::snprintf(s, sizeof(s), "SN%06d", i);
            v.push_back(s);
        }
        return v;
    }
    // A status script that leaves the report where it is.
    static bool quietStatusScript()
    {
        return host::sandbox::putStorageReport("Disks 0\n") &&
               host::sandbox::writeFile("/opt/querna/etc/usb_automount_status.sh",
                                        "#!/bin/sh\nexit 0\n") &&
               chmod("/opt/querna/etc/usb_automount_status.sh", 0755) == 0;
    }
};

// What may stand at a fixed path instead of a regular file.
enum class Oddity { kFifo, kDirectory, kLinkToDevice };
struct OddCase {
    const char *name;
    Oddity oddity;
    const char *reason;  // after "PATH is refused: "
};
void PrintTo(const OddCase &c, std::ostream *os) { *os << c.name; }

bool plant(const char *path, Oddity oddity)
{
    switch (oddity) {
    case Oddity::kFifo:
        return mkfifo(path, 0666) == 0;
    case Oddity::kDirectory:
        return mkdir(path, 0755) == 0;
    case Oddity::kLinkToDevice:
        return symlink("/dev/zero", path) == 0;
    }
    return false;
}

class OddInput : public InputFiles, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddInput, ListingIsRefusedAsUnreadable)
{
    host::theHost().db.addInstance(kHostTable, {{"Alias", "a", 42}});
    unlink(kListingPath);
    ASSERT_TRUE(plant(kListingPath, GetParam().oddity)) << std::strerror(errno);
    const host::Outcome out = plugged();
    EXPECT_EQ(out.result, 0);
    ASSERT_EQ(out.entries.size(), 1u) << host::describe(out.entries);
    EXPECT_EQ(out.entries[0].kind, host::Entry::kDelete);
    EXPECT_TRUE(
        fx::hasLog(LOG_ERR, "usb_utils_getUSBConnections",
                   std::string("/sys/kernel/debug/usb/devices is refused: ") + GetParam().reason));
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBConnections",
                           "unable to open /sys/kernel/debug/usb/devices .\n"));
}

TEST_P(OddInput, ReportIsRefusedAsUnreadable)
{
    ASSERT_TRUE(quietStatusScript());
    host::theHost().db.addInstance(fx::kMountedTable, {{"Alias", "m", 85}});
    unlink(kReportPath);
    ASSERT_TRUE(plant(kReportPath, GetParam().oddity)) << std::strerror(errno);
    const host::Outcome out = mounted();
    ASSERT_EQ(out.entries.size(), 1u) << host::describe(out.entries);
    EXPECT_EQ(out.entries[0].kind, host::Entry::kDelete);
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBInfo",
                           std::string("/tmp/usb_info.txt is refused: ") + GetParam().reason));
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBInfo", "failed to read /tmp/usb_info.txt\n"));
}

INSTANTIATE_TEST_SUITE_P(
    AtFixedPaths, OddInput,
    ::testing::Values(OddCase{"Fifo", Oddity::kFifo, "not a regular file.\n"},
                      OddCase{"Directory", Oddity::kDirectory, "not a regular file.\n"},
                      OddCase{"LinkToDevice", Oddity::kLinkToDevice, "a symbolic link.\n"}),
    [](const ::testing::TestParamInfo<OddCase> &i) { return std::string(i.param.name); });

// The gateway's own files at the fixed paths are never links: a link there,
// even root's to a regular file that would be read, is refused unread.
TEST_F(InputFiles, SymbolicLinksToRegularFilesAreRefused)
{
    host::theHost().db.addInstance(kHostTable, {{"Alias", "a", 42}});
    ASSERT_TRUE(host::sandbox::writeFile("/tmp/listing.real", listing(2)));
    unlink(kListingPath);
    ASSERT_EQ(symlink("/tmp/listing.real", kListingPath), 0);
    const host::Outcome usb = plugged();
    ASSERT_EQ(usb.entries.size(), 1u) << host::describe(usb.entries);
    EXPECT_EQ(usb.entries[0].kind, host::Entry::kDelete);
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBConnections",
                           "/sys/kernel/debug/usb/devices is refused: a symbolic link.\n"));

    ASSERT_TRUE(quietStatusScript());
    ASSERT_TRUE(host::sandbox::writeFile("/tmp/report.real",
                                         "Disks 1\nDisk SER1 Kestrel Pocket\nParts 1\n"
                                         "Part /mnt/usb1 vfat 100 40 60 40%\n"));
    ASSERT_EQ(symlink("/tmp/report.real", kReportPath), 0);
    const host::Outcome out = mounted();
    EXPECT_TRUE(fx::adds(out).empty()) << host::describe(out.entries);
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBInfo",
                           "/tmp/usb_info.txt is refused: a symbolic link.\n"));
}

// One read holds a gateway's listing, a second finds its end; a full bus
// takes a few more, each from the start into a larger buffer, the first
// time: the next refresh starts from the size it found, and reads it once.
TEST_F(InputFiles, ListingIsReadInFewReads)
{
    struct Size {
        int devices;
        size_t maxReads;
    };
    for (const Size s : {Size{8, 2}, Size{127, 6}}) {
        ASSERT_TRUE(host::sandbox::putUsbDevices(listing(s.devices)));
        const host::Outcome out = plugged();
        EXPECT_EQ(serials(out), serialsOf(s.devices));
        EXPECT_GE(g_listingReads, 2u) << s.devices << " devices";
        EXPECT_LE(g_listingReads, s.maxReads) << s.devices << " devices";
        EXPECT_EQ(serials(plugged()), serialsOf(s.devices));
        EXPECT_EQ(g_listingReads, 2u) << s.devices << " devices, read again";
    }
}

// While the host allocates the entries, the library holds its copy of the
// listing cut to the listing's size, not the larger buffer it was read into
// (here sized after a full bus read before).
TEST_F(InputFiles, ListingCopyIsCutToFitBeforeEntriesAreQueued)
{
    ASSERT_TRUE(host::sandbox::putUsbDevices(listing(127)));
    ASSERT_EQ(serials(plugged()), serialsOf(127));
    const std::string small = listing(8);
    ASSERT_TRUE(host::sandbox::putUsbDevices(small));

    size_t before = 0;
    size_t during = 0;
    bool queued = false;
    host::theHost().inHostCall = [&](const char *call) {
        if (std::strcmp(call, "pfnGetFromDb") == 0) {
            before = fx::heapInUse();
        } else if (std::strcmp(call, "help_addObjList") == 0 && !queued) {
            queued = true;
            during = fx::heapInUse();
        }
    };
    const host::Outcome out = plugged();
    host::theHost().inHostCall = nullptr;
    ASSERT_EQ(serials(out), serialsOf(8));
    ASSERT_TRUE(queued);
    const size_t held = during > before ? during - before : 0;
    if (held < small.size()) {
        GTEST_SKIP() << "this allocator's use is not counted (a sanitizer's or valgrind's own allocator)";
    }
    // The copy, the alias numbers and the host's own bookkeeping; the buffer
    // the listing was read into is four times that.
    EXPECT_LT(held, small.size() + 8192) << "listing " << small.size() << " bytes";
}

// The listing as the kernel shows it during a hotplug: each read formats it
// afresh.  Whatever happens between the reads, one whole picture is
// published, never nothing and never a cut block.  Each play is served by a
// freshly loaded library, whose first buffer is the one the plays are cut
// around (a library that has read a listing starts from that one's size).
TEST_F(InputFiles, ListingChangingBetweenReadsGivesOneWholePicture)
{
    ASSERT_TRUE(host::sandbox::putUsbDevices(listing(1, 900)));  // never shown
    const std::string four = listing(4);
    const std::string two = listing(2, 10);
    const std::string big = listing(40, 20);  // past the first buffer
    struct Play {
        const char *what;
        std::vector<std::string> versions;
        std::vector<std::string> expected;
    };
    const Play plays[] = {
        {"shrinks after the first read", {four, two}, serialsOf(4)},
        {"grows after the first read", {two, four}, serialsOf(4)},
        {"grows past the buffer after the first read", {two, big}, serialsOf(40, 20)},
        {"shrinks while the larger buffer is read", {big, two}, serialsOf(2, 10)},
    };
    for (const Play &p : plays) {
        host::Library fresh;
        std::string why;
        ASSERT_TRUE(fx::loadFreshCopy(&fresh, &why)) << why;
        g_versions = p.versions;
        EXPECT_EQ(serials(plugged(fresh)), p.expected) << p.what;
    }
}

TEST_F(InputFiles, ListingThatNeverHoldsStillIsTakenWhole)
{
    ASSERT_TRUE(host::sandbox::putUsbDevices(listing(1, 900)));  // never shown
    const std::string two = listing(2);
    const std::string three = listing(3, 10);
    g_versions.clear();
    for (int i = 0; i < 40; ++i) {
        g_versions.push_back(i % 2 == 0 ? two : three);
    }
    const std::vector<std::string> got = serials(plugged());
    EXPECT_TRUE(got == serialsOf(2) || got == serialsOf(3, 10)) << got.size();
    EXPECT_LE(g_listingReads, 8u);
}

}  // namespace
