#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

std::string gCurrentInput;

namespace {

const host::Library *gLibrary = nullptr;

// Every directory an argument names (a corpus folder, the folder of an input
// file, the folder an artifact prefix points into), the working directory and
// the executable's own must survive the tmpfs that the sandbox lays over
// /tmp: libFuzzer reads, writes and runs from there after the set-up.
void keepArgumentDirectories(int argc, char **argv)
{
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) {
        host::sandbox::keepVisible(cwd);
    }
    // -fork, -merge and -minimize_crash run this executable again.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0) {
        const std::string exe(self, static_cast<size_t>(length));
        host::sandbox::keepVisible(exe.substr(0, exe.rfind('/') + 1));
    }
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i];
        if (!path.empty() && path[0] == '-') {
            // A flag's value that is a path: an artifact prefix, or one of the
            // control files and folders that -fork and -merge hand a child.
            const size_t equals = path.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            path = path.substr(equals + 1);
            if (!path.empty() && path[0] == '@') {
                path = path.substr(1);
            }
            if (path.empty() || path[0] != '/') {
                continue;
            }
        }
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            host::sandbox::keepVisible(path);
            continue;
        }
        // A file, or a prefix such as "out/crash-": its folder.
        const size_t slash = path.rfind('/');
        host::sandbox::keepVisible(slash == std::string::npos ? std::string(".")
                                                              : path.substr(0, slash + 1));
    }
}

}  // namespace

void setUp(int argc, char **argv)
{
    if (gLibrary != nullptr) {
        return;
    }
    keepArgumentDirectories(argc, argv);
    gLibrary = &host::processLibraryOrExit("fuzz");
    // One shell per input would cost many times what the library does: the
    // library's own lines call the stand-in script's function in process.
    // The script is installed once, each input brings only its report.
    host::sandbox::serveScriptInProcess(true);
    if (!host::sandbox::putStorageReport(std::string())) {
        std::fprintf(stderr, "fuzz: cannot install the status script\n");
        std::exit(1);
    }
}

const host::Library &library()
{
    if (gLibrary == nullptr) {
        std::fprintf(stderr, "fuzz: library used before setUp\n");
        std::abort();
    }
    return *gLibrary;
}

std::pair<std::string, std::string> splitDb(const uint8_t *data, size_t size)
{
    const std::string all(reinterpret_cast<const char *>(data), size);
    const size_t at = all.find(kDbMarker);
    if (at == std::string::npos) {
        return {all, std::string()};
    }
    return {all.substr(0, at), all.substr(at + std::strlen(kDbMarker))};
}

std::string withDot(const std::string &path)
{
    return path.empty() || path.back() == '.' ? path : path + ".";
}

namespace {

// An instance number as the data model writes it, or "" for "the next one".
std::string instanceNumber(const std::string &text)
{
    if (text.empty() || text.size() > 9 || text[0] == '0' ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::string();
    }
    return text;
}

void putInstance(const std::string &table, const std::string &number,
                 std::vector<host::Param> params)
{
    host::Database &db = host::theHost().db;
    if (number.empty()) {
        db.addInstance(table, std::move(params));
    } else {
        db.put(table + number + ".", std::move(params));
    }
}

}  // namespace

void putDatabase(const std::string &description, bool allowRaw)
{
    host::Host &h = host::theHost();
    size_t at = 0;
    // Aliases of the instances held are distinct, as a host keeps them.
    long nLine = 0;
    while (at < description.size()) {
        const std::string alias = "old-" + std::to_string(++nLine);
        size_t end = description.find('\n', at);
        if (end == std::string::npos) {
            end = description.size();
        }
        const std::string line = description.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        const size_t blank = line.find(' ');
        const std::string head =
            line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        const std::string rest =
            blank == std::string::npos ? std::string() : line.substr(blank + 1);
        const std::string number = instanceNumber(head);
        switch (line[0]) {
        case '!':
            h.dbDropTrailingDot = true;
            break;
        case 'H':
            putInstance("Device.USB.USBHosts.Host.", number,
                        {{"Alias", alias, 42}, {"Enable", "1", 43}, {"Name", rest, 44}});
            break;
        case 'D':
            if (!number.empty()) {
                h.db.put("Device.USB.USBHosts.Host." + number + ".Device.1.", {{"Rate", rest, 66}});
            }
            break;
        case 'M':
            putInstance("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.", number,
                        {{"Enable", "1", 84}, {"Alias", alias, 85}, {"SerialNumber", rest, 91}});
            break;
        case 'O':
            if (allowRaw && !rest.empty()) {
                h.db.put(rest, {}, static_cast<int16_t>(std::strtol(head.c_str(), nullptr, 10)));
            }
            break;
        default:
            break;
        }
    }
}

std::vector<std::string> instancesRead(const char *dbPath, int16_t objId)
{
    std::vector<std::string> names;
    for (const host::Object *o : host::theHost().db.below(dbPath)) {
        if (o->objId != objId) {
            continue;
        }
        std::string name = o->path;
        if (host::theHost().dbDropTrailingDot && !name.empty()) {
            name.pop_back();
        }
        names.push_back(name);
    }
    return names;
}

void resetHost(const std::string &database, bool allowRaw)
{
    host::resetHost();
    // Level 7, system logger: every message of the pass is formatted with
    // the input's text in it, which is where a format or length slip shows.
    host::theHost().logSettings = 71;
    // The outcome is checked, not traced, and no check reads the log.
    host::theHost().skipTrace = true;
    host::theHost().keepSyslog = false;
    putDatabase(database, allowRaw);
}

host::Outcome notify(uint32_t id)
{
    host::Request request(SL_OP_NOTIFY);
    request.notify(id, {{"Product", "x"}});
    return request.run(library());
}

size_t checkDeletes(const host::Outcome &out, const std::vector<std::string> &read)
{
    size_t at = 0;
    for (const std::string &name : read) {
        if (at >= out.entries.size() || out.entries[at].kind != host::Entry::kDelete ||
            withDot(out.entries[at].path) != withDot(name)) {
            fail("the response opens with a delete entry for " + name, out);
        }
        ++at;
        if (host::theHost().db.find(withDot(name)) != nullptr) {
            fail(name + " is left in the table", out);
        }
    }
    return at;
}

void fail(const std::string &why, const host::Outcome &out)
{
    std::string text = "fuzz: check failed: " + why + "\n";
    if (!gCurrentInput.empty()) {
        text += "input: " + gCurrentInput + "\n";
    }
    text += "returned " + std::to_string(out.returned) + ", result " + std::to_string(out.result) +
            ", " + host::summary(out.entries) + "\n";
    for (const std::string &r : out.refused) {
        text += "refused: " + r + "\n";
    }
    text += host::describe(out.entries, "  ");
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

void checkCommon(const host::Outcome &out)
{
    if (out.returned != 0 || out.result != 0) {
        fail("a notification is answered with 0", out);
    }
    if (host::theHost().badFrees != 0) {
        fail("help_freeObjList was given a block the host never handed out", out);
    }
    for (const host::Entry &e : out.entries) {
        if (e.kind == host::Entry::kOther) {
            fail("an entry that help_addObjList did not make, or neither add nor delete: " + e.path,
                 out);
        }
        if (e.kind != host::Entry::kAdd) {
            continue;
        }
        // An add entry names a table.
        const host::CatalogueEntry *cat =
            host::catalogueForTable(host::theHost().db.resolveAlias(e.path));
        if (cat == nullptr) {
            // The Device table of a Host whose add was refused cannot be
            // resolved; the refusal check below judges that case.
            continue;
        }
        for (const host::Param &p : e.params) {
            bool known = false;
            for (const auto &c : cat->params) {
                known = known || (std::string_view(p.name) == c.first && p.id == c.second);
            }
            if (!known) {
                fail("parameter " + p.name + "#" + std::to_string(p.id) +
                         " is not in the catalogue of " + cat->pattern,
                     out);
            }
        }
    }
}

bool isNumbered(const std::string &text, const char *prefix, long max)
{
    const size_t n = std::strlen(prefix);
    // As "%d" writes it: digits, no sign, no leading zero.
    if (text.compare(0, n, prefix) != 0 || text.size() == n || text.size() > n + 9 ||
        (text[n] == '0' && text.size() > n + 1)) {
        return false;
    }
    long value = 0;
    for (size_t i = n; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value <= max;
}

}  // namespace fuzz

// Every target starts the same way, before its first input.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::setUp(*argc, *argv);
    return 0;
}
