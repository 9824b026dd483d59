// The kernel listing becomes the Host table: the real .so reads the listing
// at its fixed path inside the sandbox.
#include <syslog.h>

#include <unistd.h>

#include <cstring>
#include <map>

#include "fixture.h"

namespace {

using host::Entry;
using host::Param;

using fx::kHostTable;

// A gateway: EHCI, OHCI and xHCI root hubs, an external hub (its two
// alternate settings each name the hub driver), a flash drive and a printer
// behind it, a modem bound to several drivers and a keypad.
const std::string kGateway = fx::data("usb/gateway.txt");

// What one device must publish; null fields are absent.
struct Expect {
    const char *name;  // Host Name and X_QUERNA_COM_Name
    // Published twice, as USBVersion of the Host (id 48) and of its Device (id 54). The listing's
    // two decimals are shortened, so "Ver= 1.10" is expected as "1.1".
    const char *ver;
    // False means the parameter is left out, not published as "0". In these tables it is false
    // exactly where the type is "hub"; "hub/hub" and an empty type on a class 09 device are both
    // true.
    bool isWeb;
    // Must not be null: deviceParams pushes it unconditionally. An empty string expects the
    // parameter to be present with no text, which is what a device without a named driver gets.
    const char *type;
    const char *port;
    // Must not be null either. The expected value follows the USB version and not the Spd= field:
    // a block with Spd=12 and Ver= 2.00 is expected as "High".
    const char *rate;
    const char *cls, *sub, *prot;
    // Decimal text of the listing's hexadecimal ids, product before vendor although the P: line
    // has them the other way round. Vendor=00ff is expected as "255".
    const char *productId, *vendorId;
    // Fills two parameters of the Device, Manufacturer and ProductClass, so null removes both.
    const char *manufacturer;
    const char *serial;
};

// Compared by index, so a row's position is the order in which its device must be published.
const Expect kGatewayExpect[] = {
    {"EHCI Host Controller", "2.0", false, "hub", "00", "High", "09", "00", "01", "2", "61680",
     "Stand-in 5.10.0 ehci_hcd", "1e000000.ehci"},
    {"Four Port Hub", "2.0", true, "hub/hub", "01", "High", "09", "00", "02", "516", "47008",
     nullptr, nullptr},
    {"Tessel Stick 64", "2.1", true, "USB", "02", "High", "00", "00", "00", "6699", "47041",
     "Tessel Memory", "TS64A0001234"},
    {"Marlow Jet 3", "1.1", true, "Printer", "03", "Full", "00", "00", "00", "51", "47058",
     "Marlow Imaging", nullptr},
    {"OHCI Host Controller", "1.1", false, "hub", "00", "Full", "09", "00", "00", "1", "61680",
     "Stand-in 5.10.0 ohci_hcd", "1e100000.ohci"},
    {"xHCI Host Controller", "3.0", false, "hub", "00", "Super", "09", "00", "03", "3", "61680",
     "Stand-in 5.10.0 xhci-hcd", "xhci-hcd.1.auto"},
    {"Corvid 4G Dongle", "2.0", true, "option/option/qmi_wwan", "00", "High", "00", "00", "00",
     "2576", "47075", "Corvid Wireless", nullptr},
    {"Wren Keypad", "1.1", true, "usbhid", "01", "Full", "00", "00", "00", "193", "47092",
     "Wren Peripherals", nullptr},
};

// The parameters of a Host entry and of its Device sub-object, in the order
// they must be appended.
std::vector<Param> hostParams(const Expect &x, const std::string &alias)
{
    // The alias differs from run to run, so the caller passes in the one it found in the entry.
    // Alias and Enable are expected even of a device with no other Host data.
    std::vector<Param> p{{"Alias", alias, 42}, {"Enable", "1", 43}};
    if (x.name) p.push_back({"Name", x.name, 44});
    if (x.ver) p.push_back({"USBVersion", x.ver, 48});
    return p;
}

// The order is that of appending, not of ids: 54, 71, 53, 64 and so on. The comparison is made on
// the described list as one text, so moving a push here changes what the tests demand.
std::vector<Param> deviceParams(const Expect &x, const std::string &alias)
{
    std::vector<Param> p;
    if (x.ver) p.push_back({"USBVersion", x.ver, 54});
    if (x.isWeb) p.push_back({"X_QUERNA_COM_IsWeb", "1", 71});
    p.push_back({"X_QUERNA_COM_Type", x.type, 53});
    if (x.port) p.push_back({"Port", x.port, 64});
    p.push_back({"Rate", x.rate, 66});
    // The Host is named by its alias and not by its instance number, as in
    // "Device.USB.USBHosts.Host.CPE-USB-Hosts-7.".
    p.push_back({"Parent", std::string(kHostTable) + alias + ".", 67});
    if (x.cls) p.push_back({"DeviceClass", x.cls, 55});
    if (x.sub) p.push_back({"DeviceSubClass", x.sub, 56});
    if (x.prot) p.push_back({"DeviceProtocol", x.prot, 58});
    if (x.productId) p.push_back({"ProductID", x.productId, 59});
    if (x.vendorId) p.push_back({"VendorID", x.vendorId, 60});
    if (x.manufacturer) {
        p.push_back({"Manufacturer", x.manufacturer, 61});
        p.push_back({"ProductClass", x.manufacturer, 62});
    }
    if (x.serial) p.push_back({"SerialNumber", x.serial, 63});
    // Takes the same field as the Host's Name, which makes expectDevices also check that the two
    // names agree.
    if (x.name) p.push_back({"X_QUERNA_COM_Name", x.name, 52});
    return p;
}

// Fixture for one inventory pass: plugged puts a listing in the sandbox and sends the
// notification, expectDevices judges the entries that come back. Tests set up the host's database
// before calling plugged.
class UsbInventory : public fx::SandboxTest {
protected:
    // With apply true the host carries the entries out on its database, so a later pass sees their
    // effect. With false the database stays as the test left it and the outcome alone is examined.
    host::Outcome plugged(const std::string &listing, bool apply = true)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns an Outcome.
        EXPECT_TRUE(host::sandbox::putUsbDevices(listing));
        return notify(142, {{"Product", "x"}}, apply);
    }
    // Checks the entries of a pass against expectations, device by device.
    static void expectDevices(const host::Outcome &out, const std::vector<Expect> &want)
    {
        // Host entry then Device sub-object.
        const std::vector<const Entry *> a = fx::adds(out);
        // Guards the indexing below, where device i owns entries 2i and 2i + 1. A fatal failure
        // leaves this helper but not the test that called it.
        ASSERT_EQ(a.size(), 2 * want.size()) << host::describe(out.entries);
        for (size_t i = 0; i < want.size(); ++i) {
            const Entry &h = *a[2 * i];
            const Entry &d = *a[2 * i + 1];
            ASSERT_EQ(h.path, kHostTable);
            ASSERT_FALSE(h.params.empty());
            // The alias is read from the entry rather than predicted. What is checked here is that
            // the Host, the Device path and the Parent agree on it; its form and uniqueness have a
            // test of their own.
            const std::string alias = h.params[0].value;
            EXPECT_EQ(host::describe(h.params), host::describe(hostParams(want[i], alias)))
                << "device " << i;
            EXPECT_EQ(d.path, std::string(kHostTable) + alias + ".Device.");
            EXPECT_EQ(host::describe(d.params), host::describe(deviceParams(want[i], alias)))
                << "device " << i;
        }
    }
};

TEST_F(UsbInventory, GatewayListingPublishesEveryDeviceInOrder)
{
    const host::Outcome out = plugged(kGateway);
    EXPECT_EQ(out.result, 0);
    expectDevices(out, std::vector<Expect>(std::begin(kGatewayExpect), std::end(kGatewayExpect)));
    // The streamed operand is evaluated on failure alone, so front() is not reached while the list
    // is empty.
    EXPECT_TRUE(out.refused.empty()) << out.refused.front();
    EXPECT_TRUE(
        fx::hasLog(LOG_DEBUG, "usb_utils_getUSBConnections", "Done with connection info.\n"));

    // The host applied it: eight Host instances, each with its Device.
    host::Database &db = host::theHost().db;
    // Instance numbers start at 1, so row i of kGatewayExpect becomes instance i + 1.
    for (int i = 1; i <= 8; ++i) {
        const std::string path = std::string(kHostTable) + std::to_string(i) + ".";
        ASSERT_NE(db.find(path), nullptr) << db.show();
        ASSERT_NE(db.find(path + "Device.1."), nullptr) << db.show();
    }
    EXPECT_EQ(db.find(std::string(kHostTable) + "9."), nullptr);
    // Instance 4 is row 3 of the table, the Marlow Jet 3. The loop above has already asserted that
    // this object exists, so the pointer can be used directly.
    const host::Object *printer = db.find(std::string(kHostTable) + "4.Device.1.");
    ASSERT_NE(printer->param("X_QUERNA_COM_Type"), nullptr);
    EXPECT_EQ(printer->param("X_QUERNA_COM_Type")->value, "Printer");
}

TEST_F(UsbInventory, AliasesAreDistinctAndWithinRange)
{
    const host::Outcome out = plugged(kGateway);
    std::map<std::string, int> seen;
    for (const Entry *e : fx::adds(out)) {
        if (e->path != kHostTable) continue;
        const std::string alias = e->params.at(0).value;
        // Fatal, since the conversion below throws on an alias that lacks the prefix and its
        // number.
        ASSERT_EQ(alias.rfind("CPE-USB-Hosts-", 0), 0u) << alias;
        // 14 is the length of "CPE-USB-Hosts-"; a change of the prefix must change both.
        const long n = std::stol(alias.substr(14));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 1000225);
        // A new key starts at zero, so the first sighting counts 1 and a repeated alias counts 2
        // and fails.
        EXPECT_EQ(++seen[alias], 1) << alias;
    }
}

TEST_F(UsbInventory, ReplacesTheOldTable)
{
    host::Database &db = host::theHost().db;
    for (int i = 0; i < 3; ++i) {
        // Gives instances 1 to 3, each with a Device below it, so that the deletes have
        // sub-objects to take along.
        host::Object &h = db.addInstance(kHostTable, {{"Alias", "old-" + std::to_string(i), 42}});
        db.addInstance(h.path + "Device.", {{"Port", "09", 64}});
    }
    // The parent object has id 40. It must survive, which shows that the deletes are picked by id
    // and not by the path's beginning.
    db.put("Device.USB.USBHosts.", {}, 40);
    // Keeps the first two blocks by cutting at the blank line before the first level 2 device,
    // then restores the line feed that the cut removed. If the text were not found, the whole
    // listing would remain and the device count below would fail.
    const std::string two = kGateway.substr(0, kGateway.find("\n\nT:  Bus=01 Lev=02")) + "\n";
    const host::Outcome out = plugged(two);
    ASSERT_GE(out.entries.size(), 3u);
    // The deletes must come first in the list, in table order, ahead of the new entries.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.entries[i].kind, Entry::kDelete);
        EXPECT_EQ(out.entries[i].path, std::string(kHostTable) + std::to_string(i + 1) + ".");
        EXPECT_TRUE(fx::hasLog(LOG_DEBUG, "usb_hosts_handleConnectedDevice",
                               "Object to be deleted [" + out.entries[i].path + "]\n"));
    }
    expectDevices(out, {kGatewayExpect[0], kGatewayExpect[1]});
    EXPECT_TRUE(out.refused.empty()) << out.refused.front();
    const std::string shown = db.show();
    EXPECT_EQ(shown.find("old-"), std::string::npos) << shown;
    // The new rows take instances 4 and 5: the numbers of the deleted rows 1 to 3 are not used
    // again.
    EXPECT_NE(db.find(std::string(kHostTable) + "4."), nullptr) << shown;
    EXPECT_NE(db.find(std::string(kHostTable) + "5.Device.1."), nullptr) << shown;
    EXPECT_EQ(db.find(std::string(kHostTable) + "1."), nullptr) << shown;
    EXPECT_EQ(db.find(std::string(kHostTable) + "6."), nullptr) << shown;
    EXPECT_NE(db.find("Device.USB.USBHosts."), nullptr) << "only id 41 is deleted";
}

TEST_F(UsbInventory, DeletesCarryTheDatabaseNamesAndOnlyHostIds)
{
    host::Database &db = host::theHost().db;
    db.addInstance(kHostTable, {{"Alias", "a", 42}});
    db.put("Device.USB.USBHosts.Odd.7.", {}, 41);  // any name, id 41
    // Lies below a Host but has id 51, so it must get no delete entry of its own.
    db.put("Device.USB.USBHosts.Host.1.Device.1.", {}, 51);
    // Makes the database hand out names without their final dot. The deletes are expected to carry
    // them in that form, with no dot put back.
    host::theHost().dbDropTrailingDot = true;
    // An empty listing yields no new entries, which leaves the deletes by themselves in the
    // outcome.
    const host::Outcome out = plugged("", false);
    EXPECT_EQ(fx::deletes(out), (std::vector<std::string>{"Device.USB.USBHosts.Host.1",
                                                          "Device.USB.USBHosts.Odd.7"}));
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBConnections", "File is empty.\n"));
}

TEST_F(UsbInventory, DatabaseFailureStillPublishes)
{
    host::theHost().dbFailCode = -3;
    host::theHost().dbFailEmpty = true;
    // A row that would be deleted if the read succeeded, so the absence of deletes below means
    // something.
    host::theHost().db.addInstance(kHostTable, {{"Alias", "a", 42}});
    const host::Outcome out = plugged(kGateway, false);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_hosts_handleConnectedDevice",
                           "[Device.USB.USBHosts.] Get value from DB failed\n"));
    // Eight devices, each with a Host and a Device entry. The listing is published even though the
    // old rows could not be read.
    EXPECT_EQ(fx::adds(out).size(), 16u);
    for (const Entry &e : out.entries) {
        EXPECT_NE(e.kind, Entry::kDelete);
    }
}

TEST_F(UsbInventory, UnreadableListingQueuesOnlyDeletes)
{
    host::theHost().db.addInstance(kHostTable, {{"Alias", "a", 42}});
    host::theHost().logSettings = 71;
    unlink("/sys/kernel/debug/usb/devices");
    // Built by hand because plugged would write the listing file again.
    host::Request r(SL_OP_NOTIFY);
    r.notify(142, {{"Product", "x"}});
    const host::Outcome out = r.run(fx::library());
    EXPECT_EQ(out.result, 0);
    ASSERT_EQ(out.entries.size(), 1u);
    // The old row goes although nothing can replace it: failing to open the listing does not keep
    // the table as it was.
    EXPECT_EQ(out.entries[0].kind, Entry::kDelete);
    EXPECT_TRUE(fx::hasLog(LOG_ERR, "usb_utils_getUSBConnections",
                           "unable to open /sys/kernel/debug/usb/devices .\n"));
    EXPECT_FALSE(
        fx::hasLog(LOG_DEBUG, "usb_utils_getUSBConnections", "Done with connection info.\n"));
}

// The reader takes a listing of up to 4 MiB whole, and nothing larger: a
// listing past that is no USB bus this gateway can have.
TEST_F(UsbInventory, ListingOfFourMebibytesIsTheLargestRead)
{
    // 4 x 2^20 = 4194304 bytes, the number that the log message names.
    const size_t kCap = 4u << 20;
    const std::string device =
        "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 2\n"
        "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=01 MxPS=64 #Cfgs=  1\n\n";
    // The padding is one blank block, which is no device.
    std::string listing = device + std::string(kCap - device.size() - 1, ' ') + "\n";
    // Confirms the sum of the block, the padding and the last line feed, since one byte either way
    // would test a different limit.
    ASSERT_EQ(listing.size(), kCap);
    // Deleted by the first pass, which leaves its own new row as the one that the second pass must
    // delete.
    host::theHost().db.addInstance(kHostTable, {{"Alias", "old", 42}});
    const host::Outcome atCap = plugged(listing);
    EXPECT_EQ(atCap.result, 0);
    EXPECT_EQ(fx::adds(atCap).size(), 2u) << "one Host and its Device";
    EXPECT_FALSE(
        fx::hasLog(LOG_ERR, "usb_utils_getUSBConnections", "File is larger than 4194304 bytes.\n"));

    // One byte past the limit, 4194305 in all.
    listing += " ";
    // Ensures that the message found below was written by the second pass.
    host::theHost().syslog.clear();
    const host::Outcome past = plugged(listing);
    EXPECT_EQ(past.result, 0);
    EXPECT_TRUE(fx::adds(past).empty()) << host::describe(past.entries);
    // This is the delete of the row published by the first pass, so the test depends on plugged
    // applying its entries.
    ASSERT_EQ(past.entries.size(), 1u);
    EXPECT_EQ(past.entries[0].kind, Entry::kDelete);
    EXPECT_TRUE(
        fx::hasLog(LOG_ERR, "usb_utils_getUSBConnections", "File is larger than 4194304 bytes.\n"))
        << fx::dumpLogs();
    EXPECT_TRUE(host::theHost().db.below(kHostTable).empty()) << "the table is emptied";
}

// Small listings for the corners of the format.
struct CornerCase {
    // Becomes part of the test's name, so it must be unique and hold letters, digits or
    // underscores alone.
    const char *name;
    // Borrowed, not owned: it must point to a literal or to a string at namespace scope. The text
    // ends at its first NUL byte.
    const char *listing;
    // Empty when the listing must publish nothing.
    std::vector<Expect> devices;
};
// GoogleTest finds this by overload and prints the case's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const CornerCase &c, std::ostream *os) { *os << c.name; }

class UsbCorners : public UsbInventory, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(UsbCorners, PublishesWhatTheBlockHolds)
{
    const host::Outcome out = plugged(GetParam().listing, false);
    expectDevices(out, GetParam().devices);
}

// No S: lines, so name, manufacturer and serial are absent, and "Driver=(none)" gives an empty
// type. ProdID=ffff is 65535, the largest id published.
const char *const kNoStrings =
    "T:  Bus=01 Lev=01 Prnt=01 Port=02 Cnt=01 Dev#=  5 Spd=12   MxCh= 0\n"
    "D:  Ver= 1.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS= 8 #Cfgs=  1\n"
    "P:  Vendor=00ff ProdID=ffff Rev= 0.01\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=03(HID  ) Sub=01 Prot=01 Driver=(none)\n";

// Longer than the field holds; kP63 below is what must remain of it.
const std::string kLongProduct(100, 'P');
const std::string kLongListing =
    "T:  Bus=01 Lev=01 Prnt=01 Port=300 Cnt=01 Dev#=  5 Spd=12   MxCh= 0\n"
    "D:  Ver= 2.00 Cls=ef(misc ) Sub=02 Prot=01 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=10000 ProdID=zz Rev= 0.01\n"
    "S:  Manufacturer=  Spaced Maker  \n"
    "S:  Product=" +
    kLongProduct +
    "\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=0e(video) Sub=01 Prot=00 Driver=uvcvideo\n"
    "I:* If#= 1 Alt= 0 #EPs= 1 Cls=0e(video) Sub=02 Prot=00 Driver=uvcvideo\n";
// At namespace scope because an Expect keeps just the pointer that c_str() returns.
const std::string kP63(63, 'P');
// Two blocks alike in the fields that are published except for the port, 255 and 256, so a
// difference in the result can come from the port alone.
const std::string kPortLimits =
    "T:  Bus=01 Lev=01 Prnt=01 Port=255 Cnt=01 Dev#=  5 Spd=12   MxCh= 0\n"
    "D:  Ver= 1.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS= 8 #Cfgs=  1\n"
    "P:  Vendor=00ff ProdID=ffff Rev= 0.01\n"
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Port=256 Cnt=02 Dev#=  6 Spd=12   MxCh= 0\n"
    "D:  Ver= 1.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS= 8 #Cfgs=  1\n"
    "P:  Vendor=00ff ProdID=ffff Rev= 0.01\n";

// Rows fill Expect by position, so a new field there shifts every row here. In
// MissingTerminatorRunsToBlockEnd, 12ab reads as 4779 and 0042 as 66, and version 4.0 has an empty
// rate. KeyInsideAnotherValue has no D: line, yet the version and class are found inside the
// product text.
INSTANTIATE_TEST_SUITE_P(
    Listings, UsbCorners,
    ::testing::Values(
        CornerCase{"NoStringsNoDriver",
                   kNoStrings,
                   {{nullptr, "1.1", true, "", "02", "Full", "00", "00", "00", "65535", "255",
                     nullptr, nullptr}}},
        CornerCase{"OnlyNewlineIsNoDevice", "\n", {}},
        CornerCase{"BlankBlocksAreNoDevices",
                   "\n\n\nT:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 2\n"
                   "D:  Ver= 3.10 Cls=09(hub  ) Sub=00 Prot=03 MxPS= 9 #Cfgs=  1\n"
                   "I:  If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n\n\n \n\n",
                   {{nullptr, "3.1", false, "hub", "00", "Super", "09", "00", "03", nullptr,
                     nullptr, nullptr, nullptr}}},
        // The last character survives when the listing lacks its final newline.
        CornerCase{"NoFinalNewline",
                   "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 2\n"
                   "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
                   "S:  SerialNumber=AB12",
                   {{nullptr, "2.0", true, "", "00", "High", "09", "00", "00", nullptr, nullptr,
                     nullptr, "AB12"}}},
        // Port 300 and ids that are too large or not hexadecimal are left
        // out; strings are cut to 63 characters; blanks in S: values stay;
        // a driver named twice is joined twice.
        CornerCase{"LimitsAndCuts",
                   kLongListing.c_str(),
                   {{kP63.c_str(), "2.0", true, "uvcvideo/uvcvideo", nullptr, "High", "ef", "02",
                     "01", nullptr, nullptr, "  Spaced Maker  ", nullptr}}},
        // Port 255 is the largest published.
        CornerCase{"PortAtItsLimits",
                   kPortLimits.c_str(),
                   {{nullptr, "1.1", true, "", "255", "Full", "00", "00", "00", "65535", "255",
                     nullptr, nullptr},
                    {nullptr, "1.1", true, "", nullptr, "Full", "00", "00", "00", "65535", "255",
                     nullptr, nullptr}}},
        // Terminators missing: the value runs on, untrimmed, to the block end.
        CornerCase{"MissingTerminatorRunsToBlockEnd",
                   "D:  Ver= 4.00 Cls=09(hub  ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\nP:  Vendor=12ab "
                   "ProdID=0042",
                   {{nullptr, "4.0", true, "", nullptr, "", "09", "00", "00", "66", "4779", nullptr,
                     nullptr}}},
        // A key inside another field's text: each value is cut on its own,
        // so the Host and its Device carry the same name.
        CornerCase{"KeyInsideAnotherValue",
                   "S:  Product=Ver= 2.00 Cls=09(hub  )\n",
                   {{"Ver= 2.00", "2.0", true, "", nullptr, "High", "09", nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr}}},
        // A multi-TT hub names the hub driver on two interfaces.
        CornerCase{"MultiTTHubIsTypedByItsJoin",
                   "T:  Bus=01 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  2 Spd=480  MxCh= 4\n"
                   "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=02 MxPS=64 #Cfgs=  1\n"
                   "I:  If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=01 Driver=hub\n"
                   "I:* If#= 0 Alt= 1 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=02 Driver=hub\n",
                   {{nullptr, "2.0", true, "hub/hub", "01", "High", "09", "00", "02", nullptr,
                     nullptr, nullptr, nullptr}}}),
    [](const ::testing::TestParamInfo<CornerCase> &i) { return std::string(i.param.name); });

TEST_F(UsbInventory, RateIsDecidedPerDevice)
{
    // The first version has a rate and the second has none. In this order a rate left over from
    // the first device would show up on the second.
    const std::string listing =
        std::string("D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=00 MxPS=64\n\n") +
        "D:  Ver= 9.99 Cls=09(hub  ) Sub=00 Prot=00 MxPS=64\n";
    const host::Outcome out = plugged(listing, false);
    // Host entry then Device sub-object.
    const std::vector<const Entry *> a = fx::adds(out);
    ASSERT_EQ(a.size(), 4u);
    // The parameter must be present and empty, not absent, when the version matches no rate.
    ASSERT_NE(a[3]->param("Rate"), nullptr);
    EXPECT_EQ(a[3]->param("Rate")->value, "");
    EXPECT_EQ(a[1]->param("Rate")->value, "High");
}

TEST_F(UsbInventory, DriverJoinStaysWithinItsField)
{
    std::string listing = "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64\n";
    // Thirty names of 7 characters joined by 29 slashes come to 239 characters, well past the
    // field.
    for (int i = 0; i < 30; ++i) {
        listing +=
            "I:  If#= " + std::to_string(i) + " Cls=ff(vend.) Sub=ff Prot=ff Driver=cdc_acm\n";
    }
    const host::Outcome out = plugged(listing, false);
    // Host entry then Device sub-object.
    const std::vector<const Entry *> a = fx::adds(out);
    ASSERT_EQ(a.size(), 2u);
    const Param *type = a[1]->param("X_QUERNA_COM_Type");
    ASSERT_NE(type, nullptr);
    // 63 characters happen to hold eight whole names and seven slashes: 8 x 7 + 7.
    EXPECT_EQ(type->value.size(), 63u);
    EXPECT_EQ(type->value.substr(0, 16), "cdc_acm/cdc_acm/");
}

TEST_F(UsbInventory, HostileListingBytesAreCarriedAsText)
{
    std::string listing = "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64\nS:  Product=";
    // A control byte, a byte above 0x7f, a quote, a backslash and two printf conversions. Used as
    // a format string, the value would not come back unchanged.
    listing += std::string("\x01\xff\"\\%s%n", 8);
    listing += "\nS:  SerialNumber=$(reboot)`id`;\n";
    const host::Outcome out = plugged(listing, false);
    // Host entry then Device sub-object.
    const std::vector<const Entry *> a = fx::adds(out);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_NE(a[0]->param("Name"), nullptr) << host::describe(out.entries);
    ASSERT_NE(a[1]->param("SerialNumber"), nullptr) << host::describe(out.entries);
    EXPECT_EQ(a[0]->param("Name")->value, std::string("\x01\xff\"\\%s%n", 8));
    EXPECT_EQ(a[1]->param("SerialNumber")->value, "$(reboot)`id`;");
    // The serial number contains shell substitutions; carrying it as text must start no process.
    EXPECT_TRUE(host::theHost().spawned.empty());
}

// The ids as the gateway's 32-bit "%x" reads them, whatever the build's word
// size: a magnitude past 2^32 - 1 saturates, a minus sign negates modulo 2^32;
// the value is published when it is below 65536.
TEST_F(UsbInventory, IdsReadAsThirtyTwoBitHexadecimal)
{
    struct IdCase {
        const char *text;
        const char *published;  // null: no parameter
    };
    // "-ffff0001" gives 2^32 - 0xffff0001 = 65535 and is published, while "-1" gives 4294967295
    // and is not. "-1ffffffff" saturates and is not negated afterwards, or it would be published
    // as 1. "10000ffff" would become 65535 if the high bits were merely dropped.
    const IdCase cases[] = {
        {"0b1e", "2846"},
        {"ffff", "65535"},
        {"10000", nullptr},
        {"-ffffffff", "1"},
        {"-ffff0001", "65535"},
        {"-1", nullptr},
        {"+ff", "255"},
        {"0x1F", "31"},
        {"0x", "0"},
        {"zz", nullptr},
        {"1ffffffff", nullptr},
        {"-1ffffffff", nullptr},
        {"10000ffff", nullptr},
        // A 64-bit strtoul would give 4095 here.
        {"-fffffffffffff001", nullptr},
    };
    for (const IdCase &c : cases) {
        const std::string listing =
            std::string("T:  Bus=01 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n"
                        "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
                        "P:  Vendor=") +
            c.text + " ProdID=" + c.text + " Rev= 1.00\n";
        // Not applied, so the cases do not build on one another's rows.
        const host::Outcome out = plugged(listing, false);
        const std::vector<const Entry *> a = fx::adds(out);
        ASSERT_EQ(a.size(), 2u) << c.text;
        for (const char *name : {"VendorID", "ProductID"}) {
            const Param *id = a[1]->param(name);
            if (c.published == nullptr) {
                // The dereference in the message is safe from null: it is evaluated when the check
                // fails, and then id points to a parameter.
                EXPECT_EQ(id, nullptr) << name << " of " << c.text << ": " << id->value;
            } else {
                ASSERT_NE(id, nullptr) << name << " of " << c.text;
                EXPECT_EQ(id->value, c.published) << name << " of " << c.text;
            }
        }
    }
}

}  // namespace
