// Opening what the user names, and the library's own listing: O_NONBLOCK,
// so that a FIFO or a device at the path does not hold the open, then a
// look at the open descriptor before a byte is read, then a bounded read.
#include "inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "options.h"

namespace sim {

namespace {

std::string typeOf(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "of another type";
}

struct Descriptor {
    int fd;
    bool owned;
    ~Descriptor()
    {
        if (owned && fd >= 0) {
            close(fd);
        }
    }
};

}  // namespace

bool readBounded(const std::string &file, size_t maxSize, std::string *text, std::string *why)
{
    text->clear();
    const bool standardInput = file == "-";
    Descriptor input{standardInput
                         ? STDIN_FILENO
                         : open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
                     !standardInput};
    if (input.fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat status;
    if (fstat(input.fd, &status) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // Standard input is whatever the shell connected, a pipe most often:
    // only its size is bounded.
    if (!standardInput && !S_ISREG(status.st_mode)) {
        *why = "not a regular file (" + typeOf(status.st_mode) + ")";
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(input.fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *why = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (text->size() + static_cast<size_t>(got) > maxSize) {
            *why = "more than " + std::to_string(maxSize) + " bytes, the most the library reads";
            text->clear();
            return false;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
}

std::string readInput(const std::string &file, size_t maxSize)
{
    std::string text;
    std::string why;
    if (!readBounded(file, maxSize, &text, &why)) {
        throw Failure{
            1, "cannot read " + (file == "-" ? std::string("standard input") : file) + ": " + why};
    }
    return text;
}

}  // namespace sim
