#include "inventory/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include "service/log.h"

namespace usbfile {

namespace {

// O_NOFOLLOW: the last step of the path is never a link that was not looked
// at first.  O_NOCTTY: a terminal planted at the path is no regular file and
// is refused, but by then it has been opened, and a session leader without
// a terminal (as a daemon is) would otherwise take it as its own.
constexpr int kOpenFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;

enum Refusal : uint8_t {
    kAccepted,
    kLinkOwner,
    kLinkToLink,
    kLinkUnread,
    kChanged,
    kNotRegular,
    kOwner,
    kWritable,
    kLinks,
    kTooLarge,
};

// Why a file is refused, one reason after the other in one text (no table
// of pointers for the loader to relocate), in the order of Refusal; the
// reasons of kNumbered are followed by a number.
constexpr char kWhy[] = "\0"
                        "a symbolic link owned by uid \0"
                        "a symbolic link to a further link\0"
                        "a symbolic link that cannot be read whole\0"
                        "changed while it was opened\0"
                        "not a regular file\0"
                        "owned by uid \0"
                        "writable by group or others\0"
                        "a link count of \0"
                        "more bytes than ";
constexpr unsigned kNumbered = 1u << kLinkOwner | 1u << kOwner | 1u << kLinks | 1u << kTooLarge;

struct Verdict {
    Refusal eWhy;
    unsigned unNumber;
};

bool usb_file_trusted(uid_t nUid) { return nUid == 0 || nUid == geteuid(); }

bool usb_file_same(const struct stat &xA, const struct stat &xB)
{
    return xA.st_dev == xB.st_dev && xA.st_ino == xB.st_ino;
}

// What makes the open file's words untrustworthy, if anything.  Writable by
// others: a write bit for the group or for the rest, whoever is in the
// group; the library cannot tell who may be.
Verdict usb_file_judge(const struct stat &xStat, size_t unMaxSize)
{
    if (!S_ISREG(xStat.st_mode)) {
        return {kNotRegular, 0};
    }
    if (!usb_file_trusted(xStat.st_uid)) {
        return {kOwner, static_cast<unsigned>(xStat.st_uid)};
    }
    if ((xStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {kWritable, 0};
    }
    if (xStat.st_nlink != 1) {
        return {kLinks, static_cast<unsigned>(xStat.st_nlink)};
    }
    if (unMaxSize != 0 && static_cast<unsigned long long>(xStat.st_size) > unMaxSize) {
        return {kTooLarge, static_cast<unsigned>(unMaxSize)};
    }
    return {kAccepted, 0};
}

// The file the name in iDir stands for, opened and judged; its descriptor
// in *piFd when it is accepted, -1 otherwise (there is none, or it is
// refused).  Whatever the name held when it was looked at must still be
// there once the file is open.  Out of line: its stat records and the
// link's target stay out of the frame that logs a refusal, which sits on
// the refresh's deepest chain with the log's message.
__attribute__((noinline)) Verdict usb_file_open(int iDir, const char *pcName, size_t unMaxSize,
                                                int *piFd)
{
    *piFd = -1;
    struct stat xName;
    if (fstatat(iDir, pcName, &xName, AT_SYMLINK_NOFOLLOW) != 0) {
        return {kAccepted, 0};
    }
    const bool bLink = S_ISLNK(xName.st_mode);
    int iFd;
    if (bLink) {
        if (!usb_file_trusted(xName.st_uid)) {
            return {kLinkOwner, static_cast<unsigned>(xName.st_uid)};
        }
        char sTarget[256];
        const ssize_t nLen = readlinkat(iDir, pcName, sTarget, sizeof(sTarget));
        if (nLen <= 0 || static_cast<size_t>(nLen) >= sizeof(sTarget)) {
            return {kLinkUnread, 0};
        }
        sTarget[nLen] = '\0';
        // A relative target is relative to the link's own directory.
        iFd = openat(iDir, sTarget, kOpenFlags);
        if (iFd < 0) {
            return {errno == ELOOP ? kLinkToLink : kAccepted, 0};
        }
    } else {
        iFd = openat(iDir, pcName, kOpenFlags);
        if (iFd < 0) {
            return {errno == ELOOP ? kChanged : kAccepted, 0};
        }
    }
    // A link is never changed, only replaced: the same one still there
    // named the target just opened.  A name that is no link must name the
    // file opened.  (fstatat on the descriptor itself: one import less than
    // fstat, the same call in the kernel.)
    struct stat xOpen;
    bool bSame = !bLink || (fstatat(iDir, pcName, &xOpen, AT_SYMLINK_NOFOLLOW) == 0 &&
                            usb_file_same(xOpen, xName));
    bSame = bSame && fstatat(iFd, "", &xOpen, AT_EMPTY_PATH) == 0 &&
            (bLink || usb_file_same(xOpen, xName));
    const Verdict xVerdict = bSame ? usb_file_judge(xOpen, unMaxSize) : Verdict{kChanged, 0};
    if (xVerdict.eWhy != kAccepted) {
        close(iFd);
        iFd = -1;
    }
    *piFd = iFd;
    return xVerdict;
}

}  // namespace

int openChecked(const FixedPath &xPath, const char *pcFunc, size_t unMaxSize)
{
    const int iDir = openat(AT_FDCWD, xPath.pcDir, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (iDir < 0) {
        return -1;
    }
    int iFd = -1;
    const Verdict xVerdict = usb_file_open(iDir, xPath.pcName, unMaxSize, &iFd);
    close(iDir);
    if (xVerdict.eWhy != kAccepted) {
        // A reason without a number has none printed: precision 0 prints
        // nothing of the value 0.
        const bool bNumbered = ((kNumbered >> xVerdict.eWhy) & 1u) != 0;
        const char *pcWhy = kWhy;
        for (unsigned unSkip = xVerdict.eWhy; unSkip > 0; --unSkip) {
            pcWhy += strlen(pcWhy) + 1;
        }
        USB_ERROR(pcFunc, "%s is refused: %s%.*u.\n", xPath.pcPath, pcWhy, bNumbered ? 1 : 0,
                  bNumbered ? xVerdict.unNumber : 0u);
    }
    return iFd;
}

}  // namespace usbfile
