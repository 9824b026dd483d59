// usbhosts-sim: loads libusbhosts.so as the configuration daemon does and
// serves the requests named on its command line, one after the other.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "format.h"
#include "host.h"
#include "inputs.h"
#include "options.h"
#include "paste.h"
#include "session.h"

#ifndef USBHOSTS_VERSION
#error "USBHOSTS_VERSION must give the project's version"
#endif

extern "C" {
// Built-in sample data, embedded at build time from host/sample/.
extern const unsigned char usbhosts_sample_usb_devices[];
extern const size_t usbhosts_sample_usb_devices_size;
extern const unsigned char usbhosts_sample_storage_report[];
extern const size_t usbhosts_sample_storage_report_size;
}

namespace {

using sim::Failure;
using sim::Step;
using sim::Verb;

constexpr char kProgram[] = "usbhosts-sim";
constexpr int kStrictExit = 3;

// An input step with the text it puts in place.
struct Input {
    const Step *step;
    size_t position;  // of the step on the command line
    std::string text;
};

struct Inputs {
    std::vector<Input> all;
    // The first listing and report given are in place from the start: a
    // file given once applies to every action, wherever it stands.
    const Input *firstListing = nullptr;
    const Input *firstReport = nullptr;
    std::vector<sim::Warning> warnings;
    bool isFirst(const Input &input) const
    {
        return &input == firstListing || &input == firstReport;
    }
};

// A warning about what the checks would take off, said of bytes served as
// given: "...: taken off" becomes "...: served as given".
std::string asGivenWarning(const std::string &warning)
{
    for (const char *repair :
         {": taken off", ": left out", ": read with \\n, as the gateway writes them"}) {
        const size_t at = warning.rfind(repair);
        if (at != std::string::npos && at + std::strlen(repair) == warning.size()) {
            return warning.substr(0, at) + ": served as given (--as-given)";
        }
    }
    return warning;
}

// Reads every input given, and says which do not look like what they claim
// or apply to nothing.  AS_GIVEN serves each input's bytes unchanged, as a
// file copied off a gateway is what the library reads there.
Inputs readInputs(const std::vector<Step> &steps, bool asGiven)
{
    Inputs inputs;
    size_t lastAction = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        if (sim::isAction(step.verb)) {
            lastAction = i;
            continue;
        }
        const bool listing = step.verb == Verb::kUsbDevices;
        const std::string given =
            sim::readInput(step.argument, listing ? sim::kListingMaxSize : sim::kReportMaxSize);
        // What is served is the checked paste: the kernel's or the script's
        // text, with what a paste tool added taken off (unless AS_GIVEN).
        sim::Paste paste = listing ? sim::checkedListing(given) : sim::checkedReport(given);
        Input input{&step, i, asGiven ? given : std::move(paste.served)};
        const std::string name = step.argument == "-" ? "standard input" : step.argument;
        for (const std::string &warning : paste.warnings) {
            inputs.warnings.push_back(
                {step.label + " " + name, asGiven ? asGivenWarning(warning) : warning});
        }
        inputs.all.push_back(std::move(input));
    }
    for (const Input &input : inputs.all) {
        const Input *&first =
            input.step->verb == Verb::kUsbDevices ? inputs.firstListing : inputs.firstReport;
        first = first != nullptr ? first : &input;
    }
    for (const Input &input : inputs.all) {
        if (input.position > lastAction && !inputs.isFirst(input)) {
            inputs.warnings.push_back({input.step->label + " " + input.step->argument,
                                       "comes after the last action: not used"});
        }
    }
    return inputs;
}

// Puts a listing or a report at its fixed path in the sandbox.
void put(Verb input, const std::string &text)
{
    if (input == Verb::kUsbDevices) {
        if (!host::sandbox::putUsbDevices(text)) {
            throw Failure{1, std::string("cannot write ") + host::sandbox::kUsbDevicesPath};
        }
    } else if (!host::sandbox::putStorageReport(text)) {
        throw Failure{1, std::string("cannot install ") + host::sandbox::kScriptPath};
    }
}

std::string sample(const unsigned char *bytes, size_t size)
{
    return std::string(reinterpret_cast<const char *>(bytes), size);
}

int run(int argc, char **argv)
{
    const sim::Options options = sim::parseCommandLine(argc, argv);
    if (options.help && options.helpTopic == "report") {
        std::fputs(sim::kReportHelp, stdout);
        std::fputs(
            sample(usbhosts_sample_storage_report, usbhosts_sample_storage_report_size).c_str(),
            stdout);
        return 0;
    }
    if (options.help) {
        std::fputs(sim::kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", kProgram, USBHOSTS_VERSION);
        return 0;
    }

    // Everything from the machine is read or opened before the sandbox
    // covers /tmp and the other fixed paths with its own mounts.
    const Inputs inputs = readInputs(options.steps, options.asGiven);
    FILE *trace = nullptr;
    if (!options.traceFile.empty()) {
        trace = std::fopen(options.traceFile.c_str(), "a");
        if (trace == nullptr) {
            throw Failure{
                1, "cannot open the trace " + options.traceFile + ": " + std::strerror(errno)};
        }
    }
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
    if (!lib.open(options.library.empty() ? host::defaultLibraryPath() : options.library, &error)) {
        throw Failure{1, error};
    }

    if (!options.live) {
        std::string why;
        if (!host::sandbox::enter(&why)) {
            throw Failure{1, why + " (--live runs without a sandbox)"};
        }
        put(Verb::kUsbDevices,
            inputs.firstListing != nullptr
                ? inputs.firstListing->text
                : sample(usbhosts_sample_usb_devices, usbhosts_sample_usb_devices_size));
        put(Verb::kStorageReport,
            inputs.firstReport != nullptr
                ? inputs.firstReport->text
                : sample(usbhosts_sample_storage_report, usbhosts_sample_storage_report_size));
    }

    host::Host &h = host::theHost();
    if (options.logLevel >= 0 || options.logSinks >= 0) {
        const long level = options.logLevel >= 0 ? options.logLevel : 5;
        const long sinks = options.logSinks >= 0 ? options.logSinks : 1;
        h.logSettings = static_cast<uint32_t>(level * 10 + sinks);
    }
    h.echoSyslog = true;
    h.forwardSyslog = options.live;
    // The single objects the daemon's data model always holds.
    for (const char *path :
         {"Device.USB.", "Device.USB.USBHosts.", "Device.USB.X_QUERNA_COM_MountedDevice."}) {
        h.db.put(path);
    }

    sim::Session session(lib, options.format, trace, options.all, sim::outputWidth());
    for (const sim::Warning &warning : inputs.warnings) {
        session.warn(warning);
    }
    size_t nextInput = 0;
    for (const Step &step : options.steps) {
        if (sim::isAction(step.verb)) {
            session.serve(step);
            continue;
        }
        const Input &input = inputs.all[nextInput++];
        if (!inputs.isFirst(input)) {
            put(step.verb, input.text);
        }
    }
    if (options.strict && (session.warnings() != 0 || session.failedRequests() != 0)) {
        std::fflush(stdout);
        std::fprintf(
            stderr,
            "%s: --strict: %ld warnings, %ld requests answered non-zero or refused in part\n",
            kProgram, session.warnings(), session.failedRequests());
        return kStrictExit;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure &failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
        return failure.code;
    } catch (const std::exception &exception) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgram, exception.what());
        return 1;
    }
}
