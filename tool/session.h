// One run of the simulator: the actions served one after the other on the
// loaded library, their output, and what --strict counts against the run.
#ifndef USBHOSTS_TOOL_SESSION_H
#define USBHOSTS_TOOL_SESSION_H

#include <cstdio>
#include <string>
#include <vector>

#include "host.h"
#include "options.h"

namespace sim {

class Session {
public:
    Session(const host::Library &lib, Format format, FILE *trace)
        : lib_(lib), format_(format), trace_(trace)
    {
    }
    void serve(const Step &action);
    // "usbhosts-sim: warning: ..." on standard error.
    void warn(const std::string &text);
    long warnings() const { return warnings_; }
    // Requests that answered a non-zero code or had entries refused.
    long failedRequests() const { return failedRequests_; }

private:
    void info() const;
    void show(const std::string &prefix) const;
    void summary() const;
    void diff() const;
    void request(const Step &action);

    const host::Library &lib_;
    Format format_;
    FILE *trace_;
    long warnings_ = 0;
    long failedRequests_ = 0;
    bool served_ = false;               // a request has been served
    std::vector<host::Object> before_;  // the data model before the last request
};

}  // namespace sim

#endif
