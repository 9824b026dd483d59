// The bytes in use on the heap, counted by the test program itself.
//
// The C libraries the suite runs on disagree about allocator statistics
// (glibc has mallinfo2, uClibc-ng only the older mallinfo, musl none), but
// all of them let a program interpose malloc, calloc, realloc and free: the
// library's calls, made through its PLT, reach these, which forward to the
// C library's own (the next definition in the lookup order) and keep a sum
// of malloc_usable_size over the blocks live.  Only the outermost call
// counts: a C library whose realloc or calloc calls malloc and free inside
// lands here again, and counting those too would count a block twice.
//
// AddressSanitizer brings its own allocator and interposes these names
// itself; there nothing is counted and heapInUse() stays 0.  valgrind
// replaces these definitions too, with the same result.
#include "fixture.h"

#if !defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);

MallocFn g_malloc = nullptr;
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
FreeFn g_free = nullptr;
std::atomic<size_t> g_inUse{0};
thread_local int t_depth = 0;

// What dlsym allocates while the names are being looked up (on some C
// libraries, nothing): served from here, never freed.
alignas(16) unsigned char g_early[4096];
std::atomic<size_t> g_earlyUsed{0};
bool g_resolving = false;

bool isEarly(const void *p)
{
    const auto *b = static_cast<const unsigned char *>(p);
    return b >= g_early && b < g_early + sizeof g_early;
}

void *early(size_t n)
{
    const size_t size = (n + 15) & ~static_cast<size_t>(15);
    const size_t at = g_earlyUsed.fetch_add(size);
    if (size < n || at + size > sizeof g_early) {
        errno = ENOMEM;
        return nullptr;
    }
    return g_early + at;  // static storage: zeroed
}

bool resolve()
{
    if (g_free != nullptr) {
        return true;
    }
    if (g_resolving) {
        return false;
    }
    g_resolving = true;
    g_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    g_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    g_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    g_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    g_resolving = false;
    return g_free != nullptr;
}

// Entered and left around every forwarded call; true for the outermost.
struct Outer {
    const bool outer = t_depth++ == 0;
    ~Outer() { --t_depth; }
};

void counted(void *p)
{
    if (p != nullptr) {
        g_inUse += malloc_usable_size(p);
    }
}

void uncounted(void *p)
{
    if (p != nullptr) {
        g_inUse -= malloc_usable_size(p);
    }
}

}  // namespace

extern "C" {

void *malloc(size_t n)
{
    if (!resolve()) {
        return early(n);
    }
    const Outer o;
    void *p = g_malloc(n);
    if (o.outer) {
        counted(p);
    }
    return p;
}

void *calloc(size_t count, size_t size)
{
    if (!resolve()) {
        return size != 0 && count > SIZE_MAX / size ? nullptr : early(count * size);
    }
    const Outer o;
    void *p = g_calloc(count, size);
    if (o.outer) {
        counted(p);
    }
    return p;
}

void *realloc(void *old, size_t n)
{
    if (old != nullptr && isEarly(old)) {
        void *p = malloc(n);
        if (p != nullptr) {
            const size_t room = static_cast<size_t>(g_early + sizeof g_early - static_cast<unsigned char *>(old));
            std::memcpy(p, old, n < room ? n : room);
        }
        return p;
    }
    if (!resolve()) {
        return old == nullptr ? early(n) : nullptr;
    }
    const Outer o;
    const size_t before = old != nullptr && o.outer ? malloc_usable_size(old) : 0;
    void *p = g_realloc(old, n);
    if (o.outer && (p != nullptr || n == 0)) {
        g_inUse -= before;
        counted(p);
    }
    return p;
}

void free(void *p)
{
    if (p == nullptr || isEarly(p) || !resolve()) {
        return;
    }
    const Outer o;
    if (o.outer) {
        uncounted(p);
    }
    g_free(p);
}

}  // extern "C"

namespace fx {

size_t heapInUse()
{
    return g_inUse.load();
}

}  // namespace fx

#else

namespace fx {

size_t heapInUse()
{
    return 0;
}

}  // namespace fx

#endif
