// Files at the library's fixed paths.  The library reads them as root from
// places other users can write to (/tmp is everybody's), so a file is taken
// only when nobody but root or the library's own user can have put its words
// there: never through a symbolic link, checked on the opened descriptor
// before a byte is read, opened without blocking (a FIFO would hold the
// request for ever) and so that a terminal can never become the host's
// controlling terminal.
#ifndef USBHOSTS_INVENTORY_CHECKED_OPEN_H
#define USBHOSTS_INVENTORY_CHECKED_OPEN_H

#include <stddef.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace usbfile {

// A descriptor for reading the file at pcPath, or -1.  -1 without a message
// when there is nothing to open; -1 with an ERROR in pcFunc's name giving
// the reason when the file is refused: it is a symbolic link, it is not a
// regular file, its owner is neither root nor the effective user, group or
// others may write to it, it has more than one link, or it holds more than
// unMaxSize bytes (0: no bound).
//
// tFreshSince, when not 0, is when the program that writes the file was
// started: a file last modified then or later may have more links.  Another
// user may link a file of root's that he can reach to the path, but link(2)
// leaves its modification time alone, so a planted link leads to a file
// older than that; one he makes to the fresh file itself (a file of root's
// he cannot write) changes nothing of its words.  Whole seconds, of the
// clock the kernel stamps files with: a file of root's modified earlier in
// the second in which the program started passes as fresh.
[[nodiscard]] int openChecked(const char *pcPath, const char *pcFunc, size_t unMaxSize,
                              time_t tFreshSince = 0);

class Fd {
public:
    explicit Fd(int iFd) : iFd_(iFd) {}
    ~Fd()
    {
        if (iFd_ >= 0) {
            close(iFd_);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    explicit operator bool() const { return iFd_ >= 0; }
    int get() const { return iFd_; }

private:
    int iFd_;
};

// A stdio stream over a checked file at a fixed path.
class File {
public:
    File(const char *pcPath, size_t unMaxSize, const char *pcFunc, time_t tFreshSince = 0)
        : pxFile_(nullptr)
    {
        const int iFd = openChecked(pcPath, pcFunc, unMaxSize, tFreshSince);
        if (iFd >= 0) {
            pxFile_ = fdopen(iFd, "r");
            if (pxFile_ == nullptr) {
                close(iFd);
            }
        }
    }
    ~File()
    {
        if (pxFile_ != nullptr) {
            fclose(pxFile_);
        }
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    explicit operator bool() const { return pxFile_ != nullptr; }
    FILE *get() const { return pxFile_; }

private:
    FILE *pxFile_;
};

}  // namespace usbfile

#endif
