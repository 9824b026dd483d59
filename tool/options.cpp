// Parsing the simulator's command line.
#include "options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "usbhosts/usbhosts.h"

namespace sim {

// Turns the words of a command line into one Options. Settings go into its fields, while actions
// and input files are appended to a single list of steps, so their order relative to each other is
// kept. The words are read once from left to right, and an option or action that takes an operand
// moves the shared index past it. Rules that span several words are checked after that pass, and
// the default actions are added last. Each Failure thrown here has code 2, so a caller gets a
// complete Options or none; parsing opens no file and runs no action.
const char kUsage[] =
    "usage: usbhosts-sim [options] [action...]\n"
    "\n"
    "Runs libusbhosts.so as the gateway's configuration daemon does, on built-in\n"
    "sample data or on a customer's USB listing and storage report, and shows\n"
    "what the library published.  The actions run in the order given.\n"
    "\n"
    "What the daemon asks of the library:\n"
    "  usb-event       refresh the Host table as after a USB plug or unplug\n"
    "  storage-event   refresh the MountedDevice table as after a mount or unmount\n"
    "  disable N       switch MountedDevice N off (Enable = false): unmounts its disk\n"
    "  enable N        switch MountedDevice N on (Enable = true): changes nothing\n"
    "  init | uninit | get\n"
    "                  the daemon's start, stop and read requests (answer 0)\n"
    "  ops N           a request with the operation bits N (1 get, 2 modify,\n"
    "                  4 init, 8 uninit, 16 notify; none of them: not supported)\n"
    "  info            what the library registers: its name, paths and events\n"
    "\n"
    "What the tables hold:\n"
    "  summary         one line per USB device (Host) and per mounted partition\n"
    "                  (MountedDevice); Bus, Dev, Port and Speed are the kernel's\n"
    "  tree            the bus hub by hub, as the listing gives it: port, device\n"
    "                  number, class, drivers, speed, and the Host each became;\n"
    "                  ports counted from 1, as lsusb -t counts them\n"
    "  interfaces      the same tree with a line per interface (If N, its class\n"
    "                  and driver, (none) when none is bound)\n"
    "  show [PATH]     every published value, or those under PATH\n"
    "                  (show Device.USB.USBHosts.Host.3)\n"
    "  diff            what the last request changed (with --all, also the\n"
    "                  devices it kept as they were)\n"
    "  With no action: init usb-event storage-event show disable 1 show\n"
    "\n"
    "After each request come the commands the library ran (\"  spawn: ...\")\n"
    "and what the daemon refused of its answer (\"  refused: ...\").\n"
    "\n"
    "Inputs (each may be given again between actions: it applies to the actions\n"
    "after it, the first one also to those before it; FILE - is standard input):\n"
    "  --usb-devices FILE     a copy of the gateway's /sys/kernel/debug/usb/devices\n"
    "                         (default: a built-in sample bus)\n"
    "  --storage-report FILE  a copy of the storage script's report\n"
    "                         /tmp/usb_info.txt (default: a built-in sample;\n"
    "                         its format: --help report)\n"
    "\n"
    "Options:\n"
    "  --format text|json     text (default), or one JSON object per action and\n"
    "                         line, warnings as {\"warning\": ...} lines\n"
    "  --all                  diff also lists what did not change\n"
    "  --strict               exit status 3 after a warning, a request answering\n"
    "                         non-zero, or an answer the daemon refused in part\n"
    "  --trace FILE           append every request and its answer as a JSON line\n"
    "  --log-level N          the library's log level (7 shows everything; default\n"
    "                         5 when --log-sinks is given)\n"
    "  --log-sinks MASK       where the library logs: 1 system logger, 2 console,\n"
    "                         3 both (default 1 when --log-level is given)\n"
    "  --library PATH         the libusbhosts.so to load (default:\n"
    "                         $USBHOSTS_LIBRARY, else the build tree's)\n"
    "  --as-given             serve each input's bytes exactly as given (a file\n"
    "                         copied off a gateway): nothing taken off\n"
    "  --live                 no sandbox: this machine's own listing and status\n"
    "                         script (no --usb-devices or --storage-report with it)\n"
    "  --version              the tool's version\n"
    "  --help [report]        this text, or the storage report's format\n"
    "\n"
    "Each input is checked first: a line or block the kernel's listing or the\n"
    "script's report would not hold is a warning naming its line; a byte order\n"
    "mark, \\r\\n line ends and a prefix on every line (\"> \") are taken off, with a\n"
    "warning (with --as-given, served still).  An input that is no regular file,\n"
    "or larger than the library reads, is refused.\n"
    "\n"
    "Text output fits COLUMNS, else the terminal, else 100 columns.\n"
    "\n"
    "Exit status: 0; 1 the run failed (a file, the library, the sandbox); 2 the\n"
    "command line is wrong; 3 --strict and something it counts happened.\n"
    "More: docs/field-tool.md in the source tree.\n";

// The string ends at the heading of its example and does not hold the report itself. Like kUsage,
// it is a const at namespace scope, which would be private to its source file without the extern
// declaration in options.h.
const char kReportHelp[] =
    "The storage report is what the gateway's storage status script leaves in\n"
    "/tmp/usb_info.txt when the library runs it with \"status\"; --storage-report\n"
    "FILE puts FILE there.  The library reads it as words separated by blanks\n"
    "or line ends (only a disk's name runs to the end of its line), in this\n"
    "order:\n"
    "\n"
    "  LABEL COUNT                         the number of disks\n"
    "  then for each disk:\n"
    "    LABEL SERIAL NAME                 its serial number (one word), then its\n"
    "                                      name: the rest of the line, or up to \"=\"\n"
    "    LABEL COUNT                       the number of its mounted partitions\n"
    "    then for each partition:\n"
    "      LABEL PATH FS TOTAL USED FREE USE\n"
    "                                      its mount path, file system, sizes as\n"
    "                                      text (\"7.4G\") and share used (\"15%\")\n"
    "\n"
    "LABEL is any one word, and is not read.  Every partition becomes one\n"
    "MountedDevice instance carrying its disk's SERIAL, which disable N hands to\n"
    "the script's umount; a disk's NAME is only logged.  USE is published\n"
    "without its \"%\", and left out unless it lies from 0 to 100.\n"
    "\n"
    "Widths: a LABEL, FS, TOTAL, USED, FREE and USE at most 20 characters, PATH\n"
    "100, SERIAL 64, NAME 100.  A longer word is read as two, and the records\n"
    "after it out of step, until one cannot be read: the library then stops and\n"
    "keeps the partitions read before it.\n"
    "\n"
    "Example, the built-in report (usbhosts-sim storage-event summary shows what\n"
    "it becomes):\n"
    "\n";

namespace {

// Reads the whole of text as one number from low to high, both included, and writes *value only on
// success. With base 0 strtol takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is
// 10. Leading blanks and a sign are accepted, as strtol accepts them.
bool parseLong(const std::string &text, int base, long low, long high, long *value)
{
    // Needed because strtol on an empty string returns 0 with end at the terminator, which would
    // pass the test below as a valid 0.
    if (text.empty()) {
        return false;
    }
    // strtol sets errno on overflow but never clears it, so an error left by an earlier call would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, base);
    // "12x" stops with end at the "x" and is refused. A number too large for long comes back as
    // LONG_MAX with errno set; where long has 32 bits, that value equals the upper bound
    // INT32_MAX, so only errno tells the overflow from a real 2147483647.
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// A data-model path as show takes it: "Device" or "Device.<anything>".
bool isPathPrefix(const std::string &word)
{
    // The dot matters: "Device.USB" is a path, "Devices" is not and is left to be parsed as a word
    // of its own.
    return word == "Device" || word.rfind("Device.", 0) == 0;
}

}  // namespace

// Defined by exclusion, so a Verb added later counts as an action until it is named here. The
// checks at the end of parseCommandLine depend on this: a new kind of input missing here would
// suppress the default actions.
bool isAction(Verb verb) { return verb != Verb::kUsbDevices && verb != Verb::kStorageReport; }

// The first show gives the tables as the two events filled them, the second gives them after
// disable 1. The same sequence is spelled out in kUsage and in options.h, so a change here has to
// be made there too.
std::vector<Step> demoActions()
{
    // The number field holds operation bits for kOps and the instance for kDisable; the other
    // verbs here leave it 0.
    return {{Verb::kOps, SL_OP_INIT, "init", ""},          {Verb::kUsbEvent, 0, "usb-event", ""},
            {Verb::kStorageEvent, 0, "storage-event", ""}, {Verb::kShow, 0, "show", ""},
            {Verb::kDisable, 1, "disable 1", ""},          {Verb::kShow, 0, "show", ""}};
}

// Asking for help or the version does not end parsing: later words are still checked, and a bad
// one still throws.
Options parseCommandLine(int argc, char **argv)
{
    Options options;
    // argv[0], the program's own name, is skipped, so args[0] is the first word the user typed.
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool formatGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string inlineValue;
        bool hasInline = false;
        // Splits "--format=json" into "--format" and "json". The cut is at the first "=", so
        // "--trace=a=b" names the file "a=b". Only words starting with "--" are split; an action
        // never has an inline value.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            inlineValue = arg.substr(arg.find('=') + 1);
            arg.resize(arg.find('='));
            hasInline = true;
        }
        // The word after an option or an action that takes one.
        auto value = [&](const char *what) -> std::string {
            // The inline value wins and leaves i alone, so the next word is parsed by itself.
            // "--format=" yields an empty string here, not a missing operand.
            if (hasInline) {
                return inlineValue;
            }
            if (i + 1 >= args.size()) {
                throw Failure{2, arg + " needs " + what};
            }
            // Moves the loop's own index, so the operand is not parsed again as an action. The
            // word is taken whatever it looks like, which is how "ops -1" and "--usb-devices -"
            // get through. Call this once per option, since a second call would take another word.
            return args[++i];
        };
        // Shared by disable and enable. The label keeps the number as typed while the step holds
        // its value: "disable 007" is labelled so but carries 7. Zero and negative numbers are
        // refused.
        auto instance = [&](Verb verb) {
            const std::string text = value("an instance number");
            long number = 0;
            if (!parseLong(text, 10, 1, INT32_MAX, &number)) {
                throw Failure{
                    2, arg + ": instance number must be a positive integer, not '" + text + "'"};
            }
            options.steps.push_back({verb, number, arg + " " + text, ""});
        };
        // An input becomes a step among the actions, not a field of Options, because it may be
        // given again and then applies to the actions after it.
        auto input = [&](Verb verb) {
            const std::string file = value("a file");
            if (file.empty()) {
                throw Failure{2, arg + " needs a file name, not an empty word"};
            }
            options.steps.push_back({verb, 0, arg, file});
        };

        if (arg == "--help" || arg == "-h") {
            options.help = true;
            // A topic is the next word when it names one, or --help=TOPIC.
            const std::string topic = hasInline             ? inlineValue
                                      : i + 1 < args.size() ? args[i + 1]
                                                            : "";
            // Any other word after a plain --help is not consumed and gets its normal turn:
            // "--help show" adds a show step, and "--help bogus" fails as an unknown action.
            if (topic == "report") {
                options.helpTopic = topic;
                // Skips the topic only when it was a word of its own; for "--help=report" a skip
                // would lose the word that follows.
                i += hasInline ? 0 : 1;
            } else if (hasInline) {
                throw Failure{2, "--help knows the topic report, not '" + topic + "'"};
            }
        } else if (arg == "--all") {
            options.all = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--library") {
            options.library = value("a path");
        } else if (arg == "--log-level") {
            const std::string text = value("a level");
            // The lower bound 0 keeps the default of -1 in Options out of reach, so a level given
            // as 0 can still be told from none given.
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
            // Repeating the same format is accepted, a contradiction is not. The path options,
            // --library and --trace, differ: their last value stands.
            if (formatGiven && format != options.format) {
                throw Failure{2, "--format given twice with different values"};
            }
            options.format = format;
            formatGiven = true;
        } else if (arg == "--trace") {
            options.traceFile = value("a file");
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--as-given") {
            options.asGiven = true;
        } else if (arg == "--live") {
            options.live = true;
        } else if (hasInline || arg.rfind("-", 0) == 0) {
            // Has to follow the known options and precede the actions, so that a mistyped option
            // is not reported as an action. The message uses args[i] because arg has lost its
            // inline part: "--colour=red" is shown whole.
            throw Failure{2, "unknown option '" + args[i] + "' (try --help)"};
        } else if (arg == "info") {
            options.steps.push_back({Verb::kInfo, 0, arg, ""});
        } else if (arg == "init" || arg == "uninit" || arg == "get") {
            // These three are ops with one fixed bit each; their steps differ from those of ops N
            // in number and label alone.
            const long ops = arg == "init"     ? SL_OP_INIT
                             : arg == "uninit" ? SL_OP_UNINIT
                                               : SL_OP_GET;
            options.steps.push_back({Verb::kOps, ops, arg, ""});
        } else if (arg == "ops") {
            const std::string text = value("operation bits");
            long ops = 0;
            // Base 0 lets the bits be written in hexadecimal, as in "ops 0x10" for 16. Negative
            // values are allowed, since the range is that of a signed 32-bit integer.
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
            // The path is optional, so the next word is looked at before it is taken. In "show
            // diff" the word diff stays for the next round and becomes its own step; "show
            // Device.USB" takes both words and is labelled with both.
            if (i + 1 < args.size() && isPathPrefix(args[i + 1])) {
                step.argument = args[++i];
                step.label += " " + step.argument;
            }
            options.steps.push_back(step);
        } else if (arg == "summary") {
            options.steps.push_back({Verb::kSummary, 0, arg, ""});
        } else if (arg == "tree") {
            options.steps.push_back({Verb::kTree, 0, arg, ""});
        } else if (arg == "interfaces") {
            options.steps.push_back({Verb::kInterfaces, 0, arg, ""});
        } else if (arg == "diff") {
            options.steps.push_back({Verb::kDiff, 0, arg, ""});
        } else {
            throw Failure{2, "unknown action '" + arg + "' (try --help)"};
        }
    }

    bool inputGiven = false;
    bool actionGiven = false;
    long fromStdin = 0;
    // These checks wait until all words are read because options may stand in any order: --live
    // conflicts with an input given before or after it.
    for (const Step &step : options.steps) {
        inputGiven = inputGiven || !isAction(step.verb);
        actionGiven = actionGiven || isAction(step.verb);
        // Counts both kinds of input together, and the same kind given twice, since standard input
        // can be read to its end only once.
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
        // Added after the steps already present, so a command line holding just "--usb-devices
        // FILE" runs the default actions on that file. The temporary vector lives until the loop
        // ends, which makes moving its elements out valid.
        for (Step &step : demoActions()) {
            options.steps.push_back(std::move(step));
        }
    }
    return options;
}

}  // namespace sim
