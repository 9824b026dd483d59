// Loading libusbhosts.so the way the daemon loads a service.
#ifndef USBHOSTS_HOST_LIBRARY_H
#define USBHOSTS_HOST_LIBRARY_H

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

}  // namespace host

#endif
