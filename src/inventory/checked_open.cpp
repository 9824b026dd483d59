#include "inventory/checked_open.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "service/log.h"

namespace usbfile {

namespace {

// O_NOFOLLOW: a symbolic link at the path is refused, whoever made it; the
// gateway's own files at these paths are never links.  O_NOCTTY: a terminal
// planted at the path is no regular file and is refused, but by then it has
// been opened, and a session leader without a terminal (as a daemon is)
// would otherwise take it as its own.
constexpr int kOpenFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;

// Why a file is refused; a reason that names a number is followed by it.
struct Refusal {
    const char *pcWhy;  // null: the file is accepted
    bool bNumbered;
    unsigned unNumber;
};

bool usb_file_trusted(uid_t nUid) { return nUid == 0 || nUid == geteuid(); }

// What makes the open file's words untrustworthy, if anything.  Writable by
// others: a write bit for the group or for the rest, whoever is in the
// group; the library cannot tell who may be.
Refusal usb_file_judge(const struct stat &xStat, size_t unMaxSize, time_t tFreshSince)
{
    if (!S_ISREG(xStat.st_mode)) {
        return {"not a regular file", false, 0};
    }
    if (!usb_file_trusted(xStat.st_uid)) {
        return {"owned by uid ", true, static_cast<unsigned>(xStat.st_uid)};
    }
    if ((xStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {"writable by group or others", false, 0};
    }
    if (xStat.st_nlink != 1 && (tFreshSince == 0 || xStat.st_mtime < tFreshSince)) {
        return {"a link count of ", true, static_cast<unsigned>(xStat.st_nlink)};
    }
    if (unMaxSize != 0 && static_cast<unsigned long long>(xStat.st_size) > unMaxSize) {
        return {"more bytes than ", true, static_cast<unsigned>(unMaxSize)};
    }
    return {nullptr, false, 0};
}

}  // namespace

int openChecked(const char *pcPath, const char *pcFunc, size_t unMaxSize, time_t tFreshSince)
{
    Refusal xRefusal{nullptr, false, 0};
    int iFd = open(pcPath, kOpenFlags);
    if (iFd < 0) {
        if (errno != ELOOP) {
            return -1;  // nothing there to open
        }
        xRefusal = {"a symbolic link", false, 0};
    } else {
        struct stat xStat;
        xRefusal = (fstat(iFd, &xStat) == 0) ? usb_file_judge(xStat, unMaxSize, tFreshSince)
                                             : Refusal{"of unreadable status", false, 0};
    }
    if (xRefusal.pcWhy == nullptr) {
        return iFd;
    }
    if (iFd >= 0) {
        close(iFd);
    }
    if (xRefusal.bNumbered) {
        USB_ERROR(pcFunc, "%s is refused: %s%u.\n", pcPath, xRefusal.pcWhy, xRefusal.unNumber);
    } else {
        USB_ERROR(pcFunc, "%s is refused: %s.\n", pcPath, xRefusal.pcWhy);
    }
    return -1;
}

}  // namespace usbfile
