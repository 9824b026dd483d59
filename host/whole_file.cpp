// Whole-file reads and writes for the sandbox and the stand-in status script.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "whole_file.h"

namespace host::sandbox {

namespace {

// A single write may take fewer bytes than offered, so the loop goes on from what was accepted.
// Empty text succeeds without a write.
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

}  // namespace

bool writeFile(const std::string &path, const std::string &text)
{
    // The old content is gone once this succeeds, so a write that fails later leaves a partial
    // file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = writeAll(fd, text);
    // close comes first in the test so that it runs even after a failed write; its own error also
    // counts as failure.
    return ::close(fd) == 0 && ok;
}

// What was read before an error is still returned, so only *ok tells a failed read from a short or
// empty file.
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

}  // namespace host::sandbox
