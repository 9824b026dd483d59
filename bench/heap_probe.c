/*
 * The heap probe of scripts/footprint, preloaded into usbhosts-sim: counts
 * the blocks that libusbhosts.so itself takes with malloc, calloc and realloc
 * (the host calls' and the C library's own allocations are not the
 * library's), and at exit writes to the descriptor named by HEAP_PROBE_FD
 *
 *   PEAK LARGEST COUNT HELD LOST
 *
 * in bytes and blocks: the most held at once, the largest block, how many
 * were taken, what is still held, and how many could not be tracked (more
 * than SLOTS at once).  Only the process that loaded it reports, not the
 * children it forks.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);

#define SLOTS 256
static struct {
    void *p;
    size_t n;
} live[SLOTS];
static size_t cur, peak, largest, count, lost;
static int busy;
static pid_t owner;

static int from_library(void *caller)
{
    Dl_info info;
    int yes = 0;
    if (busy) return 0;
    busy = 1;
    if (dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "libusbhosts")) yes = 1;
    busy = 0;
    return yes;
}
static void take(void *p, size_t n)
{
    int i;
    if (!p) return;
    for (i = 0; i < SLOTS; i++) {
        if (!live[i].p) {
            live[i].p = p;
            live[i].n = n;
            break;
        }
    }
    if (i == SLOTS) lost++;
    cur += n;
    count++;
    if (cur > peak) peak = cur;
    if (n > largest) largest = n;
}
static void give(void *p)
{
    int i;
    if (!p) return;
    for (i = 0; i < SLOTS; i++) {
        if (live[i].p == p) {
            cur -= live[i].n;
            live[i].p = 0;
            return;
        }
    }
}
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    if (from_library(__builtin_return_address(0))) take(p, n);
    return p;
}
void *calloc(size_t k, size_t n)
{
    void *p = __libc_calloc(k, n);
    if (from_library(__builtin_return_address(0))) take(p, k * n);
    return p;
}
void *realloc(void *old, size_t n)
{
    void *p;
    give(old);
    p = __libc_realloc(old, n);
    if (from_library(__builtin_return_address(0))) take(p, n);
    return p;
}
void free(void *p)
{
    give(p);
    __libc_free(p);
}
__attribute__((constructor)) static void start(void) { owner = getpid(); }
__attribute__((destructor)) static void report(void)
{
    /* To an inherited descriptor: the simulator mounts a /tmp of its own. */
    char line[160];
    const char *fd = getenv("HEAP_PROBE_FD");
    int len;
    if (!fd || getpid() != owner) return;
    len = snprintf(line, sizeof line, "%lu %lu %lu %lu %lu\n", (unsigned long)peak,
                   (unsigned long)largest, (unsigned long)count, (unsigned long)cur,
                   (unsigned long)lost);
    if (write(atoi(fd), line, len) != len) {}
}
