// Parsing the simulator's command line.
#include "options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "usbhosts/usbhosts.h"

namespace sim {

const char kUsage[] =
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
    "  show [PREFIX]   the database, as Path.Param = \"value\" lines; with a\n"
    "                  prefix (\"Device....\") only the objects under it\n"
    "  summary         one line per Host (vendor:product in hexadecimal, rate,\n"
    "                  type, name, serial) and per MountedDevice (mount path,\n"
    "                  file system, used/total, use, serial)\n"
    "  diff            what the last request changed: instances removed, added,\n"
    "                  and the values changed of those it kept (a Host by its\n"
    "                  serial number, else vendor:product and port; a\n"
    "                  partition by its disk's serial number and mount path)\n"
    "  With no action: init usb-event storage-event show disable 1 show\n"
    "\n"
    "Each request is followed by the command lines the library ran\n"
    "(\"  spawn: ...\") and what the host refused of its response\n"
    "(\"  refused: ...\").\n"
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
    "  --storage-report FILE  report of the stand-in status script (default:\n"
    "                         built-in)\n"
    "                         Both may be given again between actions: each\n"
    "                         applies to the actions after it, the first one also\n"
    "                         to those before it.  FILE - is standard input.\n"
    "  --format text|json     output as text (default) or one JSON object per\n"
    "                         action and line\n"
    "  --trace FILE           append every request as one JSON line\n"
    "  --strict               exit status 3 after a warning, a request answering\n"
    "                         a non-zero code, or a response the host refused\n"
    "  --live                 no sandbox: this machine's real paths and commands\n"
    "                         (no --usb-devices or --storage-report with it)\n"
    "  --version              the simulator's version\n"
    "  --help                 this text\n"
    "\n"
    "exit status: 0; 1 the run failed (a file, the library, the sandbox); 2 the\n"
    "command line is wrong; 3 --strict and something it counts happened.\n";

namespace {

bool parseLong(const std::string &text, int base, long low, long high, long *value)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, base);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// A data-model path as show takes it: "Device" or "Device.<anything>".
bool isPathPrefix(const std::string &word)
{
    return word == "Device" || word.rfind("Device.", 0) == 0;
}

}  // namespace

bool isAction(Verb verb) { return verb != Verb::kUsbDevices && verb != Verb::kStorageReport; }

std::vector<Step> demoActions()
{
    return {{Verb::kOps, SL_OP_INIT, "init", ""},          {Verb::kUsbEvent, 0, "usb-event", ""},
            {Verb::kStorageEvent, 0, "storage-event", ""}, {Verb::kShow, 0, "show", ""},
            {Verb::kDisable, 1, "disable 1", ""},          {Verb::kShow, 0, "show", ""}};
}

Options parseCommandLine(int argc, char **argv)
{
    Options options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool formatGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string inlineValue;
        bool hasInline = false;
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
            return args[++i];
        };
        auto instance = [&](Verb verb) {
            const std::string text = value("an instance number");
            long number = 0;
            if (!parseLong(text, 10, 1, INT32_MAX, &number)) {
                throw Failure{
                    2, arg + ": instance number must be a positive integer, not '" + text + "'"};
            }
            options.steps.push_back({verb, number, arg + " " + text, ""});
        };
        auto input = [&](Verb verb) {
            const std::string file = value("a file");
            if (file.empty()) {
                throw Failure{2, arg + " needs a file name, not an empty word"};
            }
            options.steps.push_back({verb, 0, arg, file});
        };

        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--library") {
            options.library = value("a path");
        } else if (arg == "--log-level") {
            const std::string text = value("a level");
            if (!parseLong(text, 10, 0, UINT16_MAX, &options.logLevel)) {
                throw Failure{2, "--log-level must be 0 to 65535, not '" + text + "'"};
            }
        } else if (arg == "--log-sinks") {
            const std::string text = value("a mask");
            if (!parseLong(text, 10, 0, 9, &options.logSinks)) {
                throw Failure{2, "--log-sinks must be 0 to 9, not '" + text + "'"};
            }
        } else if (arg == "--usb-devices") {
            input(Verb::kUsbDevices);
        } else if (arg == "--storage-report") {
            input(Verb::kStorageReport);
        } else if (arg == "--format") {
            const std::string text = value("text or json");
            if (text != "text" && text != "json") {
                throw Failure{2, "--format must be text or json, not '" + text + "'"};
            }
            const Format format = text == "json" ? Format::kJson : Format::kText;
            if (formatGiven && format != options.format) {
                throw Failure{2, "--format given twice with different values"};
            }
            options.format = format;
            formatGiven = true;
        } else if (arg == "--trace") {
            options.traceFile = value("a file");
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--live") {
            options.live = true;
        } else if (hasInline || arg.rfind("-", 0) == 0) {
            throw Failure{2, "unknown option '" + args[i] + "' (try --help)"};
        } else if (arg == "info") {
            options.steps.push_back({Verb::kInfo, 0, arg, ""});
        } else if (arg == "init" || arg == "uninit" || arg == "get") {
            const long ops = arg == "init"     ? SL_OP_INIT
                             : arg == "uninit" ? SL_OP_UNINIT
                                               : SL_OP_GET;
            options.steps.push_back({Verb::kOps, ops, arg, ""});
        } else if (arg == "ops") {
            const std::string text = value("operation bits");
            long ops = 0;
            if (!parseLong(text, 0, INT32_MIN, INT32_MAX, &ops)) {
                throw Failure{2,
                              "ops: operation bits must be a 32-bit integer, not '" + text + "'"};
            }
            options.steps.push_back({Verb::kOps, ops, "ops " + text, ""});
        } else if (arg == "usb-event") {
            options.steps.push_back({Verb::kUsbEvent, 0, arg, ""});
        } else if (arg == "storage-event") {
            options.steps.push_back({Verb::kStorageEvent, 0, arg, ""});
        } else if (arg == "disable") {
            instance(Verb::kDisable);
        } else if (arg == "enable") {
            instance(Verb::kEnable);
        } else if (arg == "show") {
            Step step{Verb::kShow, 0, arg, ""};
            if (i + 1 < args.size() && isPathPrefix(args[i + 1])) {
                step.argument = args[++i];
                step.label += " " + step.argument;
            }
            options.steps.push_back(step);
        } else if (arg == "summary") {
            options.steps.push_back({Verb::kSummary, 0, arg, ""});
        } else if (arg == "diff") {
            options.steps.push_back({Verb::kDiff, 0, arg, ""});
        } else {
            throw Failure{2, "unknown action '" + arg + "' (try --help)"};
        }
    }

    bool inputGiven = false;
    bool actionGiven = false;
    long fromStdin = 0;
    for (const Step &step : options.steps) {
        inputGiven = inputGiven || !isAction(step.verb);
        actionGiven = actionGiven || isAction(step.verb);
        fromStdin += !isAction(step.verb) && step.argument == "-" ? 1 : 0;
    }
    if (options.live && inputGiven) {
        throw Failure{
            2, "--live serves this machine's own listing and status script: no --usb-devices or "
               "--storage-report with it"};
    }
    if (fromStdin > 1) {
        throw Failure{2, "standard input (-) can be read for one input only"};
    }
    if (!actionGiven) {
        for (Step &step : demoActions()) {
            options.steps.push_back(std::move(step));
        }
    }
    return options;
}

}  // namespace sim
