// The stand-in daemon's state, one per process: the switches that shape its
// calls, what it records of them, and its database.
#ifndef USBHOSTS_HOST_STATE_H
#define USBHOSTS_HOST_STATE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database.h"

namespace host {

struct LogRecord {
    int priority;         // syslog priority
    std::string message;  // formatted text
};

// Everything the host calls see; one per process.
struct Host {
    Database db;
    uint32_t logSettings = 0;        // answer of pfnGetLogSettings
    long logSettingsQueries = 0;     // calls of pfnGetLogSettings
    bool nullLogSettingsFn = false;  // callback table without pfnGetLogSettings
    bool nullGetFromDbFn = false;    // callback table without pfnGetFromDb
    bool dbDropTrailingDot = false;  // pfnGetFromDb hands names without their dot
    int32_t dbFailCode = 0;          // pfnGetFromDb fails with this code (objects still filled)
    bool dbFailEmpty = false;        // ... and leaves the list empty
    // The k-th allocation (1-based; help_calloc, help_addObjList and
    // help_addParamList counted together) fails; 0: none.
    long failAllocAt = 0;
    long allocCount = 0;  // allocations made since the last reset (Request::run resets it)
    std::vector<std::string> spawned;  // command lines given to scapi_spawn
    std::vector<LogRecord> syslog;     // captured system-logger records
    bool keepSyslog = true;            // false: messages are formatted, then dropped (fuzzing)
    bool echoSyslog = false;           // also print them on stderr
    bool forwardSyslog = false;        // also hand them to the real system logger
    std::vector<std::string> dbReads;  // paths read through pfnGetFromDb
    long freedLists = 0;               // lists released through help_freeObjList
    bool skipTrace = false;            // Request::run leaves Outcome::trace empty (fuzzing)
    long badFrees = 0;                 // help_freeObjList given a block it never handed out
    // Called first thing in every host call the library makes, with the
    // call's name ("help_calloc", "pfnGetFromDb", "scapi_spawn", ...): a
    // daemon that serves other work while it waits.  Empty: none.
    std::function<void(const char *call)> inHostCall;
};
Host &theHost();
// Puts the host back as a fresh process has it: releaseAll(), then every
// switch, record and the database reset.
void resetHost();

// What every host call does first: runs Host::inHostCall, when set.
void enterHostCall(const char *call);

}  // namespace host

#endif
