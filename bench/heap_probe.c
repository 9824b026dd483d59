/*
 * The heap probe of scripts/footprint and bench/run, preloaded into the
 * program that loads libusbhosts.so: counts the blocks taken for the library
 * with malloc, calloc and realloc, by the library itself or by the C library
 * for the stream the library reads the status report from (the FILE that
 * fdopen makes and the buffer of its first read), but not the host calls'
 * blocks nor the C library's own, and writes to the descriptor named by
 * HEAP_PROBE_FD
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
#include <stdarg.h>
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
static int reporter;

static int in_object(void *address, const char *name)
{
    Dl_info info;
    return dladdr(address, &info) && info.dli_fname && strstr(info.dli_fname, name);
}

/* More than 0 while the C library works on a stream for the library. */
static int stream_calls;

/* The library's, when it called the allocator itself. */
static int for_library(void *caller)
{
    int yes;
    if (busy) return 0;
    busy = 1;
    yes = in_object(caller, "libusbhosts");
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
    if (stream_calls || for_library(__builtin_return_address(0))) take(p, n);
    return p;
}
void *calloc(size_t k, size_t n)
{
    void *p = __libc_calloc(k, n);
    if (stream_calls || for_library(__builtin_return_address(0))) take(p, k * n);
    return p;
}
void *realloc(void *old, size_t n)
{
    void *p;
    give(old);
    p = __libc_realloc(old, n);
    if (stream_calls || for_library(__builtin_return_address(0))) take(p, n);
    return p;
}
void free(void *p)
{
    give(p);
    __libc_free(p);
}

/* The stream calls the library makes (fdopen, then fscanf until the end;
 * fclose only frees): what the C library allocates inside them, when the
 * library made the call, is the library's.  glibc's headers name fscanf
 * __isoc99_fscanf, others fscanf; both are caught, by their symbols' names
 * (the headers may rename fscanf itself). */
static void *next(const char *name)
{
    void *fn;
    busy++;
    fn = dlsym(RTLD_NEXT, name);
    busy--;
    return fn;
}
FILE *fdopen(int fd, const char *mode)
{
    static FILE *(*real)(int, const char *);
    const int mine = for_library(__builtin_return_address(0));
    FILE *f;
    if (!real) *(void **)&real = next("fdopen");
    stream_calls += mine;
    f = real(fd, mode);
    stream_calls -= mine;
    return f;
}
static int scan(const char *real_name, void *caller, FILE *f, const char *format, va_list args)
{
    int (*real)(FILE *, const char *, va_list);
    const int mine = for_library(caller);
    int got;
    *(void **)&real = next(real_name);
    stream_calls += mine;
    got = real(f, format, args);
    stream_calls -= mine;
    return got;
}
int probe_isoc99_fscanf(FILE *f, const char *format, ...) __asm__("__isoc99_fscanf");
int probe_isoc99_fscanf(FILE *f, const char *format, ...)
{
    va_list args;
    int got;
    va_start(args, format);
    got = scan("__isoc99_vfscanf", __builtin_return_address(0), f, format, args);
    va_end(args);
    return got;
}
int probe_fscanf(FILE *f, const char *format, ...) __asm__("fscanf");
int probe_fscanf(FILE *f, const char *format, ...)
{
    va_list args;
    int got;
    va_start(args, format);
    got = scan("vfscanf", __builtin_return_address(0), f, format, args);
    va_end(args);
    return got;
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
}
__attribute__((destructor)) static void report(void) { write_line(); }
