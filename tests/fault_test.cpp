// Every allocation the library asks of the host, failing in turn: each run
// must end in its documented code, without a crash and (under the sanitizer
// build) without a leak.
#include <syslog.h>

#include "fixture.h"

namespace {

const char *const kListing =
    "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 2\n"
    "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=01 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=1d6b ProdID=0002 Rev= 4.14\n"
    "S:  Product=EHCI Host Controller\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Port=02 Cnt=01 Dev#=  3 Spd=480  MxCh= 0\n"
    "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=0b1e ProdID=c0de Rev= 1.00\n"
    "S:  SerialNumber=4C5300012345\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n";

const char *const kReport = "DiskCount 2\nDisk1 AAA one\nPartCount 1\nP /a vfat 1 2 3 4%\n"
                            "Disk2 BBB two\nPartCount 1\nP /b ext4 5 6 7 8%\n";

constexpr const char *kMounted = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.";

class FaultSweep : public fx::SandboxTest {
protected:
    // Runs make() with the k-th allocation failing, k = 1, 2, ... until a run
    // makes no more than k - 1 allocations; returns the number of runs.
    template <typename Make>
    int sweep(Make make)
    {
        host::Host &h = host::theHost();
        int k = 1;
        for (;; ++k) {
            h.allocCount = 0;
            h.failAllocAt = k;
            make(k);
            const long made = h.allocCount;
            h.failAllocAt = 0;
            host::releaseAll();
            if (made < k) {
                break;
            }
        }
        return k;
    }
};

TEST_F(FaultSweep, UsbRefresh)
{
    ASSERT_TRUE(host::sandbox::putUsbDevices(kListing));
    host::theHost().db.addInstance("Device.USB.USBHosts.Host.", {{"Alias", "a", 42}});
    host::theHost().db.addInstance("Device.USB.USBHosts.Host.", {{"Alias", "b", 42}});
    const int runs = sweep([&](int k) {
        const host::Outcome out = notify(142, {{"Product", "p"}}, false);
        EXPECT_EQ(out.result, 0) << "allocation " << k;
        EXPECT_EQ(out.returned, 0) << "allocation " << k;
    });
    EXPECT_GT(runs, 30) << "the sweep reached every allocation of the refresh";
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "usb_hosts_handleConnectedDevice", "Creating object failed\n"));
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "usb_utils_addPxslObj", "Failed to allocate memory \n"));
}

TEST_F(FaultSweep, StorageRefresh)
{
    ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
    host::theHost().db.addInstance(kMounted, {{"Alias", "a", 85}});
    const int runs = sweep([&](int k) {
        const host::Outcome out = notify(143, {}, false);
        EXPECT_EQ(out.result, 0) << "allocation " << k;
    });
    EXPECT_GT(runs, 15);
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "usb_hosts_handleMountedDevice", "Creating object failed\n"));
}

TEST_F(FaultSweep, DisableAndRepublish)
{
    host::theHost().db.addInstance(kMounted, {{"Alias", "a", 85}, {"SerialNumber", "AAA", 91}});
    host::theHost().db.addInstance(kMounted, {{"Alias", "b", 85}, {"SerialNumber", "BBB", 91}});
    const int runs = sweep([&](int k) {
        ASSERT_TRUE(host::sandbox::putStorageReport(kReport));
        host::Request r(SL_OP_MODIFY);
        r.object(std::string(kMounted) + "1.", 83, {{"Enable", "false", 84}});
        const host::Outcome out = r.run(fx::library(), false);
        // The temporary list is the first allocation; everything later
        // costs at most an entry.
        EXPECT_EQ(out.result, k == 1 ? -12 : 0) << "allocation " << k;
        EXPECT_EQ(out.returned, out.result);
        EXPECT_EQ(*fx::lib().gpxSlData, nullptr);
    });
    EXPECT_GT(runs, 10);
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "sl_usb_hosts_modify", "Creating object failed\n"));
}

}  // namespace
