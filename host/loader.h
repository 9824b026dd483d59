// Loading libusbhosts.so the way the daemon loads a service.
#ifndef USBHOSTS_HOST_LOADER_H
#define USBHOSTS_HOST_LOADER_H

#include <cstdint>
#include <string>

#include "usbhosts/usbhosts.h"

namespace host {

// The loaded library, opened the way the daemon opens it.
class Library {
public:
    Library() = default;
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    // dlopen with RTLD_NOW | RTLD_LOCAL, then _sl_id and the handler; on
    // failure the reason (loader's text, or the symbol missing) in *error.
    bool open(const std::string &path, std::string *error);
    ~Library();
    SlId *id() const { return id_; }
    int32_t call(SlToCall *toCall, SlData *data) const { return handler_(toCall, data); }
    void *symbol(const char *name) const;
    void *handle() const { return handle_; }

private:
    void close();
    void *handle_ = nullptr;
    SlId *id_ = nullptr;
    int32_t (*handler_)(SlToCall *, SlData *) = nullptr;
};
// Default library path: $USBHOSTS_LIBRARY, else the build tree's copy.
std::string defaultLibraryPath();

// What kept processLibrary() from handing out the library.
enum class LoadFailure { kNone, kNoSandbox, kNotLoaded };

// The process's one library, opened from defaultLibraryPath() by the first
// call that gets that far and kept open until the process ends, so that every
// test, input or benchmark of a process talks to the same globals.  With
// inSandbox, the sandbox is entered first (sandbox::enter(): its directories
// to keep visible must be named before); a library opened by an earlier call
// without the sandbox stays as it was.  Null when entering or opening fails,
// what failed in *failure and why in *why.
const Library *processLibrary(bool inSandbox, LoadFailure *failure, std::string *why);

// processLibrary() in the sandbox, for a program that cannot go on without
// it: a failure is told on stderr after "who: " and ends the process with 77
// when the machine gives it no private mount namespace (nothing was run: the
// test drivers' "skipped"), else with 1.
const Library &processLibraryOrExit(const char *who);

}  // namespace host

#endif
