// Alias numbers: the second draw after reseeding, divided by 2147.  The test
// executable stands in for the C library's rand() when told to, so the
// formula can be checked at the ends of the generator's range.
#include <dlfcn.h>

#include <cstdlib>
#include <deque>

#include "fixture.h"

namespace {

std::deque<int> g_draws;  // queued results of rand(); empty: the real one

}  // namespace

extern "C" int rand(void)
{
    if (!g_draws.empty()) {
        const int v = g_draws.front();
        g_draws.pop_front();
        return v;
    }
    using RandFn = int (*)(void);
    static RandFn real = reinterpret_cast<RandFn>(dlsym(RTLD_NEXT, "rand"));
    return real();
}

namespace {

const std::string kOneDevice = fx::data("usb/root_hub.txt");

class Alias : public fx::SandboxTest {
protected:
    void TearDown() override
    {
        g_draws.clear();
        fx::SandboxTest::TearDown();
    }
    // Host aliases of one USB refresh served by the given library instance.
    std::vector<std::string> aliases(const host::Library &lib, const std::string &listing)
    {
        EXPECT_TRUE(host::sandbox::putUsbDevices(listing));
        host::Request r(SL_OP_NOTIFY);
        r.notify(142, {{"Product", "p"}});
        const host::Outcome out = r.run(lib, false);
        std::vector<std::string> v;
        for (const host::Entry &e : out.entries) {
            if (e.kind == host::Entry::kAdd && e.path == fx::kHostTable) {
                v.push_back(e.params.at(0).value);
            }
        }
        return v;
    }
};

TEST_F(Alias, SecondDrawDividedBy2147)
{
    const int kMax = 2147483647;
    g_draws = {7, 2146, 7, 2147, 7, kMax, 7, 0, 7, 2147 * 1000 + 5};
    // The fourth device first draws 0 again, which the first one carries.
    const std::string four =
        std::string(kOneDevice) + "\n" + kOneDevice + "\n" + kOneDevice + "\n" + kOneDevice;
    EXPECT_EQ(aliases(fx::library(), four),
              (std::vector<std::string>{"CPE-USB-Hosts-0", "CPE-USB-Hosts-1",
                                        "CPE-USB-Hosts-1000225", "CPE-USB-Hosts-1000"}));
}

// A fresh load starts from the C library's generator seeded with 0, whose
// second number is the first draw: 846930886 with glibc's and uClibc-ng's
// (after 1804289383), 2025915578 with musl's.
TEST_F(Alias, FirstNumberAfterLoadingIsFixed)
{
#if defined(__GLIBC__) || defined(__UCLIBC__)
    const std::string expected = "CPE-USB-Hosts-394471";
#elif defined(__linux__)
    // musl names itself with no macro: the Linux C library the suite
    // builds with that is neither of the two above.
    const std::string expected = "CPE-USB-Hosts-943602";
#else
    GTEST_SKIP() << "the first draw is known for glibc's, uClibc-ng's and musl's generators";
    const std::string expected;
#endif
    for (int load = 0; load < 2; ++load) {
        host::Library fresh;
        std::string why;
        ASSERT_TRUE(fx::loadFreshCopy(&fresh, &why)) << why;
        const std::vector<std::string> got = aliases(fresh, kOneDevice);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], expected) << "load " << load;
    }
}

TEST_F(Alias, ClashingNumberIsDrawnAgain)
{
    g_draws = {1, 5000, 1, 5000, 1, 7000};
    const std::string two = std::string(kOneDevice) + "\n" + kOneDevice;
    EXPECT_EQ(aliases(fx::library(), two),
              (std::vector<std::string>{"CPE-USB-Hosts-2", "CPE-USB-Hosts-3"}));
}

// Entries the list held before the pass count as well, named as the walk
// compares names (with their dot), when their alias is one a draw can write.
TEST_F(Alias, NumberHeldByAnEarlierEntryOfTheTableIsDrawnAgain)
{
    struct Case {
        const char *path;
        const char *alias;
        int16_t id;
        const char *expected;
    };
    const Case cases[] = {
        {"Device.USB.USBHosts.Host.", "CPE-USB-Hosts-2", 42, "CPE-USB-Hosts-3"},
        {"Device.USB.USBHosts.Host", "CPE-USB-Hosts-2", 42, "CPE-USB-Hosts-3"},
        {"Device.USB.USBHosts.Host.", "CPE-USB-Hosts-02", 42, "CPE-USB-Hosts-2"},
        {"Device.USB.USBHosts.Host.", "CPE-USB-Hosts-2", 43, "CPE-USB-Hosts-2"},
        {"Device.USB.USBHosts.Host.7.", "CPE-USB-Hosts-2", 42, "CPE-USB-Hosts-2"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(host::sandbox::putUsbDevices(kOneDevice));
        g_draws = {1, 5000, 1, 7000};
        host::Request r(SL_OP_NOTIFY);
        r.addObject(c.path, 41, {{"Alias", c.alias, c.id}});
        r.notify(142, {{"Product", "p"}});
        const host::Outcome out = r.run(fx::library(), false);
        const std::vector<const host::Entry *> added = fx::adds(out);
        ASSERT_FALSE(added.empty()) << host::describe(out.entries);
        EXPECT_EQ(added[0]->params.at(0).value, c.expected) << c.path << " " << c.alias;
        g_draws.clear();
    }
}

TEST_F(Alias, ClashingMountedDeviceNumberIsDrawnAgain)
{
    ASSERT_TRUE(host::sandbox::putStorageReport("DiskCount 1\nDisk1 AAA one\nPartCount 2\n"
                                                "P /a vfat 1 2 3 4%\nP /b vfat 5 6 7 8%\n"));
    g_draws = {1, 5000, 1, 5000, 1, 7000};
    host::Request r(SL_OP_NOTIFY);
    r.notify(143, {});
    const host::Outcome out = r.run(fx::library());
    std::vector<std::string> v;
    for (const host::Entry &e : out.entries) {
        if (e.kind == host::Entry::kAdd) {
            v.push_back(e.params.at(0).value);
        }
    }
    EXPECT_EQ(v, (std::vector<std::string>{"CPE-USB-X_QUERNA_COM_MountedDevice-2",
                                           "CPE-USB-X_QUERNA_COM_MountedDevice-3"}));
    EXPECT_TRUE(out.refused.empty()) << out.refused.front();
}

// Numbers drawn in no order, past the array's first room: a clash with the
// smallest, the largest, one in the middle and one drawn after the array
// grew is each drawn again.
TEST_F(Alias, ClashAmongManyEntriesInAnyOrderIsDrawnAgain)
{
    const int kScrambled = 66;  // (i * 37) % 67 for i below 66: all of 0..66 but 30
    std::string report = "DiskCount 1\nDisk1 AAA one\nPartCount 70\n";
    for (int part = 0; part < 70; ++part) {
        report += "P /p" + std::to_string(part) + " vfat 1 2 3 4%\n";
    }
    ASSERT_TRUE(host::sandbox::putStorageReport(report));
    std::vector<int> numbers;
    for (int i = 0; i < kScrambled; ++i) {
        numbers.push_back(i * 37 % 67);
        g_draws.insert(g_draws.end(), {1, 2147 * numbers.back()});
    }
    const int clashes[] = {33, 0, 66};
    for (int at = 0; at < 3; ++at) {
        numbers.push_back(100 + at);
        g_draws.insert(g_draws.end(), {1, 2147 * clashes[at], 1, 2147 * numbers.back()});
    }
    numbers.push_back(30);
    g_draws.insert(g_draws.end(), {1, 2147 * 100, 1, 2147 * 30});

    host::Request r(SL_OP_NOTIFY);
    r.notify(143, {});
    const host::Outcome out = r.run(fx::library());
    std::vector<std::string> got, expected;
    for (const host::Entry *e : fx::adds(out)) {
        got.push_back(e->params.at(0).value);
    }
    for (const int number : numbers) {
        expected.push_back("CPE-USB-X_QUERNA_COM_MountedDevice-" + std::to_string(number));
    }
    EXPECT_EQ(got, expected);
}

TEST_F(Alias, BrokenGeneratorCannotHangThePass)
{
    g_draws.assign(1000, 5000);
    const std::string two = std::string(kOneDevice) + "\n" + kOneDevice;
    const std::vector<std::string> got = aliases(fx::library(), two);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_TRUE(fx::hasLog(3, "usb_objlist_newAlias",
                           "No free alias for [Device.USB.USBHosts.Host.] after 64 draws, using "
                           "[CPE-USB-Hosts-2].\n"))
        << fx::dumpLogs();
}

}  // namespace
