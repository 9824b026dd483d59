// Loading the library the way the daemon loads a service.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "loader.h"
#include "sandbox.h"

#ifndef USBHOSTS_DEFAULT_LIBRARY
#error "USBHOSTS_DEFAULT_LIBRARY must name the library built with the stand-in host"
#endif

namespace host {

bool Library::open(const std::string &path, std::string *error)
{
    // The C host calls live beside theHost(); naming it here links them into
    // every program that loads the library, whatever else it uses.
    (void)theHost();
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
