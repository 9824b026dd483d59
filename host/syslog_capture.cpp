// The system logger, captured: the stand-in's syslog, vsyslog and their
// fortified forms, which record each message in theHost().syslog.
#include <dlfcn.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "state.h"

using host::Host;
using host::LogRecord;
using host::theHost;

extern "C" {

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
