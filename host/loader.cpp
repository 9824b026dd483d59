// Loading the library the way the daemon loads a service.
#include <dlfcn.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>

#include "loader.h"
#include "sandbox.h"
#include "usbhosts/usbhosts.h"

#ifndef USBHOSTS_DEFAULT_LIBRARY
#error "USBHOSTS_DEFAULT_LIBRARY must name the library built with the stand-in host"
#endif

namespace host {

// The library's undefined symbols (the host calls, syslog) resolve to the
// program that loads it, which exports its own.  They are defined in this
// static library, whose objects a program links only when something names
// one of their symbols: this table names one of each file (host_calls.cpp,
// syslog_capture.cpp), so that every program that loads the library has
// them all, whatever else it uses.
using AnyFunction = void (*)();
extern const AnyFunction kCallsTheLibraryResolves[];
const AnyFunction kCallsTheLibraryResolves[] = {
    reinterpret_cast<AnyFunction>(&help_calloc),
    reinterpret_cast<AnyFunction>(&syslog),
};

bool Library::open(const std::string &path, std::string *error)
{
    close();
    auto fail = [&](const std::string &why) {
        if (error != nullptr) {
            *error = why;
        }
        close();
        return false;
    };

    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        // The loader's text names the file already.
        return fail(std::string("cannot load the library: ") +
                    (why != nullptr ? why : path + ": unknown error"));
    }
    id_ = static_cast<SlId *>(dlsym(handle_, "_sl_id"));
    if (id_ == nullptr) {
        return fail(path + " has no symbol _sl_id");
    }
    void *entry = dlsym(handle_, "sl_usb_hosts_handler");
    if (entry == nullptr) {
        return fail(path + " has no symbol sl_usb_hosts_handler");
    }
    handler_ = reinterpret_cast<int32_t (*)(SlToCall *, SlData *)>(entry);
    return true;
}

void Library::close()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
    handle_ = nullptr;
    id_ = nullptr;
    handler_ = nullptr;
}

Library::~Library() { close(); }

void *Library::symbol(const char *name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

std::string defaultLibraryPath()
{
    const char *fromEnvironment = std::getenv("USBHOSTS_LIBRARY");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        return fromEnvironment;
    }
    return USBHOSTS_DEFAULT_LIBRARY;
}

const Library *processLibrary(bool inSandbox, LoadFailure *failure, std::string *why)
{
    // Never closed: the handler's globals and the nodes it handed out must
    // outlive every static that may still reach them at exit.
    static Library *opened = nullptr;
    std::string reason;
    LoadFailure failed = LoadFailure::kNone;
    if (inSandbox && !sandbox::enter(&reason)) {
        failed = LoadFailure::kNoSandbox;
    } else if (opened == nullptr) {
        auto *library = new Library;
        if (library->open(defaultLibraryPath(), &reason)) {
            opened = library;
        } else {
            delete library;
            failed = LoadFailure::kNotLoaded;
        }
    }
    if (failure != nullptr) {
        *failure = failed;
    }
    if (failed != LoadFailure::kNone) {
        if (why != nullptr) {
            *why = reason;
        }
        return nullptr;
    }
    return opened;
}

const Library &processLibraryOrExit(const char *who)
{
    LoadFailure failure = LoadFailure::kNone;
    std::string why;
    const Library *library = processLibrary(true, &failure, &why);
    if (library == nullptr) {
        if (failure == LoadFailure::kNoSandbox) {
            std::fprintf(stderr, "%s: no private mount namespace, nothing run: %s\n", who,
                         why.c_str());
            std::exit(77);
        }
        std::fprintf(stderr, "%s: %s\n", who, why.c_str());
        std::exit(1);
    }
    return *library;
}

}  // namespace host
