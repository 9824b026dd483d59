// The benchmarks' fair floor publishes what the library publishes: the same
// entries in the same order, with the same parameters, ids and values; only
// the alias numbers differ, since each draws its own.
#include <fstream>
#include <regex>
#include <string>

#include "fixture.h"
#include "floor.h"
#include "inputs.h"

namespace {

std::string maskAliases(const std::string &text)
{
    static const std::regex kAlias("(CPE-USB-Hosts-|CPE-USB-X_QUERNA_COM_MountedDevice-)[0-9]+");
    return std::regex_replace(text, kAlias, "$1N");
}

void floorEntry(void *ctx, const char *path, int operation)
{
    *static_cast<std::string *>(ctx) +=
        std::string(operation == OBJ_OP_ADD ? "add " : "delete ") + path + "\n";
}

void floorParam(void *ctx, const char *name, int id, const char *value)
{
    *static_cast<std::string *>(ctx) +=
        std::string("  ") + name + "#" + std::to_string(id) + "=" + value + "\n";
}

std::string libraryText(const host::Outcome &out)
{
    std::string text;
    for (const host::Entry &e : out.entries) {
        floorEntry(&text, e.path.c_str(), e.kind == host::Entry::kAdd ? OBJ_OP_ADD : OBJ_OP_DELETE);
        for (const host::Param &p : e.params) {
            floorParam(&text, p.name.c_str(), p.id, p.value.c_str());
        }
    }
    return maskAliases(text);
}

// Keys the listing's rule finds anywhere in a block, whatever line holds
// them: a manufacturer string that holds a serial number's key, a product
// string that holds a port's and a driver's, strings before the device line.
const char kKeysAnywhere[] =
    "T:  Bus=01 Lev=01 Prnt=01 Port=02 Cnt=01 Dev#=  3 Spd=480  MxCh= 0\n"
    "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=0b1e ProdID=c0de Rev= 1.00\n"
    "S:  Manufacturer=Acme SerialNumber=XYZ\n"
    "S:  Product=Stick\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n"
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Dev#=  4 Spd=12   MxCh= 0\n"
    "S:  Product=Printer Port=7 Cnt=x Driver=usblp\n"
    "D:  Ver= 1.10 Cls=07(print) Sub=01 Prot=02 MxPS= 8 #Cfgs=  1\n"
    "P:  Vendor=04b8 ProdID=0005 Rev= 1.00\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=07(print) Sub=01 Prot=02 Driver=(none)\n";

struct FloorCase {
    const char *name;
    bool storage;
    std::string input;
    size_t adds;
    std::string before = "";  // refreshed first: the listing the reader sizes its buffer by
};
void PrintTo(const FloorCase &c, std::ostream *os) { *os << c.name; }

class FairFloor : public fx::SandboxTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(FairFloor, PublishesTheLibrarysEntries)
{
    const FloorCase &c = GetParam();
    if (!c.before.empty()) {
        ASSERT_TRUE(host::sandbox::putUsbDevices(c.before));
        ASSERT_EQ(notify(142, {{"Product", "p"}}, false).result, 0);
    }
    ASSERT_TRUE(c.storage ? host::sandbox::putStorageReport(c.input)
                          : host::sandbox::putUsbDevices(c.input));
    const host::Outcome out = notify(c.storage ? 143 : 142, {{"Product", "p"}}, false);
    ASSERT_EQ(out.result, 0);

    // The sandbox's own /tmp: the floor reads its input from a file too.
    const std::string path = "/tmp/floor-input.txt";
    std::ofstream(path, std::ios::binary) << c.input;
    std::string floorText;
    const floor_sink sink{floorEntry, floorParam, &floorText};
    ASSERT_EQ(c.storage ? floor_storage(path.c_str(), 0, &sink) : floor_usb(path.c_str(), 0, &sink),
              0);
    EXPECT_EQ(maskAliases(floorText), libraryText(out));
    EXPECT_EQ(fx::adds(out).size(), c.adds);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FairFloor,
    ::testing::Values(
        FloorCase{"8 devices", false, bench::largeListing(8), 16},
        FloorCase{"32 devices", false, bench::largeListing(32), 64},
        FloorCase{"127 devices", false, bench::largeListing(127), 254},
        FloorCase{"keys anywhere in a block", false, kKeysAnywhere, 4},
        // Grown past the room left since the last refresh, or shrunk.
        FloorCase{"32 devices after 8", false, bench::largeListing(32), 64, bench::largeListing(8)},
        FloorCase{"127 devices after 1", false, bench::largeListing(127), 254,
                  bench::largeListing(1)},
        FloorCase{"1 device after 127", false, bench::largeListing(1), 2, bench::largeListing(127)},
        FloorCase{"1 partition", true, bench::storageReport(1), 1},
        FloorCase{"64 partitions", true, bench::storageReport(64), 64},
        FloorCase{"4679 partitions, the report's bound", true, bench::smallestReport(4679), 4679}));

}  // namespace
