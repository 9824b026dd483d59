// Files at the library's fixed paths.  The library reads them as root from
// places other users can write to (/tmp is everybody's), so a file is taken
// only when nobody but root or the library's own user can have put its words
// there: checked on the opened descriptor before a byte is read, opened
// without blocking (a FIFO would hold the request for ever) and so that a
// terminal can never become the host's controlling terminal.
#ifndef USBHOSTS_INVENTORY_FILE_H
#define USBHOSTS_INVENTORY_FILE_H

#include <stddef.h>
#include <stdio.h>
#include <unistd.h>

namespace usbfile {

// A fixed path: its directory, the name in it, and the whole path that
// messages name.
struct FixedPath {
    const char *pcDir;
    const char *pcName;
    const char *pcPath;
};

// A descriptor for reading the file at xPath, or -1.  -1 without a message
// when there is nothing to open; -1 with an ERROR in pcFunc's name giving
// the reason when the file is refused: it is not a regular file, its owner
// is neither root nor the effective user, group or others may write to it,
// it has more than one link, or it holds more than unMaxSize bytes (0: no
// bound).  A symbolic link at the path is followed once, and only when root
// or the effective user owns it, as the kernel's protected-symlink rule
// follows a link in a sticky directory; a link to a further link is refused.
[[nodiscard]] int openChecked(const FixedPath &xPath, const char *pcFunc, size_t unMaxSize);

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
    File(const FixedPath &xPath, size_t unMaxSize, const char *pcFunc) : pxFile_(nullptr)
    {
        const int iFd = openChecked(xPath, pcFunc, unMaxSize);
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
