// The stand-in host on its own, without the library: its list calls, its
// database and catalogue, the way it applies a response, the trace text and
// the status script.  The library's tests rely on all of these being right.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Entry;
using host::Param;

// Gives each test a freshly reset host and, once releaseAll has run, fails it if any block the
// host handed out is still counted as live.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override { host::resetHost(); }
    void TearDown() override
    {
        host::releaseAll();
        EXPECT_EQ(host::liveAllocations(), 0) << "the host leaked nodes";
    }
};

// Makes an empty circular list, whose head links to itself in both directions; appending and
// walking rely on that instead of on null ends. The head comes from help_calloc, so the host
// counts it and help_freeObjList accepts it as its own.
ObjList *newList()
{
    auto *head = static_cast<ObjList *>(help_calloc(1, sizeof(ObjList), __FILE__, __LINE__));
    head->xLink.pxNext = &head->xLink;
    head->xLink.pxPrev = &head->xLink;
    return head;
}

TEST_F(StandIn, ListsAreCircularInAppendOrder)
{
    ObjList *head = newList();
    ObjList *a = help_addObjList(head, "A.", 7, 0, OBJ_OP_ADD, 0);
    ObjList *b = help_addObjList(head, "B.", 7, 0, OBJ_OP_DELETE, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The links are followed forwards and then backwards, since a wrong pxPrev would go unseen by
    // code that walks only one way. The head closes the ring at both ends.
    EXPECT_EQ(head->xLink.pxNext, &a->xLink);
    EXPECT_EQ(a->xLink.pxNext, &b->xLink);
    EXPECT_EQ(b->xLink.pxNext, &head->xLink);
    EXPECT_EQ(head->xLink.pxPrev, &b->xLink);
    EXPECT_EQ(b->xLink.pxPrev, &a->xLink);
    EXPECT_EQ(a->xLink.pxPrev, &head->xLink);
    // Empty means that the list points at itself, not at null, so a walk over the parameters of a
    // new object stops at once.
    EXPECT_EQ(a->xParamList.pxNext, &a->xParamList)
        << "an object starts with an empty parameter list";
    EXPECT_EQ(a->nObjId, 0);

    ParamList *p1 = help_addParamList(a, "first", 0, "1", 0);
    ParamList *p2 = help_addParamList(a, "second", 0, "2", 0);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p1->nParamId, 0);
    // The add call leaves the id at 0 and the caller fills it in afterwards. Setting 42 here lets
    // the check further down prove that entriesOf reads the id from the node.
    p1->nParamId = 42;
    EXPECT_EQ(a->xParamList.pxNext, &p1->xLink);
    EXPECT_EQ(p1->xLink.pxNext, &p2->xLink);
    EXPECT_EQ(p2->xLink.pxNext, &a->xParamList);
    EXPECT_EQ(a->xParamList.pxPrev, &p2->xLink);

    // entriesOf turns the raw nodes into plain entries in list order, taking the kind from each
    // node's operation. The size is asserted first because the checks below index into the result.
    const std::vector<Entry> entries = host::entriesOf(head);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, Entry::kAdd);
    EXPECT_EQ(entries[1].kind, Entry::kDelete);
    ASSERT_EQ(entries[0].params.size(), 2u);
    EXPECT_EQ(entries[0].params[0].name, "first");
    EXPECT_EQ(entries[0].params[0].id, 42);
    EXPECT_EQ(entries[0].params[1].value, "2");

    help_freeObjList(head);
    // One call on the head counts as one freed list, however many nodes hang from it, yet it must
    // release both objects and both parameters too for the live count to reach zero.
    EXPECT_EQ(host::theHost().freedLists, 1);
    EXPECT_EQ(host::liveAllocations(), 0);
}

TEST_F(StandIn, NamesAndValuesAreCutToTheirFields)
{
    struct Case {
        size_t length;
        size_t nameKept;
        size_t valueKept;
    };
    // The lengths sit on both sides of each limit. At 256 a name loses one character while the
    // value keeps them all; at 1024 the value is cut to 1023 as well. Nothing is refused for being
    // too long.
    const Case cases[] = {{0, 0, 0},         {255, 255, 255},   {256, 255, 256},
                          {1023, 255, 1023}, {1024, 255, 1023}, {5000, 255, 1023}};
    ObjList *head = newList();
    for (const Case &c : cases) {
        const std::string text(c.length, 'x');
        ObjList *object = help_addObjList(head, text.c_str(), 7, 0, OBJ_OP_ADD, 0);
        ParamList *param = help_addParamList(object, text.c_str(), 0, text.c_str(), 0);
        ASSERT_NE(param, nullptr);
        // strnlen stops at the field's size, so a missing terminator shows up as a wrong length
        // instead of a read past the field.
        EXPECT_EQ(strnlen(object->acName, SL_NAME_SIZE), c.nameKept) << c.length;
        EXPECT_EQ(strnlen(param->acName, SL_NAME_SIZE), c.nameKept) << c.length;
        EXPECT_EQ(strnlen(param->acValue, SL_VALUE_SIZE), c.valueKept) << c.length;
        // Zero-filled behind the text.
        EXPECT_EQ(object->acName[SL_NAME_SIZE - 1], '\0');
        EXPECT_EQ(param->acValue[SL_VALUE_SIZE - 1], '\0');
    }
    help_freeObjList(head);
}

// Each round arms the switch for one k and makes the same four allocations. With k = 2 the object
// call returns null, while the calls before and after it succeed, so a fault hits once and does
// not persist.
TEST_F(StandIn, FaultSwitchFailsExactlyTheKthAllocation)
{
    ObjList *head = newList();
    ObjList *object = help_addObjList(head, "O.", 7, 0, OBJ_OP_ADD, 0);
    for (long k = 1; k <= 4; ++k) {
        // The count restarts here, so k is relative to this round. Without this the head and the
        // object made above, and the rounds before, would shift which call fails.
        host::theHost().allocCount = 0;
        host::theHost().failAllocAt = k;
        // The initialisers in a braced list are evaluated from left to right, so made[i] is
        // allocation i + 1. Passing the same calls as function arguments would not guarantee that
        // order.
        const void *made[4] = {
            help_calloc(1, sizeof(ObjList), __FILE__, __LINE__),
            help_addObjList(head, "P.", 7, 0, OBJ_OP_DELETE, 0),
            help_addParamList(object, "n", 0, "v", 0),
            help_addParamList(object, "m", 0, "w", 0),
        };
        for (long i = 0; i < 4; ++i) {
            EXPECT_EQ(made[i] == nullptr, i + 1 == k)
                << "failing allocation " << k << ", call " << i + 1;
        }
        // The refused call is counted too, so the total is four in every round.
        EXPECT_EQ(host::theHost().allocCount, 4);
    }
    // The blocks belong to no request: releaseAll (in TearDown) takes them.
}

TEST_F(StandIn, FreeingABlockTheHostNeverMadeIsCountedNotFreed)
{
    // The node is on the stack, so really freeing it would be undefined behaviour. The host has to
    // recognise that the block is not one of its own, and record the attempt in badFrees alone.
    ObjList foreign{};
    help_freeObjList(&foreign);
    EXPECT_EQ(host::theHost().badFrees, 1);
    EXPECT_EQ(host::theHost().freedLists, 0);
}

TEST_F(StandIn, RequestFreesItsOwnNodesAndWhatWasAppendedToThem)
{
    {
        // The request lives in an inner block because its destructor is what is being tested; the
        // live count is read after the block ends.
        host::Request request(SL_OP_MODIFY);
        request.addObject("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.", 83,
                          {{"Enable", "false", 84}});
        request.notify(142, {{"Product", "x"}});
        // Appended as the library would, outside Request::run.
        ObjList *added = help_addObjList(request.data()->pxObjList, "Device.USB.USBHosts.Host.", 7,
                                         0, OBJ_OP_ADD, 0);
        ASSERT_NE(help_addParamList(added, "Alias", 0, "a", 0), nullptr);
        const std::vector<Entry> entries = host::snapshot(*request.data());
        // The notification does not show up as an entry. The two are the object put in by
        // addObject, reported as kRequest, and the one appended behind it, reported as kAdd.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].kind, Entry::kRequest);
        EXPECT_EQ(entries[0].objId, 83);
        EXPECT_EQ(entries[1].kind, Entry::kAdd);
        EXPECT_GT(host::liveAllocations(), 0);
    }
    // The appended object and its parameter were made outside the request, but they hang from its
    // list, so they must go with it.
    EXPECT_EQ(host::liveAllocations(), 0);
}

TEST_F(StandIn, DatabaseKeepsPathOrderWithNumericInstances)
{
    host::Database &db = host::theHost().db;
    // The paths go in out of order on purpose. Instance numbers have to be compared as numbers,
    // since comparing text would put Host.10. before Host.2., and a parent has to come before its
    // children.
    for (const char *path : {"Device.USB.USBHosts.Host.10.", "Device.USB.USBHosts.Host.2.",
                             "Device.USB.USBHosts.Host.1.Device.1.", "Device.USB.USBHosts.",
                             "Device.USB.USBHosts.Host.1.",
                             "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1."}) {
        db.put(path);
    }
    std::vector<std::string> order;
    for (const host::Object &object : db.objects()) {
        order.push_back(object.path);
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "Device.USB.USBHosts.", "Device.USB.USBHosts.Host.1.",
                         "Device.USB.USBHosts.Host.1.Device.1.", "Device.USB.USBHosts.Host.2.",
                         "Device.USB.USBHosts.Host.10.",
                         "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1."}));
    std::vector<std::string> below;
    // The prefix is given without its final dot and still matches by whole segments: Host.1 finds
    // Host.1. and what lies under it, but not Host.10.
    for (const host::Object *object : db.below("Device.USB.USBHosts.Host.1")) {
        below.push_back(object->path);
    }
    EXPECT_EQ(below, (std::vector<std::string>{"Device.USB.USBHosts.Host.1.",
                                               "Device.USB.USBHosts.Host.1.Device.1."}));
    // No id was passed to put, so these come from the path: 41 for a Host, 51 for a Device below
    // it and 83 for a MountedDevice. The lookup of Host.10 also shows that find accepts a path
    // without its final dot.
    EXPECT_EQ(db.find("Device.USB.USBHosts.Host.1.Device.1.")->objId, 51);
    EXPECT_EQ(db.find("Device.USB.USBHosts.Host.10")->objId, 41);
    EXPECT_EQ(db.find("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.")->objId, 83);

    // Removing an instance takes its sub-objects along, again by whole segments, so Host.10. must
    // survive the removal of Host.1.
    db.remove("Device.USB.USBHosts.Host.1.");
    EXPECT_EQ(db.find("Device.USB.USBHosts.Host.1.Device.1."), nullptr);
    EXPECT_NE(db.find("Device.USB.USBHosts.Host.10."), nullptr);
}

TEST_F(StandIn, InstanceNumbersAreNeverReused)
{
    host::Database &db = host::theHost().db;
    const std::string table = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.";
    EXPECT_EQ(db.addInstance(table).path, table + "1.");
    EXPECT_EQ(db.addInstance(table).path, table + "2.");
    // The highest instance goes, yet the next one is 3 and not 2 again. The table has to remember
    // the highest number it has used, as looking at the instances still present would give 2.
    db.remove(table + "2.");
    EXPECT_EQ(db.addInstance(table).path, table + "3.");
    // An instance put in by path moves the counter on as well: after 7 the next one added is 8.
    db.put(table + "7.");
    EXPECT_EQ(db.addInstance(table).path, table + "8.");
    // Past nine digits too: an instance added there is followed, not taken again.
    db.put(table + "999999999.");
    EXPECT_EQ(db.addInstance(table).path, table + "1000000000.");
    EXPECT_EQ(db.addInstance(table).path, table + "1000000001.");
}

TEST_F(StandIn, AliasSegmentsResolveToTheirInstance)
{
    host::Database &db = host::theHost().db;
    db.put("Device.USB.USBHosts.Host.3.", {{"Alias", "CPE-7", 42}});
    db.put("Device.USB.USBHosts.Host.4.", {{"Alias", "CPE-8", 42}});
    // An alias is replaced by its instance number whether bare or in brackets, and a final dot is
    // neither added nor dropped. Unknown aliases and plain numbers pass through unchanged. The
    // resolved path need not exist: Host.3. has no Device objects here.
    const std::pair<const char *, const char *> cases[] = {
        {"Device.USB.USBHosts.Host.CPE-7.Device.", "Device.USB.USBHosts.Host.3.Device."},
        {"Device.USB.USBHosts.Host.CPE-8.", "Device.USB.USBHosts.Host.4."},
        {"Device.USB.USBHosts.Host.[CPE-7].", "Device.USB.USBHosts.Host.3."},
        {"Device.USB.USBHosts.Host.CPE-7", "Device.USB.USBHosts.Host.3"},
        {"Device.USB.USBHosts.Host.CPE-9.Device.", "Device.USB.USBHosts.Host.CPE-9.Device."},
        {"Device.USB.USBHosts.Host.3.", "Device.USB.USBHosts.Host.3."},
        {"Device.USB.", "Device.USB."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(db.resolveAlias(c.first), c.second) << c.first;
    }
}

// Builds an entry for the cases below. It leaves objId alone, so a test that needs one sets it
// afterwards, as the trace test does for its delete.
Entry entry(Entry::Kind kind, const std::string &path, std::vector<Param> params = {},
            uint32_t operation = 0)
{
    Entry e;
    e.kind = kind;
    e.path = path;
    e.params = std::move(params);
    e.operation = operation;
    return e;
}

TEST_F(StandIn, ResponseIsAppliedAndWhatDoesNotFitIsRefused)
{
    const std::string host3 = "Device.USB.USBHosts.Host.3.";
    const std::string table = "Device.USB.USBHosts.Host.";
    struct Case {
        const char *name;
        Entry entry;
        const char *refusal;  // part of the one refusal expected, or null
        const char *present;  // object expected afterwards, or null
        const char *absent;   // object expected gone, or null
    };
    // A bad parameter and a bad object are treated differently. A wrong id or unknown name costs
    // only that parameter, so Host.4. still appears beside the refusal; a duplicate alias or a bad
    // table path refuses the whole add, and no instance is made.
    const Case cases[] = {
        {"delete without its dot", entry(Entry::kDelete, "Device.USB.USBHosts.Host.3"), nullptr,
         nullptr, "Device.USB.USBHosts.Host.3.Device.1."},
        {"delete through an alias", entry(Entry::kDelete, "Device.USB.USBHosts.Host.CPE-7."),
         nullptr, nullptr, "Device.USB.USBHosts.Host.3."},
        {"delete a missing instance", entry(Entry::kDelete, "Device.USB.USBHosts.Host.9."),
         "no such instance", "Device.USB.USBHosts.Host.3.", nullptr},
        {"delete a single object", entry(Entry::kDelete, "Device.USB.USBHosts."), "not an instance",
         "Device.USB.USBHosts.", nullptr},
        {"add an instance",
         entry(Entry::kAdd, table, {{"Alias", "CPE-8", 42}, {"Enable", "1", 43}}), nullptr,
         "Device.USB.USBHosts.Host.4.", nullptr},
        {"add with a wrong id", entry(Entry::kAdd, table, {{"Alias", "CPE-8", 43}}),
         "has id 43, the catalogue's is 42", "Device.USB.USBHosts.Host.4.", nullptr},
        {"add an unknown parameter", entry(Entry::kAdd, table, {{"Colour", "red", 45}}),
         "is not a parameter", "Device.USB.USBHosts.Host.4.", nullptr},
        {"add a sub-object through an alias",
         entry(Entry::kAdd, "Device.USB.USBHosts.Host.CPE-7.Device.", {{"USBVersion", "2.0", 54}}),
         nullptr, "Device.USB.USBHosts.Host.3.Device.2.", nullptr},
        {"add under an unknown alias", entry(Entry::kAdd, "Device.USB.USBHosts.Host.CPE-9.Device."),
         "no such table", nullptr, "Device.USB.USBHosts.Host.CPE-9.Device.1."},
        {"add to a table outside the catalogue", entry(Entry::kAdd, "Device.USB.Port."),
         "no such table", nullptr, "Device.USB.Port.1."},
        {"add without the table's dot", entry(Entry::kAdd, "Device.USB.USBHosts.Host"),
         "not a table path", nullptr, "Device.USB.USBHosts.Host.4."},
        {"add an alias already taken", entry(Entry::kAdd, table, {{"Alias", "CPE-7", 42}}),
         "already names", nullptr, "Device.USB.USBHosts.Host.4."},
        {"an unknown operation", entry(Entry::kOther, table, {}, 5), "operation 5", nullptr,
         "Device.USB.USBHosts.Host.4."},
        {"a request object", entry(Entry::kRequest, host3, {{"Enable", "0", 43}}), nullptr,
         "Device.USB.USBHosts.Host.3.", nullptr},
    };
    for (const Case &c : cases) {
        // Each case gets its own database, so no result depends on an earlier case. Host.3. is the
        // highest instance in it, which is why an accepted add becomes Host.4. and an accepted
        // Device becomes Device.2.
        host::Database db;
        db.put("Device.USB.USBHosts.");
        db.put(host3, {{"Alias", "CPE-7", 42}});
        db.put(host3 + "Device.1.", {{"USBVersion", "2.0", 54}});
        const std::vector<std::string> refused = host::applyResponse(db, {c.entry});
        if (c.refusal == nullptr) {
            EXPECT_TRUE(refused.empty()) << c.name << ": " << (refused.empty() ? "" : refused[0]);
        } else {
            // The count must be exactly one, which also catches a second refusal for the same
            // entry, and it has to be asserted before the first element is read.
            ASSERT_EQ(refused.size(), 1u) << c.name;
            EXPECT_NE(refused[0].find(c.refusal), std::string::npos)
                << c.name << ": " << refused[0];
        }
        if (c.present != nullptr) {
            EXPECT_NE(db.find(c.present), nullptr) << c.name;
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(db.find(c.absent), nullptr) << c.name;
        }
    }
}

TEST_F(StandIn, AcceptedParametersLandOnTheNewInstance)
{
    host::Database db;
    // Enable carries 43, its id in the Host table, while the entry is for the MountedDevice table.
    // That one is refused, and Alias and SerialNumber still reach the new instance.
    const std::vector<std::string> refused = host::applyResponse(
        db, {entry(Entry::kAdd, "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.",
                   {{"Alias", "m-1", 85}, {"Enable", "1", 43}, {"SerialNumber", "S1", 91}})});
    ASSERT_EQ(refused.size(), 1u);  // Enable with the Host's id
    const host::Object *made = db.find("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->objId, 83);
    ASSERT_EQ(made->params.size(), 2u);
    EXPECT_EQ(made->param("SerialNumber")->value, "S1");
    EXPECT_EQ(made->param("Enable"), nullptr);
    // The text has one line for each parameter, made of the instance path, the name and the quoted
    // value. The refused Enable must leave no trace in it.
    EXPECT_EQ(db.show(),
              "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.Alias = \"m-1\"\n"
              "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.SerialNumber = \"S1\"\n");
}

TEST_F(StandIn, JsonTextEscapesWhatIsNotPlainUtf8)
{
    // Well-formed UTF-8 passes through untouched. Bytes that do not form a valid sequence are
    // escaped one at a time, so the two bytes of the cut-short case give two escapes, and a stray
    // byte between letters leaves its neighbours as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s", "\"q\\\"b\\\\s\""},
        {"\n\t\r\b\f\x01\x1f", "\"\\n\\t\\r\\b\\f\\u0001\\u001f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\xff", "\"\\u00ff\""},
        {"\xc0\x80", "\"\\u00c0\\u0080\""},                        // overlong
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // surrogate
        {"\xe2\x82", "\"\\u00e2\\u0082\""},                        // cut short
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
        {"a\x80z", "\"a\\u0080z\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(host::jsonString(c.first), c.second);
    }
}

TEST_F(StandIn, TraceLineHasTheDocumentedForm)
{
    SlData data{};
    data.iOps = SL_OP_NOTIFY;
    data.unNotifyId = 142;
    data.iResult = 0;
    Entry del = entry(Entry::kDelete, "Device.USB.USBHosts.Host.1.");
    del.objId = 41;
    const Entry add =
        entry(Entry::kAdd, "Device.USB.USBHosts.Host.", {{"Alias", "CPE-USB-Hosts-91", 42}});
    // The result field is read from the data and the returned field from the second argument, so a
    // handler whose two answers differ would show in the trace. The add has obj_id 0 because
    // entry() sets none.
    EXPECT_EQ(
        host::traceLine(data, 0, {del, add}),
        "{\"request\": \"NOTIFY\", \"ops\": 16, \"notify_id\": 142, \"result\": 0, \"returned\": "
        "0, "
        "\"entries\": [{\"op\": \"delete\", \"path\": \"Device.USB.USBHosts.Host.1.\", \"obj_id\": "
        "41, "
        "\"params\": []}, {\"op\": \"add\", \"path\": \"Device.USB.USBHosts.Host.\", \"obj_id\": "
        "0, "
        "\"params\": [{\"name\": \"Alias\", \"id\": 42, \"value\": \"CPE-USB-Hosts-91\"}]}]}");

    // The bits add up to 4 + 16 = 20, and INIT wins. unNotifyId still holds 142, but the line must
    // say null, because the request was not served as a notification.
    data.iOps = SL_OP_INIT | SL_OP_NOTIFY;
    data.iResult = -10;
    EXPECT_EQ(host::traceLine(data, -10, {}), "{\"request\": \"INIT\", \"ops\": 20, \"notify_id\": "
                                              "null, \"result\": -10, \"returned\": -10, "
                                              "\"entries\": []}");
}

TEST_F(StandIn, ServedOperationFollowsTheHandlersOrder)
{
    // Where several bits are set, the first in the order INIT, MODIFY, UNINIT, GET, NOTIFY is
    // served. So 10, which is 2 + 8, is a MODIFY, 9 is an UNINIT and 17 a GET, while -1 has every
    // bit set and is an INIT. A value with none of these bits, such as 32, is NONE.
    const std::pair<int32_t, const char *> cases[] = {
        {0, "NONE"},    {32, "NONE"}, {1, "GET"},     {2, "MODIFY"}, {4, "INIT"}, {8, "UNINIT"},
        {16, "NOTIFY"}, {20, "INIT"}, {10, "MODIFY"}, {9, "UNINIT"}, {17, "GET"}, {-1, "INIT"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(host::servedAs(c.first), c.second) << c.first;
    }
}

TEST_F(StandIn, DatabaseReadFollowsItsSwitches)
{
    host::Host &h = host::theHost();
    h.db.put("Device.USB.USBHosts.");
    h.db.put("Device.USB.USBHosts.Host.10.", {{"Alias", "b", 42}});
    h.db.put("Device.USB.USBHosts.Host.2.", {{"Alias", "a", 42}, {"Enable", "1", 43}});
    h.db.put("Device.USB.USBHosts.Host.2.Device.1.");
    // Lies outside the subtree read below, so it must not turn up in any of the results.
    h.db.put("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.");

    struct Case {
        bool dropDot;
        int32_t failCode;
        bool failEmpty;
        int32_t returned;
        std::vector<std::string> names;
    };
    const std::vector<std::string> all = {"Device.USB.USBHosts.", "Device.USB.USBHosts.Host.2.",
                                          "Device.USB.USBHosts.Host.2.Device.1.",
                                          "Device.USB.USBHosts.Host.10."};
    // A failing read can still fill the list: with -7 the names are complete unless failEmpty is
    // set too. A caller therefore has to go by the return code and not by whether the list is
    // empty.
    const Case cases[] = {
        {false, 0, false, 0, all},
        {true,
         0,
         false,
         0,
         {"Device.USB.USBHosts", "Device.USB.USBHosts.Host.2",
          "Device.USB.USBHosts.Host.2.Device.1", "Device.USB.USBHosts.Host.10"}},
        {false, -7, false, -7, all},
        {false, -7, true, -7, {}},
    };
    for (const Case &c : cases) {
        h.dbDropTrailingDot = c.dropDot;
        h.dbFailCode = c.failCode;
        h.dbFailEmpty = c.failEmpty;
        // The host keeps appending the paths it is asked for, so without this the second case
        // would see two of them.
        h.dbReads.clear();
        ObjList *list = newList();
        unsigned char scratch[SL_DB_SCRATCH_SIZE] = {};
        EXPECT_EQ(host::callbackTable()->pfnGetFromDb(list, scratch, "Device.USB.USBHosts.", 4, 0),
                  c.returned);
        EXPECT_EQ(h.dbReads, std::vector<std::string>{"Device.USB.USBHosts."});
        const std::vector<Entry> got = host::entriesOf(list);
        std::vector<std::string> names;
        for (const Entry &e : got) {
            names.push_back(e.path);
        }
        EXPECT_EQ(names, c.names);
        // The last case reads nothing, and indexing into an empty result would be undefined. In
        // the others entry 1 is Host.2., with its parameters in the order they were put in and the
        // same ids even when the final dot is dropped.
        if (!got.empty()) {
            EXPECT_EQ(got[0].objId, 40);
            EXPECT_EQ(got[1].objId, 41);
            ASSERT_EQ(got[1].params.size(), 2u);
            EXPECT_EQ(got[1].params[1].name, "Enable");
            EXPECT_EQ(got[1].params[1].value, "1");
            EXPECT_EQ(got[1].params[1].id, 43);
        }
        help_freeObjList(list);
    }
}

TEST_F(StandIn, LogSettingsAnswerAndItsAbsence)
{
    host::Host &h = host::theHost();
    // The value is level times ten plus the sink mask, so 72 stands for level 7 and mask 2.
    h.logSettings = 72;
    ASSERT_NE(host::callbackTable()->pfnGetLogSettings, nullptr);
    EXPECT_EQ(host::callbackTable()->pfnGetLogSettings(7), 72u);
    EXPECT_EQ(h.logSettingsQueries, 1);
    // The switch removes this one callback. The table is asked for again afterwards, and its
    // database read must still be there.
    h.nullLogSettingsFn = true;
    EXPECT_EQ(host::callbackTable()->pfnGetLogSettings, nullptr);
    EXPECT_NE(host::callbackTable()->pfnGetFromDb, nullptr);
}

TEST_F(StandIn, SyslogIsCaptured)
{
    // An ordinary syslog call has to land in the host's records. The message is kept after
    // formatting and with its newline, so tests that compare log text must include the newline.
    syslog(LOG_ERR, "value %d of %s\n", 5, "x");
    ASSERT_EQ(host::theHost().syslog.size(), 1u);
    EXPECT_EQ(host::theHost().syslog[0].priority, LOG_ERR);
    EXPECT_EQ(host::theHost().syslog[0].message, "value 5 of x\n");
}

TEST_F(StandIn, SpawnRunsTheLineInAShellAndWaits)
{
    char path[] = "/tmp/usbhosts-spawn-XXXXXX";
    // mkstemp reserves a name nobody else uses. The descriptor is closed at once because the shell
    // opens the file by its path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    int32_t timeout = 100;
    // A shell joins two quoted strings that touch, so 'it''s' becomes its; running the line
    // without a shell would not give that text. The exit 3 supplies a status that cannot be
    // mistaken for plain success.
    const std::string line = std::string("printf '%s' 'it''s' > ") + path + "; exit 3";
    // The exit code itself comes back, not the raw wait status, which would be 768 for an exit of
    // 3. Having it here, with the file already written below, shows that the call waited for the
    // shell to finish.
    EXPECT_EQ(scapi_spawn(line.c_str(), 1, &timeout), 3);
    EXPECT_EQ(host::theHost().spawned, std::vector<std::string>{line});
    EXPECT_EQ(host::sandbox::readFile(path), "its");
    unlink(path);
}

}  // namespace
