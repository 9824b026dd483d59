/*
 * The heap probe of scripts/footprint and bench/run, preloaded into the
 * program that loads libusbhosts.so: counts the blocks taken for the library
 * with malloc, calloc and realloc, by the library itself or by the C library
 * on its behalf (a stream it opens: the FILE and its buffer), but not the
 * host calls' blocks nor the C library's own, and writes to the descriptor
 * named by HEAP_PROBE_FD
 *
 *   PEAK LARGEST COUNT HELD LOST
 *
 * in bytes and blocks: the most held at once, the largest block, how many
 * were taken, what is still held, and how many could not be tracked (more
 * than SLOTS at once).  It writes that line at exit, and also whenever the
 * program calls heap_probe_mark(), which then starts the counts again from
 * nothing (what is still held stays held), so that one request can be
 * measured apart from those before it.  Only the process that loaded it
 * first reports: the children it starts (the status command's shell) inherit
 * the preload but not the right to report.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <execinfo.h>
#endif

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
static int reporter;

static int in_object(void *address, const char *name)
{
    Dl_info info;
    return dladdr(address, &info) && info.dli_fname && strstr(info.dli_fname, name);
}

/* The C library's own code, whatever its file is called (libc.so.6 of
 * glibc, libc.so.0 of uClibc-ng, libc.so of musl). */
static int in_c_library(void *address)
{
    Dl_info info;
    const char *base;
    if (!dladdr(address, &info) || !info.dli_fname) return 0;
    base = strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    return strncmp(base, "libc.", 5) == 0 || strncmp(base, "libc-", 5) == 0;
}

/* The library's, when it called the allocator itself or called into the C
 * library, which allocated: the first caller outside the C library (and
 * outside this probe) decides. */
static int for_library(void *caller)
{
    int yes = 0;
    if (busy) return 0;
    busy = 1;
    if (in_object(caller, "libusbhosts")) {
        yes = 1;
    }
#if defined(__GLIBC__)
    else if (in_c_library(caller)) {
        void *frames[48];
        const int n = backtrace(frames, 48);
        int i;
        for (i = 1; i < n; i++) {
            if (in_c_library(frames[i]) || in_object(frames[i], "heap-probe")) continue;
            yes = in_object(frames[i], "libusbhosts");
            break;
        }
    }
#endif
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
    if (for_library(__builtin_return_address(0))) take(p, n);
    return p;
}
void *calloc(size_t k, size_t n)
{
    void *p = __libc_calloc(k, n);
    if (for_library(__builtin_return_address(0))) take(p, k * n);
    return p;
}
void *realloc(void *old, size_t n)
{
    void *p;
    give(old);
    p = __libc_realloc(old, n);
    if (for_library(__builtin_return_address(0))) take(p, n);
    return p;
}
void free(void *p)
{
    give(p);
    __libc_free(p);
}

static void write_line(void)
{
    /* To an inherited descriptor: the simulator mounts a /tmp of its own. */
    char line[160];
    const char *fd = getenv("HEAP_PROBE_FD");
    int len;
    if (!fd || !reporter) return;
    len = snprintf(line, sizeof line, "%lu %lu %lu %lu %lu\n", (unsigned long)peak,
                   (unsigned long)largest, (unsigned long)count, (unsigned long)cur,
                   (unsigned long)lost);
    if (write(atoi(fd), line, len) != len) {}
}

void heap_probe_mark(void);
void heap_probe_mark(void)
{
    write_line();
    peak = cur;
    largest = count = lost = 0;
}

__attribute__((constructor)) static void start(void)
{
    /* The first process to load the probe marks the environment that its
     * children inherit. */
    if (!getenv("HEAP_PROBE_REPORTER")) {
        reporter = 1;
        setenv("HEAP_PROBE_REPORTER", "taken", 1);
    }
#if defined(__GLIBC__)
    {
        /* The unwinder is loaded at the first backtrace: now, not inside an
         * allocation. */
        void *frame[1];
        busy = 1;
        (void)backtrace(frame, 1);
        busy = 0;
    }
#endif
}
__attribute__((destructor)) static void report(void) { write_line(); }
