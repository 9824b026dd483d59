// Runs a fuzz target's input function over every file of the folders (or
// the files) named on the command line, without libFuzzer, so that the
// corpus is replayed by the ordinary suite on every build.  A failed check
// aborts with the input's name; 77 means the sandbox was not available.

// 64-bit directory offsets and inode numbers on a 32-bit target too (a
// 32-bit readdir gives up on them, under qemu-user for one).
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

bool isDirectory(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void collect(const std::string &path, std::vector<std::string> &files)
{
    if (!isDirectory(path)) {
        files.push_back(path);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        files.push_back(path);  // reported as unreadable below
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    for (dirent *e; (e = readdir(dir)) != nullptr; errno = 0) {
        const std::string name = e->d_name;
        if (name[0] != '.') {
            names.push_back(path + "/" + name);
        }
    }
    if (errno != 0) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        collect(name, files);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        collect(argv[i], files);
    }
    // Read everything first: the sandbox may hide the corpus once entered.
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const std::string &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 1;
        }
        inputs.emplace_back(file, std::move(bytes));
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs found under the paths given\n");
        return 1;
    }
    int initArgc = 1;
    char **initArgv = argv;
    LLVMFuzzerInitialize(&initArgc, &initArgv);
    for (const auto &input : inputs) {
        fuzz::gCurrentInput = input.first;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.second.data()),
                               input.second.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
