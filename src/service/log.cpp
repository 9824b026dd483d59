#include "service/log.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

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
    // Written piece by piece into the stream's buffer, then flushed once.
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

// The message of one statement to the sinks of the mask.  The message lives
// in this frame, not the variadic entry's: on x86-64 that entry holds a
// 176-byte register save area, and the two together would pass the 1 KiB
// that every frame of the library is held to (-Wstack-usage).
__attribute__((noinline, format(printf, 4, 0))) void usb_log_send(usblog::Kind eKind,
                                                                  const char *pcFunc, int iLine,
                                                                  const char *pcFormat,
                                                                  va_list xArgs)
{
    // The prefix with the function name and line (the library's own names:
    // nothing there to escape), then the statement's message behind it.
    char sText[kMessageSize];
    const int iPrefix = snprintf(sText, sizeof(sText), "libusbhosts{%.48s, %d}:", pcFunc, iLine);
    const size_t unPrefix = iPrefix > 0 ? static_cast<size_t>(iPrefix) : 0;
    (void)usb_log_format(sText + unPrefix, sizeof(sText) - unPrefix, pcFormat, xArgs);

    const usblog::KindInfo &xKind = usblog::info(eKind);
    if (unlibusbhostsLogType & usblog::kSinkSyslog) {
        syslog(xKind.unPriority, "%s", sText);
    }
    if (unlibusbhostsLogType & usblog::kSinkConsole) {
        (void)usb_log_printConsole(xKind.acColour, xKind.acName, sText);
    }
}

}  // namespace

void usb_log_emit(usblog::Kind eKind, const char *pcFunc, int iLine, const char *pcFormat, ...)
{
    if ((unlibusbhostsLogType & (usblog::kSinkSyslog | usblog::kSinkConsole)) == 0) {
        return;
    }
    va_list xArgs;
    va_start(xArgs, pcFormat);
    usb_log_send(eKind, pcFunc, iLine, pcFormat, xArgs);
    va_end(xArgs);
}
