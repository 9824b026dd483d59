#include "service/log.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "text.h"

uint16_t unlibusbhostsLogLevel = 5;
uint16_t unlibusbhostsLogType = usblog::kSinkSyslog;

namespace {

// The message as both sinks write it, control bytes made visible; longer
// ones are cut to fit.
constexpr size_t kMessageSize = 768;

// One console record of an already formatted message: colour, time, level
// name, the message, the reset sequence; returns the flush's result.
int usb_log_printConsole(const char *pcColour, const char *pcLevel, const char *pcText)
{
    // The time stamp is "dd-mm-yyyy hh:mm:ss"; room for a longer year.
    char sTime[24];

    struct timeval xNow;
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, nullptr);
    const time_t nSeconds = xNow.tv_sec;
    const struct tm *pxLocal = localtime(&nSeconds);
    // Without a local time, or one that does not fit, the stamp is empty.
    if (pxLocal == nullptr || strftime(sTime, sizeof(sTime), "%d-%m-%Y %T", pxLocal) == 0) {
        sTime[0] = '\0';
    }
    // Written piece by piece into the stream's own buffer, flushed once: no
    // copy of the header in this frame, which the log's deepest callers
    // add to theirs.
    fputs(pcColour, stdout);
    fputs("<", stdout);
    fputs(sTime, stdout);
    fputs("> [", stdout);
    fputs(pcLevel, stdout);
    fputs("] ", stdout);
    fputs(pcText, stdout);
    fputs("\033[0m", stdout);
    return fflush(stdout);
}

// The message of one statement to the sinks of the mask.  Out of line, so
// that the variadic entry's register save area (176 bytes on x86-64) and
// this frame's message are two frames, each within the footprint's bound.
__attribute__((noinline, format(printf, 3, 0))) void usb_log_send(uint32_t unWhere,
                                                                  const char *pcFunc,
                                                                  const char *pcFormat,
                                                                  va_list xArgs)
{
    // The prefix with the function name and line written out (the library's
    // own names: nothing there to escape), then the statement's message
    // behind it, formatted once for both sinks.
    constexpr size_t kMaxFunc = 48;
    char sText[kMessageSize];
    char *const pcMessage = usbtext::Out(sText)
                                .text("libusbhosts{")
                                .text(pcFunc, kMaxFunc)
                                .text(", ")
                                .number(unWhere >> 2)
                                .text("}:")
                                .end();
    (void)usb_log_format(pcMessage, sizeof(sText) - static_cast<size_t>(pcMessage - sText),
                         pcFormat, xArgs);

    const usblog::KindInfo &xKind = usblog::info(static_cast<usblog::Kind>(unWhere & 3));
    if (unlibusbhostsLogType & usblog::kSinkSyslog) {
        syslog(xKind.unPriority, "%s", sText);
    }
    if (unlibusbhostsLogType & usblog::kSinkConsole) {
        (void)usb_log_printConsole(xKind.acColour, xKind.acName, sText);
    }
}

}  // namespace

void usb_log_emit(uint32_t unWhere, const char *pcFunc, const char *pcFormat, ...)
{
    if ((unlibusbhostsLogType & (usblog::kSinkSyslog | usblog::kSinkConsole)) == 0) {
        return;
    }
    va_list xArgs;
    va_start(xArgs, pcFormat);
    usb_log_send(unWhere, pcFunc, pcFormat, xArgs);
    va_end(xArgs);
}
