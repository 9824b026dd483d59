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

host::Library *gLibrary = nullptr;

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
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            host::sandbox::keepVisible(path);
            continue;
        }
        // A file, or a prefix such as "out/crash-": its folder.
        const size_t slash = path.rfind('/');
        host::sandbox::keepVisible(slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1));
    }
}

void appendEntry(std::string &out, const host::Entry &e)
{
    out += "  ";
    out += host::kindName(e.kind);
    out += ' ';
    out += e.path;
    out += '\n';
    for (const host::Param &p : e.params) {
        out += "    " + p.name + "#" + std::to_string(p.id) + " = " + host::jsonString(p.value) + "\n";
    }
}

}  // namespace

void setUp(int argc, char **argv)
{
    if (gLibrary != nullptr) {
        return;
    }
    keepArgumentDirectories(argc, argv);
    std::string why;
    if (!host::sandbox::enter(&why)) {
        std::fprintf(stderr, "fuzz: no private mount namespace, nothing run: %s\n", why.c_str());
        std::exit(77);
    }
    gLibrary = new host::Library;
    if (!gLibrary->open(host::defaultLibraryPath(), &why)) {
        std::fprintf(stderr, "fuzz: cannot load %s: %s\n", host::defaultLibraryPath().c_str(), why.c_str());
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

host::Outcome notify(uint32_t id)
{
    host::resetHost();
    host::Host &h = host::theHost();
    // Level 7, system logger: every message of the pass is formatted with
    // the input's text in it, which is where a format or length slip shows.
    h.logSettings = 71;
    host::Request request(SL_OP_NOTIFY);
    request.notify(id, {{"Product", "x"}});
    return request.run(library());
}

void fail(const std::string &why, const host::Outcome &out)
{
    std::string text = "fuzz: check failed: " + why + "\n";
    if (!gCurrentInput.empty()) {
        text += "input: " + gCurrentInput + "\n";
    }
    text += "returned " + std::to_string(out.returned) + ", result " + std::to_string(out.result) + ", " +
            host::summary(out.entries) + "\n";
    for (const std::string &r : out.refused) {
        text += "refused: " + r + "\n";
    }
    for (const host::Entry &e : out.entries) {
        appendEntry(text, e);
    }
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
            fail("an entry that help_addObjList did not make, or neither add nor delete: " + e.path, out);
        }
        if (e.kind != host::Entry::kAdd) {
            continue;
        }
        // An add entry names a table.
        const host::CatalogueEntry *cat = host::catalogueForTable(host::theHost().db.resolveAlias(e.path));
        if (cat == nullptr) {
            // The Device table of a Host whose add was refused cannot be
            // resolved; the refusal check below judges that case.
            continue;
        }
        for (const host::Param &p : e.params) {
            bool known = false;
            for (const auto &c : cat->params) {
                known = known || (p.name == c.first && p.id == c.second);
            }
            if (!known) {
                fail("parameter " + p.name + "#" + std::to_string(p.id) + " is not in the catalogue of " +
                         cat->pattern,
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
