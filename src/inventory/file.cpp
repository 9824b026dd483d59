#include "inventory/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "service/log.h"

namespace usbfile {

namespace {

// O_NOFOLLOW: the last step of the path is never a link that was not looked
// at first.  O_NOCTTY: a terminal planted at the path is no regular file and
// is refused, but by then it has been opened, and a session leader without
// a terminal (as a daemon is) would otherwise take it as its own.
constexpr int kOpenFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;

bool usb_file_trusted(uid_t nUid) { return nUid == 0 || nUid == geteuid(); }

bool usb_file_same(const struct stat &xA, const struct stat &xB)
{
    return xA.st_dev == xB.st_dev && xA.st_ino == xB.st_ino;
}

// The file the name in iDir stands for, opened; -1 when there is none or
// after a logged refusal.  Whatever the name held when it was looked at must
// still be there once the file is open, or the file is refused.
int usb_file_openName(int iDir, const FixedPath &xPath, const char *pcFunc)
{
    struct stat xName;
    if (fstatat(iDir, xPath.pcName, &xName, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    int iFd = -1;
    if (S_ISLNK(xName.st_mode)) {
        if (!usb_file_trusted(xName.st_uid)) {
            USB_ERROR(pcFunc, "%s is a symbolic link owned by uid %u.\n", xPath.pcPath,
                      static_cast<unsigned>(xName.st_uid));
            return -1;
        }
        char sTarget[256];
        const ssize_t nLen = readlinkat(iDir, xPath.pcName, sTarget, sizeof(sTarget));
        if (nLen <= 0 || static_cast<size_t>(nLen) >= sizeof(sTarget)) {
            USB_ERROR(pcFunc, "%s is a symbolic link that cannot be read whole.\n", xPath.pcPath);
            return -1;
        }
        sTarget[nLen] = '\0';
        // A relative target is relative to the link's own directory.
        iFd = openat(iDir, sTarget, kOpenFlags);
        if (iFd < 0 && errno == ELOOP) {
            USB_ERROR(pcFunc, "%s is a symbolic link to a further link.\n", xPath.pcPath);
            return -1;
        }
        // A link is never changed, only replaced: the same one still there
        // had the target just opened.
        struct stat xAgain;
        if (iFd >= 0 && (fstatat(iDir, xPath.pcName, &xAgain, AT_SYMLINK_NOFOLLOW) != 0 ||
                         !usb_file_same(xAgain, xName))) {
            close(iFd);
            iFd = -2;
        }
    } else {
        iFd = openat(iDir, xPath.pcName, kOpenFlags);
        if (iFd < 0 && errno == ELOOP) {
            iFd = -2;
        }
        struct stat xOpened;
        if (iFd >= 0 && (fstat(iFd, &xOpened) != 0 || !usb_file_same(xOpened, xName))) {
            close(iFd);
            iFd = -2;
        }
    }
    if (iFd == -2) {
        USB_ERROR(pcFunc, "%s changed while it was opened.\n", xPath.pcPath);
        return -1;
    }
    return iFd;
}

}  // namespace

int openChecked(const FixedPath &xPath, const char *pcFunc, size_t unMaxSize)
{
    const int iDir = open(xPath.pcDir, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (iDir < 0) {
        return -1;
    }
    const int iFd = usb_file_openName(iDir, xPath, pcFunc);
    close(iDir);
    if (iFd < 0) {
        return -1;
    }
    struct stat xStat;
    if (fstat(iFd, &xStat) != 0) {
        close(iFd);
        return -1;
    }
    // Writable by others: a write bit for the group or for the rest, whoever
    // is in the group; the library cannot tell who may be.
    if (!S_ISREG(xStat.st_mode)) {
        USB_ERROR(pcFunc, "%s is not a regular file.\n", xPath.pcPath);
    } else if (!usb_file_trusted(xStat.st_uid)) {
        USB_ERROR(pcFunc, "%s is owned by uid %u, neither root nor this process.\n", xPath.pcPath,
                  static_cast<unsigned>(xStat.st_uid));
    } else if ((xStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        USB_ERROR(pcFunc, "%s is writable by group or others (mode %04o).\n", xPath.pcPath,
                  static_cast<unsigned>(xStat.st_mode & 07777));
    } else if (xStat.st_nlink != 1) {
        USB_ERROR(pcFunc, "%s has %u links.\n", xPath.pcPath,
                  static_cast<unsigned>(xStat.st_nlink));
    } else if (unMaxSize != 0 && static_cast<unsigned long long>(xStat.st_size) > unMaxSize) {
        USB_ERROR(pcFunc, "%s is larger than %u bytes.\n", xPath.pcPath,
                  static_cast<unsigned>(unMaxSize));
    } else {
        return iFd;
    }
    close(iFd);
    return -1;
}

}  // namespace usbfile
