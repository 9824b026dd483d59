// Stand-in for the configuration daemon, whole, for the programs that run
// the library in it (the field tool, the tests, the benchmarks, the fuzz
// targets); free to use the standard library.  One header per job:
#ifndef USBHOSTS_HOST_HOST_H
#define USBHOSTS_HOST_HOST_H

#include "allocations.h"     // the blocks the host handed out, and releasing them
#include "callback_table.h"  // pfnGetLogSettings and pfnGetFromDb
#include "database.h"        // the data model and its database
#include "loader.h"          // loading the .so as the daemon does
#include "request.h"         // serving one request, reading its outcome back
#include "sandbox.h"         // the library's fixed paths in a private mount namespace
#include "state.h"           // the host's switches and records (theHost())
#include "trace.h"           // the JSON trace line of a request served
#include "usbhosts/usbhosts.h"

#endif
