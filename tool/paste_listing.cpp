// The USB device listing's own shape, line by line: every line a tag line
// ("T:", "D:", ... as the kernel writes them), blocks separated by one empty
// line, each beginning with its T: line and holding its D: and P: lines, one
// root hub per bus, each device number once on its bus, each device's hub
// in the listing.  What breaks it is named with its line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "paste.h"

namespace sim {

namespace {

using Warnings = std::vector<std::string>;

bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// "T:  ", "C:* ", "I:  ": a tag letter the kernel writes, a colon, then a
// blank or the active mark.
bool isTagLine(const std::string &line)
{
    // (strchr finds a NUL too, as the end of its text.)
    return line.size() >= 3 && line[0] != '\0' && std::strchr("TBDPSCIAE", line[0]) != nullptr &&
           line[1] == ':' && (line[2] == ' ' || line[2] == '*');
}

// A kernel log line: "[   12.345678] usb 1-1: ...".
bool isKernelLog(const std::string &line)
{
    size_t at = 0;
    if (at >= line.size() || line[at] != '[') {
        return false;
    }
    ++at;
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    const size_t digits = at;
    while (at < line.size() &&
           (std::isdigit(static_cast<unsigned char>(line[at])) != 0 || line[at] == '.')) {
        ++at;
    }
    return at > digits && at < line.size() && line[at] == ']';
}

// A shell prompt or the command that printed the listing: its first word
// ends in the prompt's "#" or "$" ("root@gateway:~#", "$"), or it names the
// file.
bool isShell(const std::string &line)
{
    if (line.find("usb/devices") != std::string::npos) {
        return true;
    }
    const size_t end = line.find(' ');
    const std::string first = line.substr(0, end);
    return !first.empty() && (first.back() == '#' || first.back() == '$');
}

// What the terminal added around the file, which the gateway's own file
// never holds: left out of what is served.
const char *addedByTerminal(const std::string &line)
{
    if (isKernelLog(line)) {
        return "a kernel log line (dmesg), not the listing's: left out";
    }
    if (isShell(line)) {
        return "a shell prompt or command, not the listing's: left out";
    }
    return nullptr;
}

// A line the kernel would not write, and what it likely is.
std::string whatIs(const std::string &line, const std::string &before)
{
    if (isTagLine(before) && before.size() >= 60) {
        return "not a tag line: the end of the line before it, wrapped (that line is " +
               std::to_string(before.size()) + " characters long)";
    }
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        return "not a tag line (indented, unlike the lines around it)";
    }
    return "not a tag line";
}

std::optional<long> numberAfter(const std::string &line, const char *key)
{
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const char *start = line.c_str() + at + std::strlen(key);
    while (*start == ' ') {
        ++start;
    }
    char *end = nullptr;
    const long value = std::strtol(start, &end, 10);
    if (end == start) {
        return std::nullopt;
    }
    return value;
}

std::string lineRef(size_t number) { return "line " + std::to_string(number) + ": "; }

std::string two(long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%02ld", value);
    return text;
}

struct Block {
    size_t first = 0;           // line numbers, from 1
    bool foreignFirst = false;  // the first line is no tag line, and named as such
    size_t topology = 0;
    std::optional<long> bus;
    std::optional<long> level;
    std::optional<long> parent;
    std::optional<long> device;
    bool descriptor = false;
    bool ids = false;
    // The active configuration's interface count, and the interface
    // numbers listed below it.
    std::optional<long> interfaces;
    std::vector<long> listed;
    bool inActive = false;
};

std::string named(const Block &block)
{
    if (!block.bus || !block.device) {
        return "the block at line " + std::to_string(block.first);
    }
    return "bus " + two(*block.bus) + " device " + std::to_string(*block.device);
}

void checkBlock(const Block &block, Warnings &warnings)
{
    if (block.topology == 0) {
        warnings.push_back(lineRef(block.first) +
                           "a block without a T: line: the library publishes a Host of it "
                           "with nothing known");
        return;
    }
    if (block.topology != block.first && !block.foreignFirst) {
        warnings.push_back(lineRef(block.first) + "the block of " + named(block) +
                           " does not begin with its T: line");
    }
    const char *missing = !block.descriptor ? "D:" : !block.ids ? "P:" : nullptr;
    if (missing != nullptr) {
        warnings.push_back(lineRef(block.first) + "the block of " + named(block) + " has no " +
                           missing + " line: cut short?");
        return;
    }
    long distinct = 0;
    for (size_t i = 0; i < block.listed.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j) {
            seen = seen || block.listed[j] == block.listed[i];
        }
        distinct += seen ? 0 : 1;
    }
    if (block.interfaces && distinct < *block.interfaces) {
        warnings.push_back(lineRef(block.first) + "the block of " + named(block) + " lists " +
                           std::to_string(distinct) + " of the " +
                           std::to_string(*block.interfaces) +
                           " interfaces of its active configuration: cut short?");
    }
}

// Across blocks: one root per bus, a device number once per bus, every
// device's hub present.
void checkBus(const std::vector<Block> &blocks, Warnings &warnings)
{
    std::map<long, size_t> roots;
    std::map<std::pair<long, long>, size_t> devices;
    for (const Block &block : blocks) {
        if (!block.bus || !block.device) {
            continue;
        }
        const bool root = block.level && *block.level == 0;
        if (root) {
            const auto [at, fresh] = roots.emplace(*block.bus, block.topology);
            if (!fresh) {
                warnings.push_back(lineRef(block.topology) + "a second root hub of bus " +
                                   two(*block.bus) + " (the first at line " +
                                   std::to_string(at->second) + "): two listings pasted together?");
            }
        }
        const auto [at, fresh] =
            devices.emplace(std::make_pair(*block.bus, *block.device), block.topology);
        if (!fresh && !root) {
            warnings.push_back(lineRef(block.topology) + named(block) + " again (first at line " +
                               std::to_string(at->second) + "): two listings pasted together?");
        }
    }
    for (const Block &block : blocks) {
        if (!block.bus || !block.level || *block.level == 0 || !block.parent) {
            continue;
        }
        if (devices.count(std::make_pair(*block.bus, *block.parent)) == 0) {
            warnings.push_back(lineRef(block.topology) + "the hub of " + named(block) +
                               ", device " + std::to_string(*block.parent) +
                               ", is not in the listing: cut short?");
        }
    }
}

}  // namespace

Paste checkedListing(const std::string &text)
{
    Paste paste = unwrapped(text);
    Warnings &warnings = paste.warnings;
    const std::string &served = paste.served;
    const size_t nul = served.find('\0');
    const std::vector<std::string> lines = linesOf(served.substr(0, nul));
    if (nul != std::string::npos) {
        warnings.push_back(lineRef(lines.empty() ? 1 : lines.size()) +
                           "a NUL byte: the library reads nothing after it");
    }
    bool blank = true;
    for (const std::string &line : lines) {
        blank = blank && line.find_first_not_of(" \t") == std::string::npos;
    }
    if (blank) {
        warnings.push_back("empty: the library publishes no Host from it");
        return paste;
    }
    // A text without a single T: line is something else altogether, and its
    // lines are not worth naming one by one.
    bool topology = false;
    for (const std::string &line : lines) {
        topology = topology || startsWith(line, "T:");
    }
    if (!topology) {
        warnings.push_back("no \"T:\" line: not a USB device listing");
        return paste;
    }
    std::vector<bool> left(lines.size(), false);
    bool anyLeft = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const char *why = isTagLine(lines[i]) ? nullptr : addedByTerminal(lines[i])) {
            warnings.push_back(lineRef(i + 1) + why);
            left[i] = true;
            anyLeft = true;
        }
    }
    long configurations = 0;
    long active = 0;
    Tally faults;
    bool squeezedPaste = false;
    for (const std::string &line : lines) {
        squeezedPaste = squeezedPaste || squeezedTag(line);
    }
    bool olderSpeed = false;
    size_t firstInterface = 0;
    bool activeInterface = false;
    std::vector<Block> blocks;
    bool open = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const size_t number = i + 1;
        if (left[i]) {
            continue;
        }
        if (line.empty()) {
            open = false;
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            warnings.push_back(lineRef(number) +
                               "blanks only: the library ends a block at an empty line, "
                               "not here");
            continue;
        }
        if (!open) {
            blocks.emplace_back();
            blocks.back().first = number;
            open = true;
        }
        Block &block = blocks.back();
        if (!isTagLine(line) && !isKernelTag(line)) {
            block.foreignFirst = block.foreignFirst || number == block.first;
            warnings.push_back(lineRef(number) + whatIs(line, i > 0 ? lines[i - 1] : ""));
            continue;
        }
        const std::string bytes = bytesFault(line);
        const std::string layout = bytes.empty() ? formatFault(line, squeezedPaste, &olderSpeed) : "";
        if (!bytes.empty() || !layout.empty()) {
            faults.add(bytes.empty() ? layout : bytes, number);
        }
        if (startsWith(line, "I:")) {
            firstInterface = firstInterface == 0 ? number : firstInterface;
            activeInterface = activeInterface || startsWith(line, "I:*");
        }
        if (startsWith(line, "T:") && block.topology == 0) {
            block.topology = number;
            block.bus = numberAfter(line, "Bus=");
            block.level = numberAfter(line, "Lev=");
            block.parent = numberAfter(line, "Prnt=");
            block.device = numberAfter(line, "Dev#=");
        } else if (startsWith(line, "T:")) {
            warnings.push_back(lineRef(number) + "a second T: line in the block of " +
                               named(block) + ": an empty line lost between two devices?");
        }
        block.descriptor = block.descriptor || startsWith(line, "D:");
        block.ids = block.ids || startsWith(line, "P:");
        if (startsWith(line, "C:")) {
            ++configurations;
            block.inActive = startsWith(line, "C:*");
            if (block.inActive) {
                ++active;
                block.interfaces = numberAfter(line, "#Ifs=");
            }
        }
        if (startsWith(line, "I:") && block.inActive) {
            if (const std::optional<long> interface = numberAfter(line, "If#=")) {
                block.listed.push_back(*interface);
            }
        }
    }
    if (configurations != 0 && active == 0) {
        // The kernel marks the active configuration of every configured
        // device, root hubs included; the usb-devices script marks none.
        warnings.push_back(
            "no configuration marked active (\"C:*\"): the usb-devices script's output rather "
            "than /sys/kernel/debug/usb/devices?");
    }
    faults.into(warnings);
    if (active != 0 && firstInterface != 0 && !activeInterface) {
        // An older kernel (2.6) marks the active configuration but none of
        // the alternate settings.
        warnings.push_back(lineRef(firstInterface) +
                           "no interface marked active (\"I:*\"), as older kernels (2.6) write "
                           "it" + std::string(olderSpeed ? " (the speed three wide too)" : "") +
                           ": readable, but the tool cannot tell the active alternate setting "
                           "from the others");
    }
    for (const Block &block : blocks) {
        checkBlock(block, warnings);
    }
    checkBus(blocks, warnings);
    if (anyLeft) {
        std::string kept;
        for (size_t i = 0; i < lines.size(); ++i) {
            kept += left[i] ? "" : lines[i] + "\n";
        }
        // The last line keeps its want of a line end; what follows a NUL,
        // which the library never reads, stays as it was.
        const size_t end = std::min(nul, served.size());
        if (end > 0 && served[end - 1] != '\n' && !left.back() && !kept.empty()) {
            kept.pop_back();
        }
        paste.served = kept + served.substr(end);
    }
    return paste;
}

}  // namespace sim
