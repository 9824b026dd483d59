// usbhosts-sim: loads libusbhosts.so as the configuration daemon does and
// serves the requests named on its command line, one after the other.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

extern "C" {
// Built-in sample data, embedded at build time from host/sample/.
extern const unsigned char usbhosts_sample_usb_devices[];
// The arrays are declared without a bound, so sizeof cannot give their length here; each comes
// with its own size symbol, which has to be passed along with it.
extern const size_t usbhosts_sample_usb_devices_size;
extern const unsigned char usbhosts_sample_storage_report[];
extern const size_t usbhosts_sample_storage_report_size;
}

namespace {

constexpr char kProgram[] = "usbhosts-sim";

constexpr char kUsage[] =
    "usage: usbhosts-sim [options] [action...]\n"
    "\n"
    "Loads libusbhosts.so the way the configuration daemon does and serves the\n"
    "actions in order, printing each request's result and its response list.\n"
    "\n"
    "actions:\n"
    "  info            service name, supported paths, notification ids\n"
    "  init | uninit | get\n"
    "                  a request with that operation\n"
    "  ops N           a request with the raw operation bits N\n"
    "  usb-event       NOTIFY 142 (USB device added or removed), one \"Product\"\n"
    "  storage-event   NOTIFY 143 (storage mounted or unmounted)\n"
    "  disable N       MODIFY MountedDevice instance N: Enable = \"false\"\n"
    "  enable N        MODIFY MountedDevice instance N: Enable = \"true\"\n"
    "  show            the database, as Path.Param = \"value\" lines\n"
    "  With no action: init usb-event storage-event show disable 1 show\n"
    "\n"
    "options:\n"
    "  --library PATH         the library to load (default: $USBHOSTS_LIBRARY,\n"
    "                         else the build tree's)\n"
    "  --log-level N          log level the host hands out (default 5 when\n"
    "                         --log-sinks is given; neither: no setting)\n"
    "  --log-sinks MASK       1 system logger, 2 console, 3 both (default 1\n"
    "                         when --log-level is given)\n"
    "  --usb-devices FILE     kernel USB listing to put at\n"
    "                         /sys/kernel/debug/usb/devices (default: built-in)\n"
    "  --storage-report FILE  starting report of the stand-in status script\n"
    "                         (default: built-in)\n"
    "  --trace FILE           append every request as one JSON line\n"
    "  --live                 no sandbox: this machine's real paths and commands\n"
    "  --help                 this text\n";

// Thrown from any depth below run() and turned by main() into a message and the exit status. Code
// 2 marks a command line that cannot be used, 1 everything that goes wrong after parsing.
struct Failure {
    int code;
    std::string message;
};

// init, uninit, get and ops all become kOps and differ only in the operation bits, so serve() has
// one case for the four.
enum class Verb { kInfo, kOps, kUsbEvent, kStorageEvent, kDisable, kEnable, kShow };

// One parsed action, kept until the whole command line has been accepted: a mistake in the last
// word stops the run before the first action is served.
struct Action {
    Verb verb;
    long number;  // operation bits, or the instance number
    // Printed in front of the result; it holds the action with its argument as typed, for example
    // "disable 1" or "ops 0x10".
    std::string label;
};

// What the command line asked for. An empty string means the option was not given, and the
// built-in sample, the default library or no trace is used instead.
struct Options {
    std::string library;
    // -1 stands for "not given". It cannot clash with a given value because both log options
    // accept nothing below 0, and 0 itself is a valid setting.
    long logLevel = -1;
    long logSinks = -1;
    std::string usbDevicesFile;
    std::string storageReportFile;
    std::string traceFile;
    bool live = false;
    bool help = false;
    std::vector<Action> actions;
};

// Accepts the text only if all of it is one number within low..high, and leaves *value untouched
// otherwise. With base 0 the prefix decides, so "0x10" is 16 and "010" is 8.
bool parseLong(const std::string &text, int base, long low, long high, long *value)
{
    // strtol would turn an empty text into 0 with the end pointer on the terminator, which the
    // test below would take for a valid number.
    if (text.empty()) {
        return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, base);
    // A stop before the terminator means trailing characters, as in "12x", or no digits at all.
    // The errno test catches numbers too large for long, which strtol clamps to its limits.
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// What runs when no action is named. The database is shown both before and after "disable 1", so
// the two listings can be compared.
std::vector<Action> demoActions()
{
    return {{Verb::kOps, SL_OP_INIT, "init"},       {Verb::kUsbEvent, 0, "usb-event"},
            {Verb::kStorageEvent, 0, "storage-event"}, {Verb::kShow, 0, "show"},
            {Verb::kDisable, 1, "disable 1"},      {Verb::kShow, 0, "show"}};
}

// Goes through the words once, left to right; options and actions may be mixed, and actions keep
// their order. When an option is repeated, the last one counts. Throws Failure with code 2 at the
// first word it cannot use.
Options parseCommandLine(int argc, char **argv)
{
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string inlineValue;
        bool hasInline = false;
        // Only words starting with "--" are split, and at the first '=': "--trace=a=b" becomes
        // "--trace" with the value "a=b". An action word is never split.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            inlineValue = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasInline = true;
        }
        // The word after an option or an action that takes one.
        auto value = [&](const char *what) -> std::string {
            if (hasInline) {
                return inlineValue;
            }
            if (i + 1 >= args.size()) {
                throw Failure{2, arg + " needs " + what};
            }
            // Moves the loop's own index on, so the value is not read again as an option or
            // action. The word is taken whatever it looks like, which lets "ops -1" pass a
            // negative number.
            return args[++i];
        };
        // Shared by disable and enable: reads the instance number, from 1 up to INT32_MAX, and
        // queues the action.
        auto instance = [&](Verb verb) {
            const std::string text = value("an instance number");
            long number = 0;
            if (!parseLong(text, 10, 1, INT32_MAX, &number)) {
                throw Failure{2, arg + ": instance number must be a positive integer, not '" + text + "'"};
            }
            options.actions.push_back({verb, number, arg + " " + text});
        };

        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--library") {
            options.library = value("a path");
        } else if (arg == "--log-level") {
            const std::string text = value("a level");
            if (!parseLong(text, 10, 0, UINT16_MAX, &options.logLevel)) {
                throw Failure{2, "--log-level must be 0 to 65535, not '" + text + "'"};
            }
        } else if (arg == "--log-sinks") {
            const std::string text = value("a mask");
            // The upper limit of 9 keeps the mask to one decimal digit, since run() puts it in the
            // units place of the combined log setting.
            if (!parseLong(text, 10, 0, 9, &options.logSinks)) {
                throw Failure{2, "--log-sinks must be 0 to 9, not '" + text + "'"};
            }
        } else if (arg == "--usb-devices") {
            options.usbDevicesFile = value("a file");
        } else if (arg == "--storage-report") {
            options.storageReportFile = value("a file");
        } else if (arg == "--trace") {
            options.traceFile = value("a file");
        } else if (arg == "--live") {
            options.live = true;
        } else if (hasInline || arg.rfind("-", 0) == 0) {
            // Quotes args[i], not arg, so that the user sees the word as typed, including any
            // "=value" that was cut off above.
            throw Failure{2, "unknown option '" + args[i] + "' (try --help)"};
        } else if (arg == "info") {
            options.actions.push_back({Verb::kInfo, 0, arg});
        } else if (arg == "init" || arg == "uninit" || arg == "get") {
            const long ops = arg == "init" ? SL_OP_INIT : arg == "uninit" ? SL_OP_UNINIT : SL_OP_GET;
            options.actions.push_back({Verb::kOps, ops, arg});
        } else if (arg == "ops") {
            const std::string text = value("operation bits");
            long ops = 0;
            // Base 0 allows the bits in hexadecimal. The limits are those of the 32-bit iOps
            // field, so the cast in serve() loses nothing.
            if (!parseLong(text, 0, INT32_MIN, INT32_MAX, &ops)) {
                throw Failure{2, "ops: operation bits must be a 32-bit integer, not '" + text + "'"};
            }
            options.actions.push_back({Verb::kOps, ops, "ops " + text});
        } else if (arg == "usb-event") {
            options.actions.push_back({Verb::kUsbEvent, 0, arg});
        } else if (arg == "storage-event") {
            options.actions.push_back({Verb::kStorageEvent, 0, arg});
        } else if (arg == "disable") {
            instance(Verb::kDisable);
        } else if (arg == "enable") {
            instance(Verb::kEnable);
        } else if (arg == "show") {
            options.actions.push_back({Verb::kShow, 0, arg});
        } else {
            throw Failure{2, "unknown action '" + arg + "' (try --help)"};
        }
    }
    return options;
}

// Returns the named file's contents, or the built-in sample when no name was given. An unreadable
// file ends the run; the sample is not used in its place.
std::string readInput(const std::string &file, const unsigned char *sample, size_t sampleSize)
{
    if (file.empty()) {
        return std::string(reinterpret_cast<const char *>(sample), sampleSize);
    }
    bool ok = false;
    std::string text = host::sandbox::readFile(file, &ok);
    if (!ok) {
        throw Failure{1, "cannot read " + file + ": " + std::strerror(errno)};
    }
    return text;
}

const char *orNull(const char *text) { return text != nullptr ? text : "(null)"; }

void printInfo(const host::Library &lib)
{
    // The counts come from the library; a broken record must not make the
    // simulator read far beyond it.
    constexpr uint32_t kShownMax = 256;
    // The pointers and counts in this record belong to the library, so each array is checked for
    // null and each string goes through orNull(). The counts are printed as the library gives
    // them, even where the list below stops at kShownMax.
    const SlId *id = lib.id();
    std::printf("info: %s\n", orNull(id->pcName));
    std::printf("  supported (%" PRIu32 "):\n", id->unSupportedCount);
    for (uint32_t i = 0; id->ppcSupported != nullptr && i < id->unSupportedCount && i < kShownMax; ++i) {
        std::printf("    %s\n", orNull(id->ppcSupported[i]));
    }
    std::printf("  depends (%" PRIu32 "):", id->unDependsCount);
    for (uint32_t i = 0; id->ppcDepends != nullptr && i < id->unDependsCount && i < kShownMax; ++i) {
        std::printf(" %s", orNull(id->ppcDepends[i]));
    }
    // "none" depends on the count alone: a null array with a count above zero prints the count and
    // an empty list.
    std::printf("%s\n", id->unDependsCount == 0 ? " none" : "");
    std::printf("  notify (%" PRIu32 "):", id->unNotifyCount);
    for (uint32_t i = 0; id->punNotify != nullptr && i < id->unNotifyCount && i < kShownMax; ++i) {
        // The comma goes before every id but the first; ids 142 and 143 come out as "notify (2):
        // 142, 143".
        std::printf("%s %" PRIu32, i == 0 ? "" : ",", id->punNotify[i]);
    }
    std::printf("\n");
}

void printShow()
{
    // The same process-wide host whose database run() fills with the fixed objects before the
    // first action.
    const host::Database &db = host::theHost().db;
    std::printf("show: %zu objects\n", db.objects().size());
    std::fputs(db.show().c_str(), stdout);
}

// The path keeps its closing dot, as the object paths in run() do: number 1 gives
// "...MountedDevice.1.".
std::string mountedInstance(long number)
{
    return "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice." + std::to_string(number) + ".";
}

// Serves one action. info and show only print and return early, so they send no request and leave
// no line in the trace; the others fill in a request, run it against the library and report the
// outcome.
void serve(const Action &action, const host::Library &lib, FILE *trace)
{
    switch (action.verb) {
    case Verb::kInfo:
        printInfo(lib);
        return;
    case Verb::kShow:
        printShow();
        return;
    default:
        break;
    }

    // Starts out as a notification, which suits the two events; the other verbs overwrite iOps
    // below before the request is run.
    host::Request request(SL_OP_NOTIFY);
    switch (action.verb) {
    case Verb::kOps:
        request.data()->iOps = static_cast<int32_t>(action.number);
        break;
    case Verb::kUsbEvent:
        request.notify(SL_NOTIFY_USB_ADD_REMOVE, {{"Product", "USB device"}});
        break;
    case Verb::kStorageEvent:
        request.notify(SL_NOTIFY_USB_MOUNT_UNMOUNT, {});
        break;
    case Verb::kDisable:
    case Verb::kEnable:
        // disable and enable are the same request on the same object and differ only in the value
        // written to Enable.
        request.data()->iOps = SL_OP_MODIFY;
        request.object(mountedInstance(action.number), 83,
                       {{"Enable", action.verb == Verb::kDisable ? "false" : "true", 84}});
        break;
    default:
        break;
    }

    const host::Outcome outcome = request.run(lib);
    std::fflush(stdout);
    std::printf("%s: returned %" PRId32 " result %" PRId32 "; %s\n", action.label.c_str(), outcome.returned,
                outcome.result, host::summary(outcome.entries).c_str());
    for (const std::string &refused : outcome.refused) {
        std::printf("  refused: %s\n", refused.c_str());
    }
    if (trace != nullptr) {
        std::fprintf(trace, "%s\n", outcome.trace.c_str());
        // Flushing after each line brings a write error, such as a full disk, to light at the
        // request it belongs to, and keeps the lines already written if a later request crashes
        // the process.
        if (std::fflush(trace) != 0) {
            throw Failure{1, std::string("cannot write the trace: ") + std::strerror(errno)};
        }
    }
}

// The order of the steps matters: inputs, trace and library are opened first, then the sandbox is
// entered and filled, then the host is set up, and only then are requests served.
int run(int argc, char **argv)
{
    Options options = parseCommandLine(argc, argv);
    // Reached only after the whole line has parsed, so an unknown word next to --help is still
    // reported as an error.
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.actions.empty()) {
        options.actions = demoActions();
    }

    // Everything from the machine is read or opened before the sandbox
    // covers /tmp and the other fixed paths with its own mounts.
    const std::string usbDevices =
        readInput(options.usbDevicesFile, usbhosts_sample_usb_devices, usbhosts_sample_usb_devices_size);
    const std::string storageReport =
        readInput(options.storageReportFile, usbhosts_sample_storage_report, usbhosts_sample_storage_report_size);
    FILE *trace = nullptr;
    if (!options.traceFile.empty()) {
        trace = std::fopen(options.traceFile.c_str(), "a");
        if (trace == nullptr) {
            throw Failure{1, "cannot open the trace " + options.traceFile + ": " + std::strerror(errno)};
        }
    }
    // Closes the trace on every way out, including a thrown Failure. It is declared before lib and
    // therefore destroyed after it, so the file is still open while the library object is torn
    // down.
    struct TraceCloser {
        FILE *file;
        ~TraceCloser()
        {
            if (file != nullptr) {
                std::fclose(file);
            }
        }
    } closer{trace};

    host::Library lib;
    std::string error;
    // Loaded before entering the sandbox, because a --library path under /tmp or /opt could be
    // hidden by the mounts; only the default library's directory is bound back automatically.
    if (!lib.open(options.library.empty() ? host::defaultLibraryPath() : options.library, &error)) {
        throw Failure{1, error};
    }

    if (!options.live) {
        std::string why;
        // Must come before the two put calls below, which refuse to write while the process is
        // outside the sandbox.
        if (!host::sandbox::enter(&why)) {
            throw Failure{1, why + " (--live runs without a sandbox)"};
        }
        if (!host::sandbox::putUsbDevices(usbDevices)) {
            throw Failure{1, std::string("cannot write ") + host::sandbox::kUsbDevicesPath};
        }
        // No follow-up reports are passed, so this one stays current whatever the library unmounts
        // during the run.
        if (!host::sandbox::putStorageReport(storageReport)) {
            throw Failure{1, std::string("cannot install ") + host::sandbox::kScriptPath};
        }
    }

    host::Host &h = host::theHost();
    // With neither option the setting is left as the host has it. With just one, the other takes
    // its default: 5 for the level, 1 for the sinks.
    if (options.logLevel >= 0 || options.logSinks >= 0) {
        const long level = options.logLevel >= 0 ? options.logLevel : 5;
        const long sinks = options.logSinks >= 0 ? options.logSinks : 1;
        // The level fills the tens and up, the sinks the units: level 5 with sinks 3 gives 53. The
        // largest, 655359, fits easily in 32 bits.
        h.logSettings = static_cast<uint32_t>(level * 10 + sinks);
    }
    h.echoSyslog = true;
    h.forwardSyslog = options.live;
    // The single objects the daemon's data model always holds.
    for (const char *path : {"Device.USB.", "Device.USB.USBHosts.", "Device.USB.X_QUERNA_COM_MountedDevice."}) {
        h.db.put(path);
    }

    for (const Action &action : options.actions) {
        serve(action, lib, trace);
        // Puts each action's output out before the next one starts, so it is not lost in the
        // buffer if the library crashes there.
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

// Failure is not derived from std::exception, so it needs its own handler. By the time either
// handler runs, run() has been unwound and the trace closed.
int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure &failure) {
        // Pushes out the results printed so far, so that they come before the error message when
        // both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
        return failure.code;
    } catch (const std::exception &exception) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgram, exception.what());
        return 1;
    }
}
