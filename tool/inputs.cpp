// Reading the user's inputs and the checks that catch a paste of the wrong
// thing: a README, a script's output instead of the kernel's file, a listing
// whose line ends a mail program has changed.
#include "inputs.h"

#include <cerrno>
#include <cstring>

#include "host.h"
#include "options.h"

namespace sim {

using host::linesOf;

namespace {

bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool isDigits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string> wordsOf(const std::string &line)
{
    std::vector<std::string> words;
    size_t at = line.find_first_not_of(" \t\r");
    while (at != std::string::npos) {
        const size_t end = line.find_first_of(" \t\r", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(" \t\r", end);
    }
    return words;
}

}  // namespace

std::string readInput(const std::string &file)
{
    bool ok = false;
    const std::string name = file == "-" ? "/dev/stdin" : file;
    std::string text = host::sandbox::readFile(name, &ok);
    if (!ok) {
        throw Failure{1, "cannot read " + (file == "-" ? std::string("standard input") : file) +
                             ": " + std::strerror(errno)};
    }
    return text;
}

std::vector<std::string> listingWarnings(const std::string &text)
{
    if (text.empty() || text == "\n") {
        return {"empty: the library publishes no Host from it"};
    }
    std::vector<std::string> warnings;
    if (text.find("\r\n") != std::string::npos) {
        // The library separates devices at an empty line, "\n\n"; with
        // "\r\n" line ends it finds none and takes the whole text as one device.
        warnings.push_back("has \\r\\n line ends: the library reads it as a single device");
    }
    bool topology = false;
    long configurations = 0;
    long active = 0;
    for (const std::string &line : linesOf(text)) {
        topology = topology || startsWith(line, "T:");
        configurations += startsWith(line, "C:") ? 1 : 0;
        active += startsWith(line, "C:*") ? 1 : 0;
    }
    if (!topology) {
        warnings.push_back("no \"T:\" line: not a USB device listing");
    } else if (configurations != 0 && active == 0) {
        // The kernel marks the active configuration of every configured
        // device, root hubs included; the usb-devices script marks none.
        warnings.push_back(
            "no configuration marked active (\"C:*\"): the usb-devices script's output rather "
            "than /sys/kernel/debug/usb/devices?");
    }
    return warnings;
}

std::vector<std::string> reportWarnings(const std::string &text)
{
    const std::vector<std::string> lines = linesOf(text);
    if (lines.empty() || (lines.size() == 1 && wordsOf(lines[0]).empty())) {
        return {"empty: the library publishes no MountedDevice from it"};
    }
    const std::vector<std::string> words = wordsOf(lines[0]);
    if (words.size() != 2 || !isDigits(words[1])) {
        return {"the first line is not a disk count (a label and a number, like \"disks 2\")"};
    }
    return {};
}

}  // namespace sim
