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

}  // namespace

void usb_log_emit(usblog::Kind eKind, const char *pcFunc, int iLine, const char *pcFormat, ...)
{
    if ((unlibusbhostsLogType & (usblog::kSinkSyslog | usblog::kSinkConsole)) == 0) {
        return;
    }
    // The prefix with the function name and line (the library's own names:
    // nothing there to escape), then the statement's message behind it.
    char sText[kMessageSize];
    const int iPrefix = snprintf(sText, sizeof(sText), "libusbhosts{%s, %d}:", pcFunc, iLine);
    const size_t unPrefix = iPrefix > 0 ? static_cast<size_t>(iPrefix) : 0;
    va_list xArgs;
    va_start(xArgs, pcFormat);
    (void)usb_log_format(sText + unPrefix, sizeof(sText) - unPrefix, pcFormat, xArgs);
    va_end(xArgs);

    const usblog::KindInfo &xKind = usblog::info(eKind);
    if (unlibusbhostsLogType & usblog::kSinkSyslog) {
        syslog(xKind.unPriority, "%s", sText);
    }
    if (unlibusbhostsLogType & usblog::kSinkConsole) {
        (void)usb_log_printConsole(xKind.acColour, xKind.acName, sText);
    }
}
