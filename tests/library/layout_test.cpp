// The records as bytes.  The daemon is built apart from this library and
// only agrees with it on offsets, widths and byte order, so these tests read
// and write the records at fixed offsets instead of through the structure
// members: a layout that drifts from the daemon's fails here at run time, as
// it fails the static assertions of the headers at compile time.  The exact
// offsets are those of the 32-bit gateway and are checked where pointers are
// 4 bytes (the MIPS build); widths and byte order are checked everywhere.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "host.h"

namespace {

constexpr bool kPointers32 = sizeof(void *) == 4;
constexpr bool kBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Offsets of the 32-bit gateway.
namespace off {
constexpr size_t kObjName = 0, kObjId = 258, kObjParams = 1556, kObjLink = 1564, kObjSize = 1572;
constexpr size_t kParamName = 0, kParamValue = 256, kParamId = 1280, kParamLink = 1288;
constexpr size_t kDataService = 0, kDataOps = 4, kDataObjList = 12, kDataNotifyId = 20,
                 kDataNotifyParams = 28, kDataResult = 32;
constexpr size_t kToCallLogSettings = 16;  // pfnGetFromDb follows at 20
constexpr size_t kIdWords = 14;
}  // namespace off

const unsigned char *bytes(const void *p) { return static_cast<const unsigned char *>(p); }

template <typename T>
T readAt(const void *base, size_t offset)
{
    T value;
    std::memcpy(&value, bytes(base) + offset, sizeof(value));
    return value;
}

template <typename T>
void writeAt(void *base, size_t offset, T value)
{
    std::memcpy(static_cast<unsigned char *>(base) + offset, &value, sizeof(value));
}

// A pointer stored in a record, read as the address it holds.
const unsigned char *pointerAt(const void *base, size_t offset)
{
    return reinterpret_cast<const unsigned char *>(readAt<uintptr_t>(base, offset));
}

std::string textAt(const void *base, size_t offset, size_t size)
{
    const char *p = reinterpret_cast<const char *>(bytes(base) + offset);
    return std::string(p, strnlen(p, size));
}

// The bytes of an integer as the gateway stores it: most significant first.
std::vector<unsigned char> bigEndian(uint32_t value, size_t width)
{
    std::vector<unsigned char> out(width);
    for (size_t i = 0; i < width; ++i) {
        out[width - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return out;
}

// The bytes of an integer in this machine's order.
std::vector<unsigned char> native(uint32_t value, size_t width)
{
    std::vector<unsigned char> out = bigEndian(value, width);
    if (!kBigEndian) {
        std::vector<unsigned char> reversed(out.rbegin(), out.rend());
        out.swap(reversed);
    }
    return out;
}

std::vector<unsigned char> bytesAt(const void *base, size_t offset, size_t width)
{
    return std::vector<unsigned char>(bytes(base) + offset, bytes(base) + offset + width);
}

// A node from the address of one of its link fields.  Through void *, since
// the byte arithmetic loses the alignment the compiler knows about.
template <typename Node>
const Node *nodeOf(const SlListLink *link, size_t linkOffset)
{
    return static_cast<const Node *>(
        static_cast<const void *>(reinterpret_cast<const char *>(link) - linkOffset));
}

template <typename Record>
Record *recordAt(unsigned char *storage)
{
    return static_cast<Record *>(static_cast<void *>(storage));
}

#if !defined(__GLIBC__) || defined(__UCLIBC__)
// The object whose loaded segments hold an address: its load base and its
// dynamic section.
struct LoadedObject {
    uintptr_t address;
    uintptr_t base;
    uintptr_t dynamic;
};

int findObject(struct dl_phdr_info *info, size_t, void *data)
{
    auto *object = static_cast<LoadedObject *>(data);
    bool inside = false;
    uintptr_t dynamic = 0;
    for (size_t i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &p = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + p.p_vaddr;
        if (p.p_type == PT_LOAD && object->address >= start && object->address < start + p.p_memsz) {
            inside = true;
        } else if (p.p_type == PT_DYNAMIC) {
            dynamic = start;
        }
    }
    if (!inside) {
        return 0;
    }
    object->base = info->dlpi_addr;
    object->dynamic = dynamic;
    return 1;
}
#endif

// The dynamic symbol table entry of the symbol an object defines at an
// address, as the loader finds it.  glibc's dladdr1 gives it.  uClibc-ng
// and musl have dladdr alone: there the entry is looked up by that name in
// the object's dynamic symbol table, whose size is the classic hash table's
// chain count.  uClibc-ng's loader reads that table alone, so every object
// built for it has one.  The linker's default for MIPS is that table alone
// (the GNU style is a variant of its own there, DT_MIPS_XHASH), so the
// objects the suite builds for musl have one too.  The dynamic section of a MIPS object is read-only,
// so its addresses are the link-time ones, from the object's load base.
const ElfW(Sym) *symbolEntry(const void *address)
{
    Dl_info info{};
#if defined(__GLIBC__) && !defined(__UCLIBC__)
    void *entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) {
        return nullptr;
    }
    return static_cast<const ElfW(Sym) *>(entry);
#else
    LoadedObject object{reinterpret_cast<uintptr_t>(address), 0, 0};
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr ||
        dl_iterate_phdr(findObject, &object) == 0 || object.dynamic == 0) {
        return nullptr;
    }
    const ElfW(Word) *hash = nullptr;
    const ElfW(Sym) *symbols = nullptr;
    const char *names = nullptr;
    for (auto *d = reinterpret_cast<const ElfW(Dyn) *>(object.dynamic); d->d_tag != DT_NULL; ++d) {
        const uintptr_t at = object.base + d->d_un.d_ptr;
        if (d->d_tag == DT_HASH) {
            hash = reinterpret_cast<const ElfW(Word) *>(at);
        } else if (d->d_tag == DT_SYMTAB) {
            symbols = reinterpret_cast<const ElfW(Sym) *>(at);
        } else if (d->d_tag == DT_STRTAB) {
            names = reinterpret_cast<const char *>(at);
        }
    }
    if (hash == nullptr || symbols == nullptr || names == nullptr) {
        return nullptr;
    }
    for (ElfW(Word) i = 0; i < hash[1]; ++i) {
        if (std::strcmp(names + symbols[i].st_name, info.dli_sname) == 0 &&
            object.base + symbols[i].st_value == object.address) {
            return &symbols[i];
        }
    }
    return nullptr;
#endif
}

}  // namespace

#define SKIP_UNLESS_POINTERS_32()                                                                  \
    do {                                                                                           \
        if (!kPointers32) {                                                                        \
            GTEST_SKIP() << "the gateway's exact offsets need 4-byte pointers (" << sizeof(void *) \
                         << " here); the MIPS build checks them";                                  \
        }                                                                                          \
    } while (0)

TEST(TargetAbi, GatewayBuildIsBigEndianWithThirtyTwoBitPointersAndLong)
{
#if defined(__mips__)
    EXPECT_TRUE(kBigEndian) << "the gateway is big-endian";
    EXPECT_EQ(sizeof(void *), 4u);
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(RAND_MAX, 2147483647);
#else
    GTEST_SKIP() << "not a MIPS build";
#endif
}

class HostRecords : public fx::LibTest {};

// Ids and codes are stored in the machine's order with their exact widths:
// big-endian 16-bit ids on the gateway, so an id written as 32 bits or in the
// wrong order would show in the neighbouring bytes.
TEST_F(HostRecords, IdsAreSixteenBitsInTheMachineOrder)
{
    host::Request r(SL_OP_MODIFY, 0x1234);
    r.addObject("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.", 0x0153,
                {{"Enable", "0", 0x0254}});
    const SlData *data = r.data();
    ASSERT_NE(data->pxObjList, nullptr);
    const ObjList *obj = nodeOf<ObjList>(data->pxObjList->xLink.pxNext, offsetof(ObjList, xLink));
    const ParamList *param = nodeOf<ParamList>(obj->xParamList.pxNext, offsetof(ParamList, xLink));

    EXPECT_EQ(bytesAt(data, offsetof(SlData, unServiceId), 2), native(0x1234, 2));
    EXPECT_EQ(bytesAt(data, offsetof(SlData, iOps), 4), native(SL_OP_MODIFY, 4));
    EXPECT_EQ(bytesAt(obj, offsetof(ObjList, nObjId), 2), native(0x0153, 2));
    EXPECT_EQ(bytesAt(param, offsetof(ParamList, nParamId), 2), native(0x0254, 2));
    EXPECT_EQ(textAt(obj, offsetof(ObjList, acName), 256),
              "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.");
    EXPECT_EQ(textAt(param, offsetof(ParamList, acValue), 1024), "0");
}

TEST_F(HostRecords, ObjectListSitsAtTheGatewayOffsets)
{
    SKIP_UNLESS_POINTERS_32();
    host::Request r(SL_OP_MODIFY, 0x1234);
    r.addObject("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.", 83,
                {{"Enable", "0", 84}});
    const SlData *data = r.data();

    EXPECT_EQ(bytesAt(data, off::kDataService, 2), bigEndian(0x1234, 2));
    EXPECT_EQ(bytesAt(data, off::kDataOps, 4), bigEndian(SL_OP_MODIFY, 4));
    const unsigned char *head = pointerAt(data, off::kDataObjList);
    ASSERT_NE(head, nullptr);

    // Links point at the neighbour's link field, 1564 bytes into the node.
    const unsigned char *objLink = pointerAt(head, off::kObjLink);
    ASSERT_NE(objLink, head + off::kObjLink) << "the object list is empty";
    const unsigned char *obj = objLink - off::kObjLink;
    EXPECT_EQ(pointerAt(obj, off::kObjLink), head + off::kObjLink) << "one object, then the head";
    EXPECT_EQ(pointerAt(head, off::kObjLink + sizeof(void *)), objLink) << "head's prev";
    EXPECT_EQ(textAt(obj, off::kObjName, 256),
              "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.");
    EXPECT_EQ(bytesAt(obj, off::kObjId, 2), bigEndian(83, 2));

    // Parameters hang from the head at 1556; their links are 1288 bytes in.
    const unsigned char *paramLink = pointerAt(obj, off::kObjParams);
    ASSERT_NE(paramLink, obj + off::kObjParams) << "the object has no parameters";
    const unsigned char *param = paramLink - off::kParamLink;
    EXPECT_EQ(pointerAt(param, off::kParamLink), obj + off::kObjParams)
        << "one parameter, then the head";
    EXPECT_EQ(textAt(param, off::kParamName, 256), "Enable");
    EXPECT_EQ(textAt(param, off::kParamValue, 1024), "0");
    EXPECT_EQ(bytesAt(param, off::kParamId, 2), bigEndian(84, 2));
    EXPECT_EQ(sizeof(ObjList), off::kObjSize);
}

TEST_F(HostRecords, NotifyParametersSitAtTheGatewayOffsets)
{
    SKIP_UNLESS_POINTERS_32();
    host::Request r(SL_OP_NOTIFY, 7);
    r.notify(SL_NOTIFY_USB_ADD_REMOVE, {{"Product", "Stick"}});
    const SlData *data = r.data();

    EXPECT_EQ(bytesAt(data, off::kDataOps, 4), bigEndian(SL_OP_NOTIFY, 4));
    EXPECT_EQ(bytesAt(data, off::kDataNotifyId, 4), bigEndian(142, 4));
    const unsigned char *head = pointerAt(data, off::kDataNotifyParams);
    ASSERT_NE(head, nullptr);
    const unsigned char *link = pointerAt(head, off::kParamLink);
    ASSERT_NE(link, head + off::kParamLink) << "no NOTIFY parameters";
    const unsigned char *param = link - off::kParamLink;
    EXPECT_EQ(textAt(param, off::kParamName, 256), "Product");
    EXPECT_EQ(textAt(param, off::kParamValue, 1024), "Stick");
    EXPECT_EQ(pointerAt(param, off::kParamLink), head + off::kParamLink);
}

// The library is a separate binary: what it reads and writes in the host's
// records must land at the daemon's offsets too.
class LibraryLayout : public fx::LibTest {};

namespace {
long gLogQueries = 0;
uint16_t gLogService = 0;
uint32_t recordLogQuery(uint16_t service)
{
    ++gLogQueries;
    gLogService = service;
    return 0;
}
}  // namespace

TEST_F(LibraryLayout, HandlerReadsTheFifthCallbackAndWritesTheResultAtThirtyTwo)
{
    SKIP_UNLESS_POINTERS_32();
    // A table of six pointers with only the fifth one set: the library must
    // call the log-settings query from offset 16 and nothing else.
    alignas(void *) unsigned char table[6 * 4] = {};
    SlGetLogSettingsFn fn = &recordLogQuery;
    std::memcpy(table + off::kToCallLogSettings, &fn, sizeof(fn));
    gLogQueries = 0;
    gLogService = 0;

    alignas(void *) unsigned char data[sizeof(SlData)] = {};
    writeAt<uint16_t>(data, off::kDataService, 0x4321);
    writeAt<int32_t>(data, off::kDataOps, SL_OP_INIT);
    writeAt<int32_t>(data, off::kDataResult, 0x7f7f7f7f);
    SlToCall *toCall = recordAt<SlToCall>(table);
    SlData *request = recordAt<SlData>(data);
    const int32_t returned = fx::exports().handler(toCall, request);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(gLogQueries, 1);
    EXPECT_EQ(gLogService, 0x4321) << "service id read from offset 0";
    EXPECT_EQ(bytesAt(data, off::kDataResult, 4), bigEndian(0, 4));
    EXPECT_EQ(*fx::exports().pxSlToCall, toCall);

    // No operation bit: -10 at offset 32, in the gateway's byte order.
    writeAt<int32_t>(data, off::kDataOps, 0);
    EXPECT_EQ(fx::exports().handler(toCall, request), -10);
    EXPECT_EQ(bytesAt(data, off::kDataResult, 4), bigEndian(static_cast<uint32_t>(-10), 4));
    EXPECT_EQ(gLogQueries, 2);
}

TEST_F(LibraryLayout, LibraryWritesParameterIdsAtTwelveEighty)
{
    SKIP_UNLESS_POINTERS_32();
    host::Request r(SL_OP_NOTIFY, 9);
    *fx::exports().gpxSlData = r.data();
    const int32_t rc = fx::exports().addPxslObj("Device.USB.USBHosts.Host.", "Alias", 0x0A2B,
                                                "CPE-USB-Hosts-0", 0, OBJ_OP_ADD, 0);
    // The same parameter again on the existing entry: the library has to
    // walk the object's parameters through their links at 1288 to find it
    // and update its value instead of appending a second one.
    const int32_t again = fx::exports().addPxslObj("Device.USB.USBHosts.Host.", "Alias", 0x0A2B,
                                                   "CPE-USB-Hosts-1", 0, OBJ_OP_ADD, 1);
    *fx::exports().gpxSlData = nullptr;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(again, 0);

    // The library made the head through help_calloc and linked it itself.
    const unsigned char *head = pointerAt(r.data(), off::kDataObjList);
    ASSERT_NE(head, nullptr);
    const unsigned char *objLink = pointerAt(head, off::kObjLink);
    ASSERT_NE(objLink, nullptr);
    ASSERT_NE(objLink, head + off::kObjLink) << "no entry appended";
    const unsigned char *obj = objLink - off::kObjLink;
    EXPECT_EQ(textAt(obj, off::kObjName, 256), "Device.USB.USBHosts.Host.");
    const unsigned char *paramLink = pointerAt(obj, off::kObjParams);
    ASSERT_NE(paramLink, obj + off::kObjParams) << "no parameter appended";
    const unsigned char *param = paramLink - off::kParamLink;
    EXPECT_EQ(textAt(param, off::kParamName, 256), "Alias");
    EXPECT_EQ(textAt(param, off::kParamValue, 1024), "CPE-USB-Hosts-1");
    EXPECT_EQ(bytesAt(param, off::kParamId, 2), bigEndian(0x0A2B, 2));
    EXPECT_EQ(pointerAt(param, off::kParamLink), obj + off::kObjParams)
        << "a second parameter was appended";
    EXPECT_EQ(pointerAt(obj, off::kObjLink), head + off::kObjLink) << "a second entry was appended";
}

TEST_F(LibraryLayout, RegistrationRecordIsFourteenWords)
{
    SKIP_UNLESS_POINTERS_32();
    const host::Library &l = fx::library();
    const void *id = l.symbol("_sl_id");
    ASSERT_NE(id, nullptr);

    // The object the .so defines, as the daemon's loader sees it.
    const ElfW(Sym) *sym = symbolEntry(id);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->st_size, off::kIdWords * 4);

    uint32_t w[off::kIdWords];
    std::memcpy(w, id, sizeof(w));
    EXPECT_EQ(textAt(reinterpret_cast<const void *>(uintptr_t{w[0]}), 0, 64), "sl_usb_hosts");
    EXPECT_EQ(w[1], 3u);
    EXPECT_EQ(w[2], 0u);
    EXPECT_EQ(uintptr_t{w[3]}, reinterpret_cast<uintptr_t>(l.symbol("supported")));
    EXPECT_EQ(w[4], 11u);
    EXPECT_EQ(uintptr_t{w[5]}, reinterpret_cast<uintptr_t>(l.symbol("depends")));
    EXPECT_EQ(w[6], 0u);
    for (int i = 7; i <= 10; ++i) {
        EXPECT_EQ(w[i], 0u) << "word " << i;
    }
    EXPECT_EQ(uintptr_t{w[11]}, reinterpret_cast<uintptr_t>(l.symbol("notify")));
    EXPECT_EQ(w[12], 2u);
    EXPECT_EQ(w[13], 0u);

    const void *notifyIds = l.symbol("notify");
    ASSERT_NE(notifyIds, nullptr);
    std::vector<unsigned char> expected = bigEndian(142, 4);
    const std::vector<unsigned char> second = bigEndian(143, 4);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(bytesAt(notifyIds, 0, 8), expected);
}
