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

struct FloorCase {
    bool storage;
    int count;  // devices or partitions
};
void PrintTo(const FloorCase &c, std::ostream *os)
{
    *os << c.count << (c.storage ? " partitions" : " devices");
}

class FairFloor : public fx::SandboxTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(FairFloor, PublishesTheLibrarysEntries)
{
    const FloorCase &c = GetParam();
    const std::string input =
        c.storage ? bench::storageReport(c.count) : bench::largeListing(c.count);
    ASSERT_TRUE(c.storage ? host::sandbox::putStorageReport(input)
                          : host::sandbox::putUsbDevices(input));
    const host::Outcome out = notify(c.storage ? 143 : 142, {{"Product", "p"}}, false);
    ASSERT_EQ(out.result, 0);

    // The sandbox's own /tmp: the floor reads its input from a file too.
    const std::string path = "/tmp/floor-input.txt";
    std::ofstream(path, std::ios::binary) << input;
    std::string floorText;
    const floor_sink sink{floorEntry, floorParam, &floorText};
    ASSERT_EQ(c.storage ? floor_storage(path.c_str(), 0, &sink) : floor_usb(path.c_str(), 0, &sink),
              0);
    EXPECT_EQ(maskAliases(floorText), libraryText(out));
    EXPECT_EQ(fx::adds(out).size(), static_cast<size_t>(c.storage ? c.count : 2 * c.count));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FairFloor,
                         ::testing::Values(FloorCase{false, 8}, FloorCase{false, 32},
                                           FloorCase{false, 127}, FloorCase{true, 8},
                                           FloorCase{true, 64}));

}  // namespace
