/*
 * Keeps its state in files, so what one run changes is there for the next even when each run is
 * its own process. serve() picks the verb: status copies the current report out, while umount
 * records the serial number, checks the request, then moves the prepared reports up by one. The
 * order within umount matters: a request is on record before it can be refused, and the reports
 * move only once the checks have passed.
 */
#include "status_stand_in.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "sandbox.h"

namespace host::status_stand_in {

namespace {

using sandbox::kBusyPath;
using sandbox::kNextDir;
using sandbox::kReportPath;
using sandbox::kStatePath;
using sandbox::kUmountDir;

// A final line feed adds no empty last line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps its
// empty middle line.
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

// The whole line must match, so a listed "123" does not hold back "12". A list that cannot be read
// counts as naming no disk.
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
    // Stops at the first unused number: with files 1 and 2 present, the serial number goes into 3.
    while (stat((std::string(kUmountDir) + "/" + std::to_string(n)).c_str(), &info) == 0) {
        ++n;
    }
    return sandbox::writeFile(std::string(kUmountDir) + "/" + std::to_string(n), serial);
}

// The next prepared report, if there is one, becomes the current report
// (the ones after it move up); without one the current report stays.
bool serveNextReport()
{
    const auto next = [](long n) { return std::string(kNextDir) + "/" + std::to_string(n); };
    struct stat info {};
    if (stat(next(1).c_str(), &info) != 0) {
        return true;
    }
    // A finished file renamed onto the report: a reader never sees half of one.
    if (rename(next(1).c_str(), kStatePath) != 0) {
        return false;
    }
    // Ascending order lets each rename fill the slot just emptied: 2 becomes 1, then 3 becomes 2.
    // A gap in the numbers ends the move.
    for (long n = 2; stat(next(n).c_str(), &info) == 0; ++n) {
        if (rename(next(n).c_str(), next(n - 1).c_str()) != 0) {
            return false;
        }
    }
    return true;
}

int status(std::string *why)
{
    bool ok = false;
    const std::string report = sandbox::readFile(kStatePath, &ok);
    if (!ok) {
        // Without this, a reader would take the copy left by an earlier run for the present state.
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
    // Tested after recording, so a serial number split by the shell still leaves a trace: "umount
    // A B" records A, then returns 2.
    if (args.size() != 2) {
        *why = "umount takes one serial number, got " + std::to_string(args.size() - 1) + " words";
        return 2;
    }
    if (isBusy(serial)) {
        *why = "the disk is busy";
        return 1;
    }
    if (!serveNextReport()) {
        *why = std::string("cannot serve the next report of ") + kNextDir;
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
