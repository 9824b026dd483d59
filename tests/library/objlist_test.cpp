// The object list builder, called directly while a request is being served.
#include <syslog.h>

#include <cstring>

#include "fixture.h"

namespace {

using fx::exports;
using host::Entry;

using fx::kHostTable;

// Drives the library's object list builder directly, then a real notification, and compares the
// resulting list and log with what is expected. The Builder tests share one request: while
// gpxSlData points at it, each add() call works on its pxObjList, and entries() reads that list
// back. A call either appends an entry or looks for one by path and rank, and the search also puts
// missing trailing dots on the names it passes. The NormalisedRank tests reach the same rules
// through the library's NOTIFY handling, with database names that lack their dot. A last table
// checks the small last-character helper.
class Builder : public fx::LibTest {
protected:
    void SetUp() override
    {
        fx::LibTest::SetUp();
        *exports().gpxSlData = req.data();
    }
    // The request is a member and outlives this method, but not the fixture. Clearing the
    // library's pointer here keeps it from pointing at a destroyed list.
    void TearDown() override
    {
        *exports().gpxSlData = nullptr;
        fx::LibTest::TearDown();
    }
    // With exists 0 the call appends a new entry and then places the parameter, if there is one;
    // with exists 1 it just looks for an entry already there. For an add, inst is the 1-based rank
    // among entries of the same path, and 0 means the first of them.
    int32_t add(const char *path, const char *name, uint16_t id, const char *value, int32_t inst,
                uint32_t op, uint32_t exists)
    {
        return exports().addPxslObj(path, name, id, value, inst, op, exists);
    }
    std::vector<Entry> entries() { return host::snapshot(*req.data()); }
    host::Request req{SL_OP_NOTIFY};
};

TEST_F(Builder, NoRequestBeingServedChangesNothing)
{
    *exports().gpxSlData = nullptr;
    // The result is 0 although nothing was stored, so the CRIT message is what tells this case
    // from a success. The usual closing DEBUG line still follows it.
    EXPECT_EQ(add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0), 0);
    EXPECT_EQ(req.data()->pxObjList, nullptr);
    EXPECT_TRUE(
        fx::hasLog(LOG_CRIT, "usb_utils_addPxslObj", "psxlData is NULL.Not adding in Objlist.\n"));
    EXPECT_TRUE(fx::hasLog(
        LOG_DEBUG, "usb_utils_addPxslObj",
        "Add pxSLData Object [Device.USB.USBHosts.Host.] Param [Alias] Value [a] Return [0]\n"));
}

TEST_F(Builder, FirstCallCreatesTheListEvenWhenItAppendsNothing)
{
    // With exists 1 no entry is appended, and the new list has none to match, so the parameter is
    // dropped. What remains is a list head with nothing in it.
    EXPECT_EQ(add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 1), 0);
    ASSERT_NE(req.data()->pxObjList, nullptr);
    EXPECT_TRUE(entries().empty());
}

TEST_F(Builder, DeleteEntryAppendsOneObject)
{
    // A null name with exists 0 gives an entry without parameters, which is the form a delete
    // takes.
    EXPECT_EQ(add("Device.USB.USBHosts.Host.4.", nullptr, 0, "0", 0, OBJ_OP_DELETE, 0), 0);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, Entry::kDelete);
    EXPECT_EQ(e[0].path, "Device.USB.USBHosts.Host.4.");
    EXPECT_TRUE(e[0].params.empty());
}

TEST_F(Builder, RanksReachTheirOwnEntry)
{
    // Each round appends entry i with its Alias, then finds that entry again by rank for Enable.
    // At i = 2 the list holds two entries of the same path, and "2" must land in the second,
    // beside "a2".
    for (int i = 1; i <= 3; ++i) {
        const std::string alias = "a" + std::to_string(i);
        add(kHostTable, "Alias", 42, alias.c_str(), i, OBJ_OP_ADD, 0);
        add(kHostTable, "Enable", 43, std::to_string(i).c_str(), i, OBJ_OP_ADD, 1);
    }
    add(kHostTable, "Name", 44, "first", 0, OBJ_OP_ADD, 1);  // rank 0: the first entry
    // Rank 1 names the same entry as rank 0 did, so this becomes its fourth parameter, after
    // Alias, Enable and Name.
    add(kHostTable, "USBVersion", 48, "2.0", 1, OBJ_OP_ADD, 1);
    add(kHostTable, "Name", 44, "none", 4, OBJ_OP_ADD, 1);  // beyond the entries: dropped
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 3u) << host::describe(e);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e[i].kind, Entry::kAdd);
        // An ASSERT, because the lines below index the first two parameters.
        ASSERT_GE(e[i].params.size(), 2u);
        EXPECT_EQ(e[i].params[0].value, "a" + std::to_string(i + 1));
        EXPECT_EQ(e[i].params[0].id, 42);
        EXPECT_EQ(e[i].params[1].value, std::to_string(i + 1));
        EXPECT_EQ(e[i].params[1].id, 43);
    }
    ASSERT_EQ(e[0].params.size(), 4u) << host::describe(e);
    EXPECT_EQ(e[0].params[2].value, "first");
    EXPECT_EQ(e[0].params[3].name, "USBVersion");
    // Two parameters here and in the last entry show that the value for rank 4 did not fall back
    // to an entry near it.
    EXPECT_EQ(e[1].params.size(), 2u);
    EXPECT_EQ(e[2].params.size(), 2u);
}

TEST_F(Builder, SecondPlacementReplacesValueAndKeepsId)
{
    add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0);
    // The name is already in the entry, so its value becomes "b" while the id passed now, 99, is
    // ignored in favour of the stored 42.
    add(kHostTable, "Alias", 99, "b", 1, OBJ_OP_ADD, 1);
    // Longer than a stored value can be: of the 1500 characters the first 1023 are kept. Replacing
    // "short" with it also shows that a value may grow in place.
    const std::string big(1500, 'v');
    add(kHostTable, "Name", 44, "short", 1, OBJ_OP_ADD, 1);
    add(kHostTable, "Name", 44, big.c_str(), 1, OBJ_OP_ADD, 1);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 1u);
    // Four calls, two parameters: a repeated name must not add a second one.
    ASSERT_EQ(e[0].params.size(), 2u) << host::describe(e);
    EXPECT_EQ(e[0].params[0].value, "b");
    EXPECT_EQ(e[0].params[0].id, 42);
    EXPECT_EQ(e[0].params[1].value, std::string(1023, 'v'));
    EXPECT_TRUE(fx::hasLog(
        LOG_DEBUG, "usb_utils_addPxslObj",
        "Object and Param present in psxldata updating DB pcPath : [Device.USB.USBHosts.Host.] "
        "pcParamName:[Alias] pcParamValue:[b][1]\n"));
}

TEST_F(Builder, WalkGivesNamesTheirTrailingDot)
{
    // Stored as given, without its dot. The dot is added when a later call's search passes the
    // entry, which is why the test needs the third add.
    add("Device.USB.USBHosts.Host.1", nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
    // At 255 characters the name fills its field, so the walk has to leave it undotted instead of
    // writing past the end.
    const std::string longName(255, 'n');
    add(longName.c_str(), nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
    add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0);  // walks past both
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].path, "Device.USB.USBHosts.Host.1.");
    EXPECT_EQ(e[1].path, longName) << "no room for the dot";
    ASSERT_EQ(e[2].params.size(), 1u);
}

TEST_F(Builder, PathWithoutTrailingDotNeverReceives)
{
    // The append succeeds, but the search that follows dots the stored name and compares it with
    // the undotted path passed in. The two no longer match, so Alias finds no entry, not even the
    // one just made for it.
    add("Device.USB.USBHosts.Host", "Alias", 42, "a", 1, OBJ_OP_ADD, 0);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].path, "Device.USB.USBHosts.Host.");  // normalised by the walk
    EXPECT_TRUE(e[0].params.empty());
}

TEST_F(Builder, DeleteOperationTakesTheFirstMatch)
{
    add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0);
    add(kHostTable, "Alias", 42, "b", 2, OBJ_OP_ADD, 0);
    // Rank 2 is passed, yet under OBJ_OP_DELETE the rank is not used: Name joins Alias in the
    // first entry, and the second keeps its Alias alone.
    add(kHostTable, "Name", 44, "x", 2, OBJ_OP_DELETE, 1);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].params.size(), 2u) << host::describe(e);
    EXPECT_EQ(e[1].params.size(), 1u);
}

// Every allocation that can fail, failing in turn.
TEST_F(Builder, AllocationFailuresEndInNoMemory)
{
    host::theHost().failAllocAt = 1;  // the list head
    EXPECT_EQ(add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0), -12);
    EXPECT_EQ(req.data()->pxObjList, nullptr);
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "HELP_CREATE_OBJ", " malloc failed\n"));
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "usb_utils_addPxslObj", "Creating object failed\n"));

    // The count restarts so that failAllocAt is measured from the next call, not from the start of
    // the test.
    host::theHost().allocCount = 0;
    // The failed first call left no list, so this one allocates the head first and the object
    // second.
    host::theHost().failAllocAt = 2;  // the object
    EXPECT_EQ(add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0), -12);
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "usb_utils_addPxslObj", "Failed to allocate memory \n"));
    // The head allocated before the failure stays in the request, with no entry in it. The next
    // step relies on that.
    EXPECT_TRUE(entries().empty());

    host::theHost().allocCount = 0;
    // The same number now hits a later step: the head already exists, so the object is allocation
    // 1 and the parameter allocation 2.
    host::theHost().failAllocAt = 2;  // the parameter: dropped, and said so
    // Cleared so that the count of closing messages below covers this call alone.
    host::theHost().syslog.clear();
    EXPECT_EQ(add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0), -12);
    const std::vector<Entry> e = entries();
    // The failure is not rolled back: the call returns -12, but the entry it appended stays,
    // without its parameter.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].params.empty());
    EXPECT_TRUE(fx::hasLog(LOG_CRIT, "usb_utils_addPxslObj",
                           "Failed to add param [Alias] to [Device.USB.USBHosts.Host.]\n"))
        << fx::dumpLogs();
    EXPECT_EQ(
        fx::countLog(
            LOG_DEBUG, "usb_utils_addPxslObj",
            "Add pxSLData Object [Device.USB.USBHosts.Host.] Param [Alias] Value [a] Return [0]\n"),
        0u)
        << "a failed call does not close as a success";
}

TEST_F(Builder, NullTextsAreRefusedWithoutCrashing)
{
    // A null path adds no entry and still returns 0; the single entry found below comes from the
    // next call.
    EXPECT_EQ(add(nullptr, "Alias", 42, "a", 1, OBJ_OP_ADD, 0), 0);
    // A null value does not drop the parameter; it is stored as empty text.
    EXPECT_EQ(add(kHostTable, "Alias", 42, nullptr, 1, OBJ_OP_ADD, 0), 0);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].params.size(), 1u);
    EXPECT_EQ(e[0].params[0].value, "");
}

TEST_F(Builder, EmptyNameGetsItsDotAndIsFoundByIt)
{
    add("", nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
    add(kHostTable, "Alias", 42, "a", 1, OBJ_OP_ADD, 0);  // walks past it
    // The empty name has become "." by now, so a search for "." finds it. As a delete operation it
    // takes the first match, and the rank of 0 plays no part.
    add(".", "Name", 44, "n", 0, OBJ_OP_DELETE, 1);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].path, ".");
    ASSERT_EQ(e[0].params.size(), 1u) << host::describe(e);
    EXPECT_EQ(e[0].params[0].value, "n");
}

// Every call that returns 0 closes with one DEBUG line naming its path,
// parameter (or none) and value, whatever became of the parameter.
TEST_F(Builder, EveryCallClosesWithOneMessage)
{
    struct CallCase {
        const char *what;
        const char *path;
        const char *name;
        const char *value;
        int32_t instance;
        uint32_t op;
        uint32_t exists;
        const char *closing;  // after "Add pxSLData Object "
    };
    // The cases run in order on one list: the first appends the entry that the second extends, and
    // with that one entry present rank 5 in the third matches nothing.
    const CallCase cases[] = {
        {"add entry with its first parameter", kHostTable, "Alias", "a", 1, OBJ_OP_ADD, 0,
         "[Device.USB.USBHosts.Host.] Param [Alias] Value [a] Return [0]\n"},
        {"further parameter", kHostTable, "Enable", "1", 1, OBJ_OP_ADD, 1,
         "[Device.USB.USBHosts.Host.] Param [Enable] Value [1] Return [0]\n"},
        {"parameter for a rank beyond the entries", kHostTable, "Name", "n", 5, OBJ_OP_ADD, 1,
         "[Device.USB.USBHosts.Host.] Param [Name] Value [n] Return [0]\n"},
        {"delete entry", "Device.USB.USBHosts.Host.7.", nullptr, "0", 0, OBJ_OP_DELETE, 0,
         "[Device.USB.USBHosts.Host.7.] Param [<none>] Value [0] Return [0]\n"},
    };
    for (const CallCase &c : cases) {
        host::theHost().syslog.clear();
        EXPECT_EQ(add(c.path, c.name, 0, c.value, c.instance, c.op, c.exists), 0) << c.what;
        EXPECT_EQ(fx::countLog(LOG_DEBUG, "usb_utils_addPxslObj",
                               std::string("Add pxSLData Object ") + c.closing),
                  1u)
            << c.what << "\n"
            << fx::dumpLogs();
        // One line in the whole log, not just one closing line: even the dropped parameter leaves
        // no other message.
        EXPECT_EQ(fx::logs().size(), 1u) << c.what << "\n" << fx::dumpLogs();
    }
}

// An instance the database names without its trailing dot gets a delete
// entry by that name; the walk compares it with its dot, so it counts among
// the table's entries, and every device still fills its own add entry.
class NormalisedRank : public fx::SandboxTest {
protected:
    // One notification served; the deletes must stay bare, and every add
    // entry of the table must carry param: its values in order.
    static std::vector<std::string> served(uint32_t id, const char *table, const char *param)
    {
        host::Request r(SL_OP_NOTIFY);
        r.notify(id, {{"Product", "p"}});
        const host::Outcome out = r.run(fx::library(), false);
        std::vector<std::string> values;
        for (const Entry &e : out.entries) {
            if (e.kind == Entry::kDelete) {
                // A parameter here would mean that an add's value was placed by a rank that did
                // not count this delete entry.
                EXPECT_TRUE(e.params.empty()) << host::describe(out.entries);
            } else if (e.path == table) {
                const host::Param *p = e.param(param);
                EXPECT_NE(p, nullptr) << host::describe(out.entries);
                // An absent parameter is recorded as empty text, so the list keeps one value per
                // add entry and the caller's comparison shows which one lacks it.
                values.push_back(p != nullptr ? p->value : "");
            }
        }
        return values;
    }
    // A MountedDevice instance the database names without its dot, and a
    // report of two partitions.
    static bool putUndottedDeleteAndTwoPartitions()
    {
        host::theHost().dbDropTrailingDot = true;
        // The table's own path is stored as an instance. Handed out without its dot and dotted
        // again by the walk, it equals the table's path and so takes a rank there.
        host::theHost().db.put(fx::kMountedTable, {}, 83);
        return host::sandbox::putStorageReport(
            "DiskCount 1\nDisk1 SER1 Kestrel Pocket\nPartCount 2\n"
            "Part1 /mnt/usb/sda1 vfat 15.6G 2.1G 13.5G 14%\n"
            "Part2 /mnt/usb/sda2 ext4 100.0G 50.2G 49.8G 51%\n");
    }
};

TEST_F(NormalisedRank, HostDeleteWithoutDotIsCountedLikeOneWithIt)
{
    host::Database &db = host::theHost().db;
    host::theHost().dbDropTrailingDot = true;  // handed as "Device.USB.USBHosts.Host"
    // Its delete entry takes rank 1 once dotted, so the two devices below belong at ranks 2 and 3.
    // Host.2. has a different path and takes no rank in the table.
    db.put("Device.USB.USBHosts.Host.", {}, 41);
    db.put("Device.USB.USBHosts.Host.2.", {{"Alias", "old", 42}});
    ASSERT_TRUE(host::sandbox::putUsbDevices(
        "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 2\n"
        "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=01 MxPS=64 #Cfgs=  1\n"
        "S:  Product=EHCI Host Controller\n\n"
        "T:  Bus=01 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n"
        "D:  Ver= 1.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
        "S:  Product=Inkwell LP-200\n"));
    // Both names, in report order: had the delete not been counted, the values would be shifted by
    // one entry.
    EXPECT_EQ(served(142, kHostTable, "Name"),
              (std::vector<std::string>{"EHCI Host Controller", "Inkwell LP-200"}));
}

TEST_F(NormalisedRank, MountedDeleteWithoutDotIsCountedLikeOneWithIt)
{
    ASSERT_TRUE(putUndottedDeleteAndTwoPartitions());
    EXPECT_EQ(served(143, fx::kMountedTable, "MountPath"),
              (std::vector<std::string>{"/mnt/usb/sda1", "/mnt/usb/sda2"}));
}

// The publishers write their entries with the builder's steps: each entry's
// every parameter closes with the builder's message, in the order of the
// entries and their parameters, after the deletes' own; and the names
// queued before the pass are dotted as the builder's walk dots them.
TEST_F(NormalisedRank, PublishedParametersCloseWithTheBuildersMessages)
{
    ASSERT_TRUE(putUndottedDeleteAndTwoPartitions());
    host::theHost().logSettings = 7 * 10 + 1;
    host::Request r(SL_OP_NOTIFY);
    r.notify(143, {});
    const host::Outcome out = r.run(fx::library(), false);
    // Built from the entries the request produced, so values that differ from run to run, such as
    // aliases, need not be known beforehand.
    std::vector<std::string> expected;
    for (const Entry &e : out.entries) {
        if (e.kind == Entry::kDelete) {
            EXPECT_EQ(e.path.back(), '.') << "a walk has passed it: " << e.path;
            // The delete's message was written when the entry was queued, before a walk dotted its
            // name. The final path therefore loses its last character to give the text that was
            // logged.
            expected.push_back("Add pxSLData Object [" + e.path.substr(0, e.path.size() - 1) +
                               "] Param [<none>] Value [0] Return [0]\n");
            continue;
        }
        for (const host::Param &p : e.params) {
            expected.push_back("Add pxSLData Object [" + e.path + "] Param [" + p.name +
                               "] Value [" + p.value + "] Return [0]\n");
        }
    }
    // Guards the comparison below, which could also agree if no partition had been published.
    ASSERT_EQ(fx::adds(out).size(), 2u) << host::describe(out.entries);
    std::vector<std::string> closing;
    for (const fx::Log &l : fx::logs()) {
        if (l.func == "usb_utils_addPxslObj") {
            EXPECT_EQ(l.priority, LOG_DEBUG) << l.text;
            closing.push_back(l.text);
        }
    }
    // Comparing whole lists checks order and number as well as text, so a missing, repeated or
    // misplaced message fails.
    EXPECT_EQ(closing, expected) << fx::dumpLogs();
}

struct LastCharCase {
    const char *text;
    char c;
    int expected;
};
void PrintTo(const LastCharCase &c, std::ostream *os)
{
    *os << (c.text ? c.text : "(null)") << " " << c.c;
}

class LastChar : public fx::LibTest, public ::testing::WithParamInterface<LastCharCase> {};

TEST_P(LastChar, TestsTheLastByte)
{
    EXPECT_EQ(exports().getLastChar(GetParam().text, GetParam().c), GetParam().expected);
}

// Null and empty texts have no last byte and give 0. "a.b " gives 0 because the trailing space
// counts as the last byte, and "xy" shows that the character asked for need not be a dot.
INSTANTIATE_TEST_SUITE_P(Texts, LastChar,
                         ::testing::Values(LastCharCase{nullptr, '.', 0}, LastCharCase{"", '.', 0},
                                           LastCharCase{".", '.', 1}, LastCharCase{"a.b.", '.', 1},
                                           LastCharCase{"a.b", '.', 0},
                                           LastCharCase{"a.b ", '.', 0},
                                           LastCharCase{"xy", 'y', 1}));

}  // namespace
