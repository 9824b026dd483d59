// A private mount namespace in which the library's fixed paths are the
// stand-in's own tmpfs mounts, so that the kernel listing, the status script
// and its report can be put where the library looks without touching the
// machine, and several tests can do so at once.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "loader.h"
#include "sandbox.h"
#include "status_stand_in.h"

namespace host::sandbox {

namespace {

bool gEntered = false;
std::string gFailure;  // once entering has failed half-way, it stays failed

// The paths the sandbox covers with its own mounts.
constexpr const char *kCovered[] = {"/tmp", "/sys/kernel", "/opt"};

std::vector<std::string> &keptDirectories()
{
    static std::vector<std::string> kept;
    return kept;
}

std::string errnoText(const std::string &what) { return what + ": " + std::strerror(errno); }

bool isDirectory(const char *path)
{
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDirectory(const std::string &path)
{
    return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && isDirectory(path.c_str()));
}

bool makeDirectories(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!makeDirectory(path.substr(0, slash))) {
            return false;
        }
    }
    return makeDirectory(path);
}

// The files of /proc/self that take a user namespace's maps: one write each.
bool writeProc(const char *path, const std::string &text, std::string *why)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = errnoText(std::string("open ") + path);
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok) {
        *why = errnoText(std::string("write ") + path);
    }
    ::close(fd);
    return ok;
}

bool mountTmpfs(const char *where, const char *options, std::string *why)
{
    if (mount("usbhosts-sandbox", where, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        *why = errnoText(std::string("mount tmpfs on ") + where);
        return false;
    }
    return true;
}

bool enterNamespace(std::string *why)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            *why = errnoText("unshare(CLONE_NEWNS)");
            return false;
        }
        return true;
    }
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        *why = errnoText(
            "unshare(CLONE_NEWUSER | CLONE_NEWNS) (user namespaces unavailable to this user?)");
        return false;
    }
    // Keep the process's own ids inside: files it makes stay its own.
    const std::string uidMap = std::to_string(uid) + " " + std::to_string(uid) + " 1\n";
    const std::string gidMap = std::to_string(gid) + " " + std::to_string(gid) + " 1\n";
    if (access("/proc/self/setgroups", F_OK) == 0 &&
        !writeProc("/proc/self/setgroups", "deny", why)) {
        return false;
    }
    return writeProc("/proc/self/uid_map", uidMap, why) &&
           writeProc("/proc/self/gid_map", gidMap, why);
}

bool mountPrivateTree(std::string *why)
{
    // Nothing mounted here may reach the machine's namespace.
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = errnoText("make / private");
        return false;
    }
    if (!mountTmpfs("/tmp", "mode=1777", why)) {
        return false;
    }
    if (!isDirectory("/sys/kernel/debug")) {
        // Sysfs cannot be given a directory; a tmpfs over /sys/kernel can.
        if (!isDirectory("/sys/kernel")) {
            *why = "neither /sys/kernel/debug nor /sys/kernel exists";
            return false;
        }
        if (!mountTmpfs("/sys/kernel", "mode=0755", why)) {
            return false;
        }
        if (!makeDirectory("/sys/kernel/debug")) {
            *why = errnoText("mkdir /sys/kernel/debug");
            return false;
        }
    }
    if (!mountTmpfs("/sys/kernel/debug", "mode=0755", why)) {
        return false;
    }
    if (!makeDirectory("/sys/kernel/debug/usb")) {
        *why = errnoText("mkdir /sys/kernel/debug/usb");
        return false;
    }
    if (!isDirectory("/opt") && !makeDirectory("/opt")) {
        *why = errnoText("mkdir /opt");
        return false;
    }
    if (!mountTmpfs("/opt", "mode=0755", why)) {
        return false;
    }
    if (!makeDirectories("/opt/querna/etc")) {
        *why = errnoText("mkdir -p /opt/querna/etc");
        return false;
    }
    return true;
}

std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isStrictlyBelow(const std::string &path, const char *top)
{
    const size_t length = std::strlen(top);
    return path.size() > length + 1 && path.compare(0, length, top) == 0 && path[length] == '/';
}

struct Kept {
    std::string path;
    int fd;
};

// The kept directories that the mounts would hide, each held open by a
// descriptor so that it can be bound back once it is hidden.
std::vector<Kept> openKept()
{
    std::vector<std::string> wanted = keptDirectories();
    wanted.push_back(directoryOf(defaultLibraryPath()));
    wanted.push_back(directoryOf(USBHOSTS_STATUS_STAND_IN));
    std::vector<Kept> kept;
    for (const std::string &directory : wanted) {
        char *resolved = realpath(directory.c_str(), nullptr);
        if (resolved == nullptr) {
            continue;
        }
        const std::string path = resolved;
        std::free(resolved);
        bool hidden = false;
        for (const char *covered : kCovered) {
            hidden = hidden || isStrictlyBelow(path, covered);
        }
        // The fixed paths themselves are never given back to the machine.
        if (!hidden || path == "/sys/kernel/debug" || isStrictlyBelow(path, "/sys/kernel/debug") ||
            path == "/opt/querna" || isStrictlyBelow(path, "/opt/querna")) {
            continue;
        }
        const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            kept.push_back(Kept{path, fd});
        }
    }
    return kept;
}

bool bindKept(const std::vector<Kept> &kept, std::string *why)
{
    for (const Kept &k : kept) {
        const std::string source = "/proc/self/fd/" + std::to_string(k.fd);
        if (!makeDirectories(k.path) ||
            mount(source.c_str(), k.path.c_str(), "none", MS_BIND | MS_REC, nullptr) != 0) {
            *why = errnoText("keep " + k.path + " visible");
            return false;
        }
    }
    return true;
}

// The folders are made when the file cannot be written without them: a
// fuzzer puts its files in place for every input, and they are there from
// the second on.
bool writeFileMakingFolders(const std::string &path, const std::string &text)
{
    return writeFile(path, text) ||
           (errno == ENOENT && makeDirectories(directoryOf(path)) && writeFile(path, text));
}

bool gInProcess = false;

// The serial number of "<script> umount '<serial>'" as the library writes
// the line: one single-quoted word in which a quote is written '\''.  False
// for any other line, which a real shell must split.
bool libraryUmountSerial(const std::string &line, std::string *serial)
{
    const std::string start = std::string(kScriptPath) + " umount '";
    if (line.size() < start.size() + 1 || line.compare(0, start.size(), start) != 0 ||
        line.back() != '\'') {
        return false;
    }
    const std::string quoted = line.substr(start.size(), line.size() - start.size() - 1);
    static const std::string kQuote = "'\\''";
    serial->clear();
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] != '\'') {
            *serial += quoted[i];
        } else if (quoted.compare(i, kQuote.size(), kQuote) == 0) {
            *serial += '\'';
            i += kQuote.size() - 1;
        } else {
            return false;
        }
    }
    return true;
}

// The stand-in at the script's path: a shell line that runs the program
// (through the emulator when the build runs its programs in one).
std::string standInLauncher()
{
    return std::string("#!/bin/sh\nexec ") + USBHOSTS_STATUS_STAND_IN_EMULATOR + "'" +
           USBHOSTS_STATUS_STAND_IN + "' \"$@\"\n";
}

}  // namespace

void serveScriptInProcess(bool on) { gInProcess = on; }

int runScriptInProcess(const char *command)
{
    if (!gInProcess || command == nullptr) {
        return -2;
    }
    const std::string line = command;
    std::vector<std::string> args;
    std::string serial;
    if (line == std::string(kScriptPath) + " status") {
        args = {"status"};
    } else if (libraryUmountSerial(line, &serial)) {
        args = {"umount", serial};
    } else {
        return -2;
    }
    std::string why;
    return status_stand_in::serve(args, &why);
}

void keepVisible(const std::string &directory) { keptDirectories().push_back(directory); }

bool enter(std::string *why)
{
    std::string reason;
    if (!gEntered && gFailure.empty()) {
        // The directories to keep are opened inside the new namespace (a
        // bind mount takes its source from the caller's own namespace), but
        // before the mounts hide them.
        std::vector<Kept> kept;
        bool ok = enterNamespace(&reason);
        if (ok) {
            kept = openKept();
            ok = mountPrivateTree(&reason) && bindKept(kept, &reason);
        }
        if (ok) {
            gEntered = true;
        } else {
            gFailure = "cannot make the sandbox: " + reason;
        }
        for (const Kept &k : kept) {
            ::close(k.fd);
        }
    }
    if (!gEntered && why != nullptr) {
        *why = gFailure;
    }
    return gEntered;
}

bool entered() { return gEntered; }

// Both refuse outside the sandbox: these are the machine's real paths.
bool putUsbDevices(const std::string &text)
{
    return gEntered && writeFileMakingFolders(kUsbDevicesPath, text);
}

bool putReportsAfterUmount(const std::vector<std::string> &reports)
{
    if (!gEntered) {
        return false;
    }
    for (long n = 1;; ++n) {
        if (unlink((std::string(kNextDir) + "/" + std::to_string(n)).c_str()) != 0) {
            break;
        }
    }
    rmdir(kNextDir);
    for (size_t n = 0; n < reports.size(); ++n) {
        if (!writeFileMakingFolders(std::string(kNextDir) + "/" + std::to_string(n + 1),
                                    reports[n])) {
            return false;
        }
    }
    return true;
}
bool putStorageState(const std::string &report, const std::vector<std::string> &afterUmounts)
{
    if (!gEntered) {
        return false;
    }
    // A fresh start: no report of an earlier run, no recorded unmounts.
    unlink(kReportPath);
    for (long n = 1;; ++n) {
        if (unlink((std::string(kUmountDir) + "/" + std::to_string(n)).c_str()) != 0) {
            break;
        }
    }
    rmdir(kUmountDir);
    return putReportsAfterUmount(afterUmounts) && writeFileMakingFolders(kStatePath, report);
}
bool putStorageReport(const std::string &report, const std::vector<std::string> &afterUmounts)
{
    // The program stays in the build tree: a copy of a host program moved
    // elsewhere has no stand-in to install.
    return access(USBHOSTS_STATUS_STAND_IN, X_OK) == 0 && putStorageState(report, afterUmounts) &&
           writeFile(kScriptPath, standInLauncher()) && chmod(kScriptPath, 0755) == 0;
}
bool putBusySerials(const std::vector<std::string> &serials)
{
    if (serials.empty()) {
        return gEntered && (unlink(kBusyPath) == 0 || errno == ENOENT);
    }
    std::string text;
    for (const std::string &serial : serials) {
        text += serial + "\n";
    }
    return gEntered && writeFileMakingFolders(kBusyPath, text);
}

std::vector<std::string> umountArgs()
{
    std::vector<std::string> args;
    for (long n = 1;; ++n) {
        bool ok = false;
        std::string arg = readFile(std::string(kUmountDir) + "/" + std::to_string(n), &ok);
        if (!ok) {
            break;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string storageReport() { return readFile(kStatePath); }

}  // namespace host::sandbox
