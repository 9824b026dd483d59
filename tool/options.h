// The simulator's command line: global options, and the steps (actions and
// input files) in the order they were given.
#ifndef USBHOSTS_TOOL_OPTIONS_H
#define USBHOSTS_TOOL_OPTIONS_H

#include <string>
#include <vector>

namespace sim {

// Ends the run: the message goes to standard error, the code is the exit
// status (1 the run failed, 2 the command line is wrong).
struct Failure {
    int code;
    std::string message;
};

enum class Format { kText, kJson };

enum class Verb {
    kInfo,
    kOps,
    kUsbEvent,
    kStorageEvent,
    kDisable,
    kEnable,
    kShow,
    kSummary,
    kTree,
    kInterfaces,
    kDiff,
    // Not actions: the input that the actions after them see.
    kUsbDevices,
    kStorageReport,
};

struct Step {
    Verb verb;
    long number = 0;       // operation bits, or the instance number
    std::string label;     // as the user wrote it, for the result line
    std::string argument;  // show: the path prefix; an input: its file ("-" standard input)
};

struct Options {
    std::string library;
    long logLevel = -1;
    long logSinks = -1;
    std::string traceFile;
    Format format = Format::kText;
    bool live = false;
    bool strict = false;
    bool asGiven = false;  // inputs served byte for byte, nothing taken off
    bool help = false;
    std::string helpTopic;  // --help TOPIC: "report"; empty for the usage
    bool all = false;       // diff lists the instances it kept unchanged too
    bool version = false;
    std::vector<Step> steps;
};

// Throws Failure (code 2) for a command line that cannot be served.
Options parseCommandLine(int argc, char **argv);

// With no action: init usb-event storage-event show disable 1 show.
std::vector<Step> demoActions();
bool isAction(Verb verb);

extern const char kUsage[];
// The storage report's grammar, with an example (--help report).
extern const char kReportHelp[];

}  // namespace sim

#endif
