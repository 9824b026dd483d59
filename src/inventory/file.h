// Files at the library's fixed paths: opened without blocking and taken only
// when they are regular files (a FIFO or a device there would hold the
// request for ever, or hand out data without end), and closed on every path
// out of their scope.
#ifndef USBHOSTS_INVENTORY_FILE_H
#define USBHOSTS_INVENTORY_FILE_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "service/log.h"

namespace usbfile {

// A descriptor for reading the regular file at pcPath (a symbolic link to
// one is taken), or -1: it cannot be opened, or it is no regular file, which
// is logged in pcFunc's name.
inline int openRegular(const char *pcPath, const char *pcFunc)
{
    const int iFd = open(pcPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (iFd < 0) {
        return -1;
    }
    // Asked of the descriptor, so that what is read is what was checked.
    struct stat xStat;
    if (fstat(iFd, &xStat) != 0 || !S_ISREG(xStat.st_mode)) {
        close(iFd);
        USB_ERROR(pcFunc, "%s is not a regular file.\n", pcPath);
        return -1;
    }
    return iFd;
}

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

// A stdio stream over a regular file at a fixed path.
class File {
public:
    File(const char *pcPath, const char *pcMode, const char *pcFunc) : pxFile_(nullptr)
    {
        const int iFd = openRegular(pcPath, pcFunc);
        if (iFd >= 0) {
            pxFile_ = fdopen(iFd, pcMode);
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
