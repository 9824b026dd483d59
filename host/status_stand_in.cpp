#include "status_stand_in.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "internal.h"
#include "sandbox.h"

namespace host::status_stand_in {

namespace {

using sandbox::kBusyPath;
using sandbox::kReportPath;
using sandbox::kStatePath;
using sandbox::kUmountDir;

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// A line's words, split at runs of blanks and tabs (a carriage return is
// part of a word).
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        const size_t end = line.find_first_of(" \t", at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return out;
}

// The count in a line's second word: decimal digits, leading zeros allowed,
// up to the largest 64-bit integer; anything else counts nothing.
long long countOf(const std::vector<std::string> &fields)
{
    if (fields.size() < 2 || !detail::isDigits(fields[1])) {
        return 0;
    }
    const std::string &text = fields[1];
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    static const std::string kLargest = "9223372036854775807";
    if (digits.size() > kLargest.size() ||
        (digits.size() == kLargest.size() && digits > kLargest)) {
        return 0;
    }
    return digits.empty() ? 0 : std::strtoll(digits.c_str(), nullptr, 10);
}

bool isBusy(const std::string &serial)
{
    bool ok = false;
    const std::vector<std::string> busy = lines(sandbox::readFile(kBusyPath, &ok));
    return ok && std::find(busy.begin(), busy.end(), serial) != busy.end();
}

// The serial number in the next free record file, 1, 2, ...
bool record(const std::string &serial)
{
    if (mkdir(kUmountDir, 0755) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    long n = 1;
    while (stat((std::string(kUmountDir) + "/" + std::to_string(n)).c_str(), &info) == 0) {
        ++n;
    }
    return sandbox::writeFile(std::string(kUmountDir) + "/" + std::to_string(n), serial);
}

// The report without the disk of that serial number, its disk count
// rewritten to the disks left.
std::string dropDisk(const std::string &report, const std::string &serial)
{
    const std::vector<std::string> all = lines(report);
    size_t next = 0;
    const auto read = [&](std::string &line) {
        if (next >= all.size()) {
            return false;
        }
        line = all[next++];
        return true;
    };
    std::string header;
    read(header);
    const std::vector<std::string> head = words(header);
    const std::string label = head.empty() ? std::string() : head[0];
    const long long count = countOf(head);
    std::string kept;
    long left = 0;
    for (long long i = 0; i < count; ++i) {
        std::string disk;
        if (!read(disk)) {
            break;
        }
        std::string parts;
        read(parts);
        const std::vector<std::string> d = words(disk);
        const bool keep = (d.size() > 1 ? d[1] : std::string()) != serial;
        const long long partitions = countOf(words(parts));
        if (keep) {
            kept += disk + "\n" + parts + "\n";
            ++left;
        }
        for (long long j = 0; j < partitions; ++j) {
            std::string line;
            if (!read(line)) {
                break;
            }
            if (keep) {
                kept += line + "\n";
            }
        }
    }
    for (std::string line; read(line);) {
        kept += line + "\n";
    }
    return label + " " + std::to_string(left) + "\n" + kept;
}

int status(std::string *why)
{
    bool ok = false;
    const std::string report = sandbox::readFile(kStatePath, &ok);
    if (!ok) {
        unlink(kReportPath);
        *why = "no current report";
        return 1;
    }
    if (!sandbox::writeFile(kReportPath, report)) {
        *why = std::string("cannot write ") + kReportPath;
        return 1;
    }
    return 0;
}

int umount(const std::vector<std::string> &args, std::string *why)
{
    if (args.size() < 2) {
        *why = "umount needs a serial number";
        return 2;
    }
    const std::string &serial = args[1];
    if (!record(serial)) {
        *why = std::string("cannot record the unmount in ") + kUmountDir;
        return 1;
    }
    if (args.size() != 2) {
        *why = "umount takes one serial number, got " + std::to_string(args.size() - 1) + " words";
        return 2;
    }
    if (isBusy(serial)) {
        *why = "the disk is busy";
        return 1;
    }
    bool ok = false;
    const std::string report = sandbox::readFile(kStatePath, &ok);
    if (!ok) {
        return 0;
    }
    // A finished copy renamed onto the report: a reader never sees half of one.
    const std::string fresh = std::string(kStatePath) + ".new";
    if (!sandbox::writeFile(fresh, dropDisk(report, serial)) ||
        rename(fresh.c_str(), kStatePath) != 0) {
        *why = std::string("cannot rewrite ") + kStatePath;
        unlink(fresh.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int serve(const std::vector<std::string> &args, std::string *why)
{
    why->clear();
    const std::string verb = args.empty() ? std::string() : args[0];
    if (verb == "status") {
        return status(why);
    }
    if (verb == "umount") {
        return umount(args, why);
    }
    *why = "usage: usb_automount_status.sh status | umount SERIAL";
    return 2;
}

}  // namespace host::status_stand_in
