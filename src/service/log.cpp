#include "service/log.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

uint16_t unlibusbhostsLogLevel = 5;
uint16_t unlibusbhostsLogType = usblog::kSinkSyslog;

namespace {

// usb_log_printConsole with its arguments as a list, so that the console
// sink can hand on those of its own call.
__attribute__((format(printf, 3, 0))) int usb_log_vprintConsole(const char *pcColour,
                                                                const char *pcLevel,
                                                                const char *pcFormat, va_list xArgs)
{
    char sHeader[256];
    char sTime[50];
    memset(sHeader, 0, sizeof(sHeader));
    memset(sTime, 0, sizeof(sTime));

    struct timeval xNow;
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, nullptr);
    const time_t nSeconds = xNow.tv_sec;
    const struct tm *pxLocal = localtime(&nSeconds);
    if (pxLocal != nullptr) {
        strftime(sTime, sizeof(sTime), "%d-%m-%Y %T", pxLocal);
    }
    snprintf(sHeader, sizeof(sHeader), "%s<%s> [%s] ", pcColour, sTime, pcLevel);

    fputs(sHeader, stdout);
    vprintf(pcFormat, xArgs);
    fputs("\033[0m", stdout);
    return fflush(stdout);
}

}  // namespace

int usb_log_printConsole(const char *pcColour, const char *pcLevel, const char *pcFormat, ...)
{
    va_list xArgs;
    va_start(xArgs, pcFormat);
    const int iRc = usb_log_vprintConsole(pcColour, pcLevel, pcFormat, xArgs);
    va_end(xArgs);
    return iRc;
}

void usb_log_emit(usblog::Kind eKind, const char *pcFormat, ...)
{
    const usblog::KindInfo &xKind = usblog::info(eKind);
    va_list xArgs;
    if (unlibusbhostsLogType & usblog::kSinkSyslog) {
        va_start(xArgs, pcFormat);
        vsyslog(xKind.iPriority, pcFormat, xArgs);
        va_end(xArgs);
    }
    if (unlibusbhostsLogType & usblog::kSinkConsole) {
        va_start(xArgs, pcFormat);
        (void)usb_log_vprintConsole(xKind.pcColour, xKind.pcName, pcFormat, xArgs);
        va_end(xArgs);
    }
}
