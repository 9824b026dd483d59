// One run of the simulator: the actions served one after the other on the
// loaded library, their output, and what --strict counts against the run.
#ifndef USBHOSTS_TOOL_SESSION_H
#define USBHOSTS_TOOL_SESSION_H

#include <cstdio>
#include <string>
#include <vector>

#include "bus.h"
#include "host.h"
#include "options.h"

namespace sim {

// A warning: what it is about (an input as given, an action as written;
// empty for the run), and what is wrong.
struct Warning {
    std::string about;
    std::string text;
};

class Session {
public:
    Session(const host::Library &lib, Format format, FILE *trace, bool all, size_t width)
        : lib_(lib), format_(format), trace_(trace), all_(all), width_(width)
    {
    }
    void serve(const Step &action);
    // "usbhosts-sim: warning: ABOUT: TEXT" on standard error, and with
    // --format json also {"warning": TEXT, "about": ABOUT} on standard output.
    void warn(const Warning &warning);
    long warnings() const { return warnings_; }
    // Requests that answered a non-zero code or had entries refused.
    long failedRequests() const { return failedRequests_; }

private:
    void info() const;
    void show(const std::string &prefix) const;
    void summary() const;
    void tree(bool interfaces);
    void diff() const;
    void request(const Step &action);
    // The listing at the library's path as the next USB refresh reads it;
    // empty, and a warning, when it is no regular file or too large.
    std::string listingInPlace();
    // Says so when a disable or enable names no MountedDevice instance.
    void checkInstance(const Step &action);
    // The mount paths a disable N has the script unmount: every partition
    // of the instance's serial number; a warning when disks share it.
    std::vector<std::string> unmounted(const Step &action);

    const host::Library &lib_;
    Format format_;
    FILE *trace_;
    bool all_;
    size_t width_;  // of text output's lines
    long warnings_ = 0;
    long failedRequests_ = 0;
    bool served_ = false;               // a request has been served
    std::vector<host::Object> before_;  // the data model before the last request
    bool usbServed_ = false;            // a USB refresh has been served
    bool reportRead_ = false;           // a storage refresh or a disable has been served
    Bus bus_;                           // the bus of the last USB refresh
    Bus busBefore_;                     // ... as it stood before the last request
};

}  // namespace sim

#endif
