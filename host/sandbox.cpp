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

#include "internal.h"
#include "library.h"
#include "sandbox.h"

extern "C" {
// The stand-in script, embedded at build time from status_script.sh.
extern const unsigned char usbhosts_status_script[];
extern const size_t usbhosts_status_script_size;
}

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

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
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

// What the script served in process knows between its runs: the state file
// as last written (read once, then kept), and where the next unmount record
// goes.  The files are still written, for whoever reads them; a fuzzer runs
// the script several times per input.
struct ServedState {
    bool known = false;
    bool ok = false;
    std::string text;
    long nextUmount = 1;
};
ServedState gServed;

// The words of a command line made only of plain words, single-quoted
// pieces and backslash-escaped characters; false for anything a shell would
// treat otherwise (expansions, operators, double quotes, globs, line ends).
bool splitWords(const std::string &line, std::vector<std::string> &words)
{
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) {
                return false;
            }
            word.append(line, i + 1, close - i - 1);
            i = close;
        } else if (c == '\\') {
            if (i + 1 >= line.size() || line[i + 1] == '\n') {
                return false;
            }
            word += line[++i];
        } else if (std::strchr("$`\"&|;<>()*?[]#~=%{}!\n", c) != nullptr) {
            return false;
        } else {
            word += c;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return true;
}

// A line split as the script's `set -- $line` splits it: at runs of blanks
// and tabs only (the shell's default IFS; a carriage return is part of a word).
std::vector<std::string> fields(const std::string &line)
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

// A count of the report as the script's `[ "$i" -lt "$count" ]` takes it:
// decimal digits, leading zeros allowed, up to the shell's largest integer;
// anything else counts nothing (the shell's test fails, and the loop ends).
long long countOf(const std::vector<std::string> &words)
{
    if (words.size() < 2 || !detail::isDigits(words[1])) {
        return 0;
    }
    const std::string &text = words[1];
    const size_t first = std::min(text.find_first_not_of('0'), text.size());
    const std::string digits = text.substr(first);
    static const std::string kLargest = "9223372036854775807";
    if (digits.size() > kLargest.size() ||
        (digits.size() == kLargest.size() && digits > kLargest)) {
        return 0;
    }
    return digits.empty() ? 0 : std::strtoll(digits.c_str(), nullptr, 10);
}

// The script's drop_disk: the report without the disk of that serial number,
// line by line, the disk count rewritten.
std::string dropDisk(const std::string &report, const std::string &serial)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < report.size()) {
        const size_t end = report.find('\n', at);
        lines.push_back(report.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? report.size() : end + 1;
    }
    size_t next = 0;
    const auto read = [&](std::string &line) {
        if (next >= lines.size()) {
            return false;
        }
        line = lines[next++];
        return true;
    };
    std::string header;
    read(header);
    const std::vector<std::string> head = fields(header);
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
        const std::vector<std::string> d = fields(disk);
        // A disk line of one word has an empty serial number, as $2 is to the script.
        const bool keep = (d.size() > 1 ? d[1] : std::string()) != serial;
        const std::vector<std::string> p = fields(parts);
        const long long partitions = countOf(p);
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

// The script's busy test: a line of the busy file (the last one with or
// without its line feed) equal to the serial number.
bool isBusy(const std::string &serial)
{
    bool ok = false;
    const std::string text = readFile(kBusyPath, &ok);
    if (!ok) {
        return false;
    }
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (text.substr(at, end == std::string::npos ? std::string::npos : end - at) == serial) {
            return true;
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return false;
}

}  // namespace

void serveScriptInProcess(bool on)
{
    gInProcess = on;
    gServed = ServedState{};
}

int runScriptInProcess(const char *command)
{
    std::vector<std::string> words;
    if (!gInProcess || !splitWords(command, words) || words.empty() || words[0] != kScriptPath) {
        return -2;
    }
    if (!gServed.known) {
        gServed.text = readFile(kStatePath, &gServed.ok);
        gServed.known = true;
    }
    const bool ok = gServed.ok;
    const std::string &state = gServed.text;
    const std::string verb = words.size() > 1 ? words[1] : std::string();
    if (verb == "status") {
        if (!ok) {
            unlink(kReportPath);
            return 1;
        }
        return writeFile(kReportPath, state) ? 0 : 1;
    }
    if (verb != "umount") {
        return 2;
    }
    if (words.size() < 3) {
        return 2;
    }
    long n = gServed.nextUmount;
    struct stat info {};
    while (stat((std::string(kUmountDir) + "/" + std::to_string(n)).c_str(), &info) == 0) {
        ++n;
    }
    if (!writeFileMakingFolders(std::string(kUmountDir) + "/" + std::to_string(n), words[2])) {
        return 1;
    }
    gServed.nextUmount = n + 1;
    if (words.size() != 3) {
        return 2;
    }
    if (isBusy(words[2])) {
        return 1;
    }
    if (!ok) {
        return 0;
    }
    std::string left = dropDisk(state, words[2]);
    const bool wrote = writeFile(kStatePath, left);
    gServed.text = std::move(left);
    gServed.known = wrote;
    return wrote ? 0 : 1;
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

bool writeFile(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = writeAll(fd, text);
    return ::close(fd) == 0 && ok;
}

std::string readFile(const std::string &path, bool *ok)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool good = fd >= 0;
    while (good) {
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            good = got == 0;
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (ok != nullptr) {
        *ok = good;
    }
    return text;
}

// Both refuse outside the sandbox: these are the machine's real paths.
bool putUsbDevices(const std::string &text)
{
    return gEntered && writeFileMakingFolders(kUsbDevicesPath, text);
}

bool putStorageState(const std::string &report)
{
    if (!gEntered) {
        return false;
    }
    // A fresh start: no report of an earlier run, no recorded unmounts, no
    // busy disk.
    unlink(kReportPath);
    unlink(kBusyPath);
    for (long n = 1;; ++n) {
        if (unlink((std::string(kUmountDir) + "/" + std::to_string(n)).c_str()) != 0) {
            break;
        }
    }
    gServed = ServedState{};
    if (!writeFileMakingFolders(kStatePath, report)) {
        return false;
    }
    gServed.known = true;
    gServed.ok = true;
    gServed.text = report;
    return true;
}

bool putStorageReport(const std::string &report)
{
    return putStorageState(report) && writeFile(kScriptPath, statusScript()) &&
           chmod(kScriptPath, 0755) == 0;
}

bool putBusySerials(const std::vector<std::string> &serials)
{
    if (!gEntered) {
        return false;
    }
    if (serials.empty()) {
        return unlink(kBusyPath) == 0 || errno == ENOENT;
    }
    std::string text;
    for (const std::string &serial : serials) {
        text += serial + "\n";
    }
    return writeFileMakingFolders(kBusyPath, text);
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

const std::string &statusScript()
{
    static const std::string text(reinterpret_cast<const char *>(usbhosts_status_script),
                                  usbhosts_status_script_size);
    return text;
}

}  // namespace host::sandbox
