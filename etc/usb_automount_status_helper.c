/*
 * The two things the status script needs that a shell and the applets of a
 * firmware's busybox cannot give it, installed beside the script:
 *
 *   usb_automount_status_helper statfs PATH
 *       prints the file system statistics of PATH as five numbers: the
 *       fundamental block size, the block size, and the total, free and
 *       available blocks (statfs(2); a default busybox has no stat -f)
 *   usb_automount_status_helper put FILE NAME
 *       puts FILE at NAME in one atomic step, whatever NAME holds: rename(2)
 *       replaces a file, a link or a FIFO; a directory, which rename(2)
 *       cannot replace, is swapped out with renameat2(RENAME_EXCHANGE), so
 *       that the directory ends up at FILE's name, and removed there when
 *       empty (a full one is left there and its name printed).  Nothing is
 *       ever moved into a directory or followed.
 *
 * Exit status: 0 done; 1 failed (the reason on standard error); 2 a wrong
 * command line; 3 (put) the kernel or the file system refuses the exchange,
 * so that the caller can fall back to moving the directory aside.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

enum { kDone = 0, kFailed = 1, kUsage = 2, kRefused = 3 };

/* A directory that keeps coming back after each swap is not chased for
 * ever. */
enum { kPutTries = 8 };

static const char kName[] = "usb_automount_status_helper";

static int fail(const char *pcWhat, const char *pcPath)
{
    fprintf(stderr, "%s: %s %s: %s\n", kName, pcWhat, pcPath, strerror(errno));
    return kFailed;
}

/* Through the system call: uClibc-ng and older glibc have no wrapper. */
static int exchange(const char *pcA, const char *pcB)
{
#ifdef SYS_renameat2
    return (int)syscall(SYS_renameat2, AT_FDCWD, pcA, AT_FDCWD, pcB, RENAME_EXCHANGE);
#else
    (void)pcA;
    (void)pcB;
    errno = ENOSYS;
    return -1;
#endif
}

static int do_statfs(const char *pcPath)
{
    struct statfs xFs;
    if (statfs(pcPath, &xFs) != 0) {
        return fail("cannot read the file system statistics of", pcPath);
    }
    printf("%llu %llu %llu %llu %llu\n", (unsigned long long)xFs.f_frsize,
           (unsigned long long)xFs.f_bsize, (unsigned long long)xFs.f_blocks,
           (unsigned long long)xFs.f_bfree, (unsigned long long)xFs.f_bavail);
    return fflush(stdout) == 0 ? kDone : kFailed;
}

static int do_put(const char *pcFile, const char *pcName)
{
    for (int i = 0; i < kPutTries; i++) {
        if (rename(pcFile, pcName) == 0) {
            return kDone;
        }
        if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) {
            return fail("cannot rename onto", pcName);
        }
        if (exchange(pcFile, pcName) != 0) {
            if (errno == ENOENT) {
                continue; /* the directory went away: rename again */
            }
            if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
                fprintf(stderr, "%s: cannot exchange %s with %s: %s\n", kName, pcFile, pcName,
                        strerror(errno));
                return kRefused;
            }
            return fail("cannot exchange with", pcName);
        }
        /* The report is at the name; what was there now has the file's
         * name.  Whatever took the name between the rename and the swap
         * is removed the same way: never recursively. */
        if (rmdir(pcFile) != 0) {
            if (errno == ENOTDIR) {
                (void)unlink(pcFile);
            } else {
                printf("%s\n", pcFile);
            }
        }
        return fflush(stdout) == 0 ? kDone : kFailed;
    }
    errno = EBUSY;
    return fail("the name keeps being taken:", pcName);
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "statfs") == 0) {
        return do_statfs(argv[2]);
    }
    if (argc == 4 && strcmp(argv[1], "put") == 0) {
        return do_put(argv[2], argv[3]);
    }
    fprintf(stderr, "usage: %s statfs PATH | put FILE NAME\n", kName);
    return kUsage;
}
