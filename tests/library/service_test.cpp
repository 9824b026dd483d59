// Registration, dispatch and logging of the service, through the real .so.
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "fixture.h"

namespace {

using fx::exports;
using fx::hasLog;

// This suite adds nothing of its own to fx::LibTest; the empty subclass only gives the
// registration tests a suite name to be listed and filtered by.
class Registration : public fx::LibTest {};

TEST_F(Registration, RecordsNameTheServicePathsAndNotifications)
{
    const SlId &id = *exports().id;
    EXPECT_STREQ(id.pcName, "sl_usb_hosts");
    EXPECT_EQ(id.unHost1, 3u);
    EXPECT_EQ(id.unHost2, 0u);
    EXPECT_EQ(id.ppcSupported, exports().supported);
    // An assertion rather than an expectation, because the loop at the end reads eleven entries of
    // the table and a shorter one would be read past its end.
    ASSERT_EQ(id.unSupportedCount, 11u);
    EXPECT_EQ(id.unDependsCount, 0u);
    // The library depends on nothing, yet its list pointer must still be set: a count of 0 goes
    // with a non-null pointer here.
    EXPECT_NE(id.ppcDepends, nullptr);
    for (uint32_t w : id.aunHost3) {
        EXPECT_EQ(w, 0u);
    }
    EXPECT_EQ(id.punNotify, exports().notify);
    // Stops the test before the two index reads below if the array is not exactly two long.
    ASSERT_EQ(id.unNotifyCount, 2u);
    EXPECT_EQ(id.punNotify[0], 142u);
    EXPECT_EQ(id.punNotify[1], 143u);
    EXPECT_EQ(id.unHost4, 0u);

    const char *const expected[] = {"Device.USB",
                                    "Device.USB.Interface",
                                    "Device.USB.Interface.Stats",
                                    "Device.USB.Port",
                                    "Device.USB.USBHosts",
                                    "Device.USB.USBHosts.Host",
                                    "Device.USB.USBHosts.Host.Device",
                                    "Device.USB.USBHosts.Host.Device.Configuration",
                                    "Device.USB.USBHosts.Host.Device.Configuration.Interface",
                                    "Device.USB.X_QUERNA_COM_MountedDevice",
                                    "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice"};
    // The bound repeats the count asserted above and the length of expected. A new path has to be
    // added in all three places: with the bound left at 11, a twelfth entry would go uncompared.
    // The order of the paths matters as well, since entries are compared by index.
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_STREQ(id.ppcSupported[i], expected[i]) << i;
    }
}

TEST_F(Registration, GlobalsAreNullBeforeTheFirstRequest)
{
    // The shared library may already have served requests for other tests, and a request leaves
    // pxSlToCall set. The initial values can therefore only be seen in a copy that has just been
    // loaded.
    host::Library fresh;
    std::string why;
    ASSERT_TRUE(fx::loadFreshCopy(&fresh, &why)) << why;
    // The symbol is the address of the global, so it is cast to a pointer to the variable's type
    // and read once to get the value.
    EXPECT_EQ(*static_cast<SlData **>(fresh.symbol("gpxSlData")), nullptr);
    EXPECT_EQ(*static_cast<SlToCall **>(fresh.symbol("pxSlToCall")), nullptr);
    // The settings in force until a host supplies others. By the LogFilter cases, level 5 lets
    // CRITICAL and ERROR through but not INFO; by the LogSinks cases, mask 1 means the system
    // logger alone.
    EXPECT_EQ(*static_cast<uint16_t *>(fresh.symbol("unlibusbhostsLogLevel")), 5);
    EXPECT_EQ(*static_cast<uint16_t *>(fresh.symbol("unlibusbhostsLogType")), 1);
}

// Which operation a request is served as, by its bits.
struct DispatchCase {
    // A bit mask, so that several operations can be asked for in one request.
    int32_t ops;
    // Expected both as the handler's return value and as the result stored in the request.
    int32_t result;
    const char *served;  // function whose first line is logged, or "" for none
};
// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages, in
// place of a dump of the struct's bytes.
void PrintTo(const DispatchCase &c, std::ostream *os) { *os << "ops " << c.ops; }

class Dispatch : public fx::LibTest, public ::testing::WithParamInterface<DispatchCase> {};

// The log shows who served the request: the handler writes its own line first, so record 0 is the
// handler's and record 1 belongs to the operation it chose. This works only while DEBUG records
// reach the captured system log.
TEST_P(Dispatch, ServesTheFirstBitInOrder)
{
    const DispatchCase &c = GetParam();
    const host::Outcome out = request(c.ops);
    EXPECT_EQ(out.returned, c.result);
    EXPECT_EQ(out.result, c.result);
    // The request data is held only while a request is being served; afterwards the global must be
    // null again, unlike the callback table, which stays.
    EXPECT_EQ(*exports().gpxSlData, nullptr);
    const std::string ops = std::to_string(c.ops);
    EXPECT_TRUE(hasLog(LOG_DEBUG, "sl_usb_hosts_handler",
                       "USB Hosts >> HANDLER function: ops = " + ops + "\n"));
    std::vector<fx::Log> all = fx::logs();
    // No operation was chosen, so nothing may follow the handler's line and there is no second
    // record to look at.
    if (std::string(c.served).empty()) {
        EXPECT_EQ(all.size(), 1u) << "only the HANDLER line";
        return;
    }
    // Guards the read of all[1] on the next line.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1].func, c.served);
    EXPECT_TRUE(out.entries.empty()) << host::describe(out.entries);
}

// The combined cases fix the precedence: INIT before NOTIFY, MODIFY before UNINIT, UNINIT before
// GET, GET before NOTIFY. Bits 32 and 64 stand for no operation: alone they give -10, but beside a
// known bit they are ignored. GET | NOTIFY | 32 is 1 + 16 + 32 = 49 and is served as GET with
// result 0.
INSTANTIATE_TEST_SUITE_P(
    Bits, Dispatch,
    ::testing::Values(DispatchCase{0, -10, ""}, DispatchCase{32, -10, ""},
                      DispatchCase{64, -10, ""}, DispatchCase{SL_OP_INIT, 0, "sl_usb_hosts_init"},
                      DispatchCase{SL_OP_INIT | SL_OP_NOTIFY, 0, "sl_usb_hosts_init"},
                      DispatchCase{SL_OP_MODIFY | SL_OP_UNINIT, 0, "sl_usb_hosts_modify"},
                      DispatchCase{SL_OP_UNINIT, 0, "sl_usb_hosts_uninit"},
                      DispatchCase{SL_OP_UNINIT | SL_OP_GET, 0, "sl_usb_hosts_uninit"},
                      DispatchCase{SL_OP_GET, 0, "sl_usb_hosts_get"},
                      DispatchCase{SL_OP_GET | SL_OP_NOTIFY | 32, 0, "sl_usb_hosts_get"},
                      DispatchCase{SL_OP_NOTIFY, 0, "sl_usb_hosts_notify"}));

class Operations : public fx::LibTest {};

TEST_F(Operations, InitUninitGetLogTheirLinesAndAnswerZero)
{
    request(SL_OP_INIT);
    request(SL_OP_UNINIT);
    request(SL_OP_GET);
    // The records of all three requests are still in the capture, so they can be checked together.
    // The ops values printed are the raw bits: 4 for INIT, 8 for UNINIT and 1 for GET.
    EXPECT_TRUE(hasLog(LOG_DEBUG, "sl_usb_hosts_init", "USB Hosts >> INIT function: ops = 4\n"));
    EXPECT_TRUE(hasLog(LOG_DEBUG, "sl_usb_hosts_init", "Init Return: [0]\n"));
    EXPECT_TRUE(
        hasLog(LOG_DEBUG, "sl_usb_hosts_uninit", "USB Hosts >> UNINIT function: ops = 8\n"));
    EXPECT_TRUE(hasLog(LOG_DEBUG, "sl_usb_hosts_uninit", "UnInit Return: [0]\n"));
    EXPECT_TRUE(hasLog(LOG_DEBUG, "sl_usb_hosts_get", "USB Hosts >> GET function: ops = 1\n"));
    EXPECT_TRUE(hasLog(LOG_DEBUG, "sl_usb_hosts_get", "Get Return: [0]\n"));
    // None of the three operations reads the host's database; only the refreshes started by
    // notifications are expected to do so.
    EXPECT_TRUE(host::theHost().dbReads.empty());
}

TEST_F(Operations, NullRequestAnswersMinusTenAndTouchesNothing)
{
    // A table the library must not adopt, whose log settings it must not ask.
    request(SL_OP_GET);
    // Taken after a served request, so that there is a table in place whose replacement could be
    // noticed.
    SlToCall *const kept = *exports().pxSlToCall;
    ASSERT_NE(kept, nullptr);
    *exports().logLevel = 6;
    *exports().logType = 1;
    // If the library did ask, 72 would turn the settings into level 7 and mask 2, which differ
    // from the 6 and 1 set just above.
    host::theHost().logSettings = 72;
    const long queries = host::theHost().logSettingsQueries;
    // A copy has the same contents but another address, so adopting it would show up when the
    // pointer is compared with kept.
    SlToCall table = *host::callbackTable();
    EXPECT_EQ(exports().handler(&table, nullptr), -10);
    EXPECT_EQ(*exports().gpxSlData, nullptr);
    EXPECT_EQ(*exports().pxSlToCall, kept);
    EXPECT_EQ(host::theHost().logSettingsQueries, queries);
    EXPECT_EQ(*exports().logLevel, 6);
    EXPECT_EQ(*exports().logType, 1);
}

TEST_F(Operations, CallbackTableIsKeptAfterTheRequest)
{
    host::Request r(SL_OP_GET);
    r.run(fx::library());
    // Log calls and builder calls can come between requests, so this test pins that the pointer
    // outlives the request that brought it.
    EXPECT_NE(*exports().pxSlToCall, nullptr);
}

// Which notifications start which refresh: the refreshers read the database
// first, so the reads show how often each one ran.
struct NotifyCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char *name;
    uint32_t id;
    // A list of pairs and not a map, because some cases repeat a parameter name.
    std::vector<std::pair<std::string, std::string>> params;
    // Separates a notification that has no parameter list at all from one with a list; when true,
    // params is not used.
    bool nullParams;
    // Compared as a whole with what the host recorded, so a second refresh would fail the case by
    // adding a second path.
    std::vector<std::string> reads;
    const char *info;  // INFO line expected, or ""
};
void PrintTo(const NotifyCase &c, std::ostream *os) { *os << c.name; }

class Notify : public fx::LibTest, public ::testing::WithParamInterface<NotifyCase> {};

// A refresh is recognised by its database read and not by its outcome, so the test does not depend
// on the refresh finding any USB data.
TEST_P(Notify, RoutesByIdAndProductParameter)
{
    const NotifyCase &c = GetParam();
    host::Request r(SL_OP_NOTIFY);
    if (c.nullParams) {
        r.notifyWithoutParams(c.id);
    } else {
        r.notify(c.id, c.params);
    }
    const host::Outcome out = r.run(fx::library());
    EXPECT_EQ(out.returned, 0);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(*exports().gpxSlData, nullptr);
    EXPECT_EQ(host::theHost().dbReads, c.reads);
    EXPECT_TRUE(
        hasLog(LOG_DEBUG, "sl_usb_hosts_notify", "USB Hosts >> NOTIFY function: ops = 16\n"));
    EXPECT_TRUE(hasLog(LOG_DEBUG, "sl_usb_hosts_notify", "Notify Return [0].\n"));
    if (*c.info != '\0') {
        EXPECT_TRUE(hasLog(LOG_INFO, "sl_usb_hosts_notify", c.info));
    } else {
        // With no INFO line expected, an INFO record from any function fails the case, not just
        // one from the notify function.
        for (const fx::Log &l : fx::logs()) {
            EXPECT_NE(l.priority, LOG_INFO) << l.text;
        }
    }
}

// Written with the trailing dot because the comparison with the recorded reads is exact.
const std::string kHosts = "Device.USB.USBHosts.";
const std::string kMounted = "Device.USB.X_QUERNA_COM_MountedDevice.";
const char *const kAddRemove = "Received USB Add/Remove Notification[142]\n";
const char *const kMountUnmount = "Received USB Mount/Unmount Notification[143]\n";

// Notification 142 refreshes only when a parameter is named exactly Product, with case and length
// counting, and then once: Product, Vendor, Product gives the single read of kHosts. Notification
// 143 refreshes whatever its parameters are, even with no list. An id without a route, 144, still
// succeeds but reads nothing and logs no INFO.
INSTANTIATE_TEST_SUITE_P(
    Ids, Notify,
    ::testing::Values(
        NotifyCase{"ProductStartsOneRefresh", 142, {{"Product", "x"}}, false, {kHosts}, kAddRemove},
        NotifyCase{"TwoProductsStillOneRefresh",
                   142,
                   {{"Product", "a"}, {"Vendor", "b"}, {"Product", "c"}},
                   false,
                   {kHosts},
                   kAddRemove},
        NotifyCase{"NoProductNoRefresh", 142, {{"Vendor", "x"}}, false, {}, kAddRemove},
        NotifyCase{
            "ProductInOtherCaseIsNotProduct", 142, {{"product", "x"}}, false, {}, kAddRemove},
        NotifyCase{"ProductPrefixIsNotProduct", 142, {{"ProductID", "x"}}, false, {}, kAddRemove},
        NotifyCase{"NoParameterListNoRefresh", 142, {}, true, {}, kAddRemove},
        NotifyCase{"MountRefreshesOnceWithParams",
                   143,
                   {{"Product", "a"}, {"Product", "b"}},
                   false,
                   {kMounted},
                   kMountUnmount},
        NotifyCase{"MountRefreshesWithoutParams", 143, {}, true, {kMounted}, kMountUnmount},
        NotifyCase{"OtherIdDoesNothing", 144, {{"Product", "x"}}, false, {}, ""}),
    [](const ::testing::TestParamInfo<NotifyCase> &i) { return std::string(i.param.name); });

// Log level and sinks come from the host on every request.
struct LevelCase {
    // Level and sinks packed in one decimal number: the last digit is the mask, the rest is the
    // level. Zero means that the host has no setting.
    uint32_t answer;
    uint16_t level;
    uint16_t mask;
};
void PrintTo(const LevelCase &c, std::ostream *os) { *os << "answer " << c.answer; }

class LogSettings : public fx::LibTest, public ::testing::WithParamInterface<LevelCase> {};

// The settings start from 4 and 9 so that an answer the library ignores can be told from one it
// applies.
TEST_P(LogSettings, AnswerIsLevelTimesTenPlusMask)
{
    const LevelCase &c = GetParam();
    *exports().logLevel = 4;
    *exports().logType = 9;
    host::theHost().logSettings = c.answer;
    // An answer that turns the console on prints the GET's DEBUG lines there.
    ::testing::internal::CaptureStdout();
    request(SL_OP_GET);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(*exports().logLevel, c.level);
    EXPECT_EQ(*exports().logType, c.mask);
    // GET logs only DEBUG records, so the console stays empty unless the level reaches 7 and the
    // mask has bit 2. Answer 72 gives level 7 and mask 2 and prints; 655359 gives level 65535, but
    // its mask 9 is 8 + 1, without bit 2, so nothing is printed.
    EXPECT_EQ(!console.empty(), c.level >= 7 && (c.mask & 2) != 0) << console;
}

// Answer 0 leaves both values alone, while 5 is a real setting with level 0 and mask 5. In 655359
// the level is 65535, the largest that a uint16_t holds.
INSTANTIATE_TEST_SUITE_P(Answers, LogSettings,
                         ::testing::Values(LevelCase{0, 4, 9}, LevelCase{72, 7, 2},
                                           LevelCase{5, 0, 5}, LevelCase{31, 3, 1},
                                           LevelCase{655359, 65535, 9}));

// The host is asked three times: whether there is a setting, then the
// level, then the sinks, each from its own answer.  A host whose answer
// changes between the questions shows which answer each one takes.
TEST_F(Operations, LogSettingsAreAskedThreeTimes)
{
    struct AskCase {
        std::vector<uint32_t> answers;  // one per question, in order
        uint16_t level;
        uint16_t mask;
        long questions;
    };
    // In the first case 71 only says that a setting exists, 62 / 10 gives level 6 and 53 % 10
    // gives mask 3. Taking everything from the first answer would give 7 and 1 instead.
    const AskCase cases[] = {
        {{71, 62, 53}, 6, 3, 3}, {{0, 62, 53}, 4, 9, 1},  // no setting: the other two are not asked
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const AskCase &c = cases[i];
        *exports().logLevel = 4;
        *exports().logType = 9;
        size_t question = 0;
        // The count would otherwise carry over from the case before.
        host::theHost().logSettingsQueries = 0;
        // The hook has to run before the host gives its answer, so that each question sees the
        // value put in for it. Once the answers are used up, the last one stays.
        host::theHost().inHostCall = [&](const char *call) {
            if (std::strcmp(call, "pfnGetLogSettings") == 0 && question < c.answers.size()) {
                host::theHost().logSettings = c.answers[question++];
            }
        };
        request(SL_OP_GET);
        // The hook refers to question and c, which end with this pass of the loop, so it must be
        // removed before they go.
        host::theHost().inHostCall = nullptr;
        EXPECT_EQ(host::theHost().logSettingsQueries, c.questions) << "case " << i;
        EXPECT_EQ(*exports().logLevel, c.level) << "case " << i;
        EXPECT_EQ(*exports().logType, c.mask) << "case " << i;
    }
}

TEST_F(Operations, MissingLogSettingsCallLeavesSettingsAlone)
{
    *exports().logLevel = 6;
    *exports().logType = 1;
    host::theHost().nullLogSettingsFn = true;
    // A setting that would be noticed if it were read: 72 means level 7 and mask 2, against the 6
    // and 1 expected below.
    host::theHost().logSettings = 72;
    request(SL_OP_GET);
    EXPECT_EQ(*exports().logLevel, 6);
    EXPECT_EQ(*exports().logType, 1);
}

// What each level lets through, one message of each kind: INIT logs DEBUG,
// a refresh without a listing logs INFO and ERROR, a builder call with no
// request logs CRITICAL.
struct FilterCase {
    unsigned level;
    bool critical, error, info, debug;
};
void PrintTo(const FilterCase &c, std::ostream *os) { *os << "level " << c.level; }

// Uses the sandbox fixture because the test starts a real refresh and removes the USB listing that
// the refresh reads.
class LogFilter : public fx::SandboxTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(LogFilter, LevelDecidesWhichKindsAreEmitted)
{
    const FilterCase &c = GetParam();
    logSettings(c.level, 1);
    unlink("/sys/kernel/debug/usb/devices");
    // The Product parameter is needed: without it notification 142 starts no refresh and there
    // would be no ERROR record.
    notify(142, {{"Product", "p"}});  // no listing: ERROR; INFO and DEBUG lines
    request(SL_OP_GET);               // sets the level for the direct call below
    exports().addPxslObj("Device.X.", nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);  // CRITICAL
    // Indexed by syslog severity. Masking with 7 drops any facility bits and keeps the index
    // within the eight entries.
    bool seen[8] = {};
    for (const fx::Log &l : fx::logs()) {
        seen[l.priority & 7] = true;
    }
    EXPECT_EQ(seen[LOG_CRIT], c.critical);
    EXPECT_EQ(seen[LOG_ERR], c.error);
    EXPECT_EQ(seen[LOG_INFO], c.info);
    EXPECT_EQ(seen[LOG_DEBUG], c.debug);
    // Severities 4 and 5, warning and notice, belong to no kind of message the library emits here.
    EXPECT_FALSE(seen[4] || seen[5]);
}

// A record passes when its syslog severity is not above the level: CRITICAL is 2, ERROR 3, INFO 6
// and DEBUG 7. Level 5 therefore lets through the same as 3, and 9 the same as 7.
INSTANTIATE_TEST_SUITE_P(Levels, LogFilter,
                         ::testing::Values(FilterCase{1, false, false, false, false},
                                           FilterCase{2, true, false, false, false},
                                           FilterCase{3, true, true, false, false},
                                           FilterCase{5, true, true, false, false},
                                           FilterCase{6, true, true, true, false},
                                           FilterCase{7, true, true, true, true},
                                           FilterCase{9, true, true, true, true}));

TEST_F(Operations, LevelZeroSilencesEverything)
{
    *exports().logLevel = 7;
    // Mask 5 is 4 + 1 and so includes the system logger: the silence below comes from the level
    // and not from a sink that is off.
    host::theHost().logSettings = 5;  // level 0, system logger
    request(SL_OP_GET);
    exports().addPxslObj("Device.X.", nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
    EXPECT_TRUE(host::theHost().syslog.empty()) << fx::dumpLogs();
}

// The console record, captured from standard output.
struct SinkCase {
    // Bit 1 is the system logger and bit 2 the console.
    unsigned mask;
    bool syslog, console;
};
void PrintTo(const SinkCase &c, std::ostream *os) { *os << "mask " << c.mask; }

class LogSinks : public fx::LibTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(LogSinks, MaskChoosesSinks)
{
    const SinkCase &c = GetParam();
    // Level 7, so that the DEBUG lines of GET are let through and the mask alone decides where
    // they appear.
    logSettings(7, c.mask);
    ::testing::internal::CaptureStdout();
    request(SL_OP_GET);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(!host::theHost().syslog.empty(), c.syslog);
    EXPECT_EQ(console.find("USB Hosts >> GET function") != std::string::npos, c.console) << console;
}

// Bit 4 selects no sink and changes nothing: 4 behaves as 0, 5 as 1 and 6 as 2.
INSTANTIATE_TEST_SUITE_P(Masks, LogSinks,
                         ::testing::Values(SinkCase{0, false, false}, SinkCase{1, true, false},
                                           SinkCase{2, false, true}, SinkCase{3, true, true},
                                           SinkCase{4, false, false}, SinkCase{5, true, false},
                                           SinkCase{6, false, true}));

TEST_F(Operations, ConsoleRecordIsColouredAndTimeStamped)
{
    // A CRITICAL message: the builder called with no request being served.
    *exports().logLevel = 2;
    *exports().logType = 2;
    ::testing::internal::CaptureStdout();
    exports().addPxslObj("Device.X.", nullptr, 0, "0", 0, OBJ_OP_DELETE, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The whole output must match, so exactly one record is allowed and the colour reset has to
    // come last. The source line number is left open as digits, so that edits to the library do
    // not break the test.
    const std::regex form(
        "\033\\[31m<[0-3][0-9]-[01][0-9]-[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]> \\[CRITICAL\\] "
        "libusbhosts\\{usb_utils_addPxslObj, [0-9]+\\}:psxlData is NULL.Not adding in Objlist.\n"
        "\033\\[0m");
    EXPECT_TRUE(std::regex_match(out, form)) << out;
}

TEST_F(Operations, ConsoleColoursAndNamesByKind)
{
    // DEBUG records are named and reset like the others.
    logSettings(7, 2);
    ::testing::internal::CaptureStdout();
    request(SL_OP_INIT);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. DEBUG opens with the plain reset sequence where CRITICAL opens with red.
    EXPECT_EQ(out.rfind("\033[0m<", 0), 0u) << out;
    EXPECT_NE(out.find("> [DEBUG] libusbhosts{sl_usb_hosts_handler, "), std::string::npos) << out;
    EXPECT_NE(out.find("}:USB Hosts >> HANDLER function: ops = 4\n\033[0m"), std::string::npos)
        << out;
}

}  // namespace
