// The stand-in daemon's state (state.h).
#include "state.h"

#include "allocations.h"

namespace host {

Host &theHost()
{
    static Host instance;
    return instance;
}

void resetHost()
{
    releaseAll();
    theHost() = Host{};
}

void enterHostCall(const char *call)
{
    if (theHost().inHostCall) {
        theHost().inHostCall(call);
    }
}

}  // namespace host
