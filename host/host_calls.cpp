// The host framework's calls as the daemon provides them to a loaded library,
// with C linkage so that the library's undefined symbols resolve to them.
// theHost() lives here too: every user of the stand-in references it, which
// keeps this object (and with it the C calls) in executables that link the
// static library although nothing in them calls the C functions directly.
#include <dlfcn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "internal.h"

namespace host {

Host &theHost()
{
    static Host instance;
    return instance;
}

namespace detail {
namespace {

// Distinguishes the host's own mark from bytes nobody set.
constexpr unsigned char kMarkMagic[4] = {'u', 'h', 's', 't'};

}  // namespace

void markNode(ObjList *node, Origin origin, uint32_t operation)
{
    unsigned char *bytes = node->aucHost1;
    std::memcpy(bytes, kMarkMagic, sizeof(kMarkMagic));
    bytes[4] = static_cast<unsigned char>(origin);
    std::memcpy(bytes + 8, &operation, sizeof(operation));
}

NodeMark markOf(const ObjList *node)
{
    const unsigned char *bytes = node->aucHost1;
    NodeMark mark{Origin::kUnknown, 0};
    if (std::memcmp(bytes, kMarkMagic, sizeof(kMarkMagic)) != 0) {
        return mark;
    }
    mark.origin = static_cast<Origin>(bytes[4]);
    std::memcpy(&mark.operation, bytes + 8, sizeof(mark.operation));
    return mark;
}

void initHead(SlListLink *head)
{
    head->pxNext = head;
    head->pxPrev = head;
}

void append(SlListLink *head, SlListLink *link)
{
    if (head->pxNext == nullptr || head->pxPrev == nullptr) {
        initHead(head);
    }
    SlListLink *last = head->pxPrev;
    link->pxPrev = last;
    link->pxNext = head;
    last->pxNext = link;
    head->pxPrev = link;
}

template <size_t kSize>
static void copyBounded(char (&dest)[kSize], const char *text)
{
    const size_t length = text == nullptr ? 0 : strnlen(text, kSize - 1);
    if (length != 0) {
        std::memcpy(dest, text, length);
    }
    dest[length] = '\0';
}

void copyName(char (&dest)[SL_NAME_SIZE], const char *text) { copyBounded(dest, text); }
void copyValue(char (&dest)[SL_VALUE_SIZE], const char *text) { copyBounded(dest, text); }

ObjList *appendObject(ObjList *list, const char *name, int16_t objId, Origin origin,
                      uint32_t operation, const void *owner)
{
    auto *node = static_cast<ObjList *>(hostCalloc(sizeof(ObjList), owner));
    if (node == nullptr) {
        return nullptr;
    }
    copyName(node->acName, name);
    node->nObjId = objId;
    initHead(&node->xParamList);
    markNode(node, origin, operation);
    append(&list->xLink, &node->xLink);
    return node;
}

ParamList *appendParam(SlListLink *head, const char *name, const char *value, int16_t id,
                       const void *owner)
{
    auto *node = static_cast<ParamList *>(hostCalloc(sizeof(ParamList), owner));
    if (node == nullptr) {
        return nullptr;
    }
    copyName(node->acName, name);
    copyValue(node->acValue, value);
    node->nParamId = id;
    append(head, &node->xLink);
    return node;
}

std::string fieldText(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

bool releaseList(ObjList *list)
{
    if (list == nullptr || !isTracked(list)) {
        return false;
    }
    auto releaseObject = [](ObjList *object) {
        forEachParam(object, [](ParamList *param) { release(param); });
        release(object);
    };
    forEachObject(list, releaseObject);
    // A head node is a whole object node; whatever hangs from its own
    // parameter head goes with it.
    forEachParam(list, [](ParamList *param) { release(param); });
    release(list);
    return true;
}

}  // namespace detail

namespace {

using namespace detail;

void hostCall(const char *name)
{
    if (theHost().inHostCall) {
        theHost().inHostCall(name);
    }
}

// One allocation through the host calls: counted, and refused when the
// fault switch names it.
bool allocationAllowed()
{
    Host &h = theHost();
    ++h.allocCount;
    return h.failAllocAt == 0 || h.allocCount != h.failAllocAt;
}

uint32_t getLogSettings(uint16_t /*serviceId*/)
{
    hostCall("pfnGetLogSettings");
    Host &h = theHost();
    ++h.logSettingsQueries;
    return h.logSettings;
}

int32_t getFromDb(ObjList *list, void *scratch, const char *path, int32_t /*mode*/,
                  int32_t /*flags*/)
{
    hostCall("pfnGetFromDb");
    Host &h = theHost();
    try {
        h.dbReads.emplace_back(path != nullptr ? path : "");
        if (list == nullptr || path == nullptr) {
            return -1;
        }
        // The caller's area is the host's to fill: fill all of it, so that a
        // caller handing a smaller one is caught by the memory checkers.
        if (scratch != nullptr) {
            std::memset(scratch, 0x5a, SL_DB_SCRATCH_SIZE);
        }
        if (h.dbFailCode != 0 && h.dbFailEmpty) {
            return h.dbFailCode;
        }
        for (const Object *object : h.db.below(path)) {
            std::string name = object->path;
            if (h.dbDropTrailingDot && !name.empty() && name.back() == '.') {
                name.pop_back();
            }
            ObjList *node = appendObject(list, name.c_str(), object->objId, Origin::kDatabase, 0,
                                         ownerFor(list));
            if (node == nullptr) {
                return -12;
            }
            for (const Param &param : object->params) {
                if (appendParam(&node->xParamList, param.name.c_str(), param.value.c_str(),
                                param.id, ownerFor(list)) == nullptr) {
                    return -12;
                }
            }
        }
        return h.dbFailCode;
    } catch (const std::bad_alloc &) {
        return -12;
    }
}

}  // namespace

SlToCall *callbackTable()
{
    static SlToCall table{};
    table.pfnGetLogSettings = theHost().nullLogSettingsFn ? nullptr : &getLogSettings;
    table.pfnGetFromDb = theHost().nullGetFromDbFn ? nullptr : &getFromDb;
    return &table;
}

long liveAllocations() { return trackedCount(); }

void releaseAll() { releaseOwnedBy(nullptr); }

void resetHost()
{
    releaseAll();
    theHost() = Host{};
}

}  // namespace host

using namespace host;
using namespace host::detail;

extern "C" {

void *help_calloc(size_t nmemb, size_t size, const char * /*pcFile*/, int /*iLine*/)
{
    hostCall("help_calloc");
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
    hostCall("help_addObjList");
    if (pxList == nullptr || !allocationAllowed()) {
        return nullptr;
    }
    return appendObject(pxList, pcName, 0, Origin::kAppended, unOperation, ownerFor(pxList));
}

ParamList *help_addParamList(ObjList *pxObj, const char *pcName, int32_t /*iReserved*/,
                             const char *pcValue, int32_t /*iReserved2*/)
{
    hostCall("help_addParamList");
    if (pxObj == nullptr || !allocationAllowed()) {
        return nullptr;
    }
    return appendParam(&pxObj->xParamList, pcName, pcValue, 0, ownerFor(pxObj));
}

void help_freeObjList(ObjList *pxList)
{
    hostCall("help_freeObjList");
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
    hostCall("scapi_spawn");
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

// A library built with fortified headers calls these instead of syslog and
// vsyslog: the C library's own names, which the stand-in must define.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
void __syslog_chk(int priority, int flag, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// NOLINTNEXTLINE(bugprone-reserved-identifier)
void __vsyslog_chk(int priority, int flag, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The library logs through the C library's syslog; the stand-in takes the
// symbol over (the executables export their symbols) and records each message.
static void recordSyslog(int priority, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));
static void recordSyslog(int priority, const char *format, va_list args)
{
    Host &h = theHost();
    va_list forward;
    va_copy(forward, args);
    va_list sizing;
    va_copy(sizing, args);
    // One formatting for the common short message, a second only for a
    // long one.
    char shortText[1024];
    // The analyzer takes a va_list received as an argument, and so its
    // copy, for one never started.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(shortText, sizeof(shortText), format, sizing);
    va_end(sizing);
    if (!h.keepSyslog && !h.echoSyslog && !h.forwardSyslog) {
        // Formatting read every argument in full, which is what is checked.
        va_end(forward);
        return;
    }
    std::string message;
    if (length > 0 && static_cast<size_t>(length) < sizeof(shortText)) {
        message.assign(shortText, static_cast<size_t>(length));
    } else if (length > 0) {
        message.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&message[0], message.size(), format, args);
        message.resize(static_cast<size_t>(length));
    }
    if (h.echoSyslog) {
        std::string shown = message;
        while (!shown.empty() && shown.back() == '\n') {
            shown.pop_back();
        }
        std::fprintf(stderr, "syslog %d: %s\n", priority, shown.c_str());
    }
    if (h.forwardSyslog) {
        // The C library's own: this file takes the name over for the library.
        using VsyslogFn = void (*)(int, const char *, va_list);
        static const auto real = reinterpret_cast<VsyslogFn>(dlsym(RTLD_NEXT, "vsyslog"));
        if (real != nullptr) {
            real(priority, format, forward);
        }
    }
    va_end(forward);
    try {
        h.syslog.push_back(LogRecord{priority, std::move(message)});
    } catch (const std::bad_alloc &) {
    }
}

void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    recordSyslog(priority, format, args);
    va_end(args);
}

void __syslog_chk(int priority, int /*flag*/, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    recordSyslog(priority, format, args);
    va_end(args);
}

void vsyslog(int priority, const char *format, va_list args)
{
    recordSyslog(priority, format, args);
}

void __vsyslog_chk(int priority, int /*flag*/, const char *format, va_list args)
{
    recordSyslog(priority, format, args);
}

}  // extern "C"
