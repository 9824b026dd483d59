// The host framework's calls as the daemon provides them to a loaded library,
// with C linkage so that the library's undefined symbols resolve to them:
// allocations (counted, and refused where the fault switch says), object
// and parameter nodes, freeing a list, and spawning a command.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "allocations.h"
#include "object_lists.h"
#include "sandbox.h"
#include "state.h"

namespace {

// One allocation through the host calls: counted, and refused when the
// fault switch names it.
bool allocationAllowed()
{
    host::Host &h = host::theHost();
    ++h.allocCount;
    return h.failAllocAt == 0 || h.allocCount != h.failAllocAt;
}

}  // namespace

using namespace host;
using namespace host::detail;

extern "C" {

void *help_calloc(size_t nmemb, size_t size, const char * /*pcFile*/, int /*iLine*/)
{
    enterHostCall("help_calloc");
    if (!allocationAllowed()) {
        return nullptr;
    }
    if (size != 0 && nmemb > static_cast<size_t>(-1) / size) {
        return nullptr;
    }
    return hostCalloc(nmemb * size, currentOwner());
}

ObjList *help_addObjList(ObjList *pxList, const char *pcName, uint16_t /*unServiceId*/,
                         int32_t /*iReserved*/, uint32_t unOperation, int32_t /*iReserved2*/)
{
    enterHostCall("help_addObjList");
    if (pxList == nullptr || !allocationAllowed()) {
        return nullptr;
    }
    return appendObject(pxList, pcName, 0, Origin::kAppended, unOperation, ownerFor(pxList));
}

ParamList *help_addParamList(ObjList *pxObj, const char *pcName, int32_t /*iReserved*/,
                             const char *pcValue, int32_t /*iReserved2*/)
{
    enterHostCall("help_addParamList");
    if (pxObj == nullptr || !allocationAllowed()) {
        return nullptr;
    }
    return appendParam(&pxObj->xParamList, pcName, pcValue, 0, ownerFor(pxObj));
}

void help_freeObjList(ObjList *pxList)
{
    enterHostCall("help_freeObjList");
    if (pxList == nullptr) {
        return;
    }
    if (releaseList(pxList)) {
        ++theHost().freedLists;
    } else {
        ++theHost().badFrees;
    }
}

int scapi_spawn(const char *pcCommand, int32_t /*iWait*/, int32_t * /*piTimeout*/)
{
    enterHostCall("scapi_spawn");
    try {
        theHost().spawned.emplace_back(pcCommand != nullptr ? pcCommand : "");
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (pcCommand == nullptr) {
        return -1;
    }
    const int served = sandbox::runScriptInProcess(pcCommand);
    if (served != -2) {
        return served;
    }
    // Whatever the host printed must come out before the command's own output.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", pcCommand, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // extern "C"
