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

// One console record of an already formatted message.
int usb_log_writeConsole(const char *pcColour, const char *pcLevel, const char *pcText)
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
    fputs(pcText, stdout);
    fputs("\033[0m", stdout);
    return fflush(stdout);
}

}  // namespace

int usb_log_printConsole(const char *pcColour, const char *pcLevel, const char *pcFormat, ...)
{
    char sText[kMessageSize];
    va_list xArgs;
    va_start(xArgs, pcFormat);
    (void)usb_log_format(sText, sizeof(sText), pcFormat, xArgs);
    va_end(xArgs);
    return usb_log_writeConsole(pcColour, pcLevel, sText);
}

void usb_log_emit(usblog::Kind eKind, const char *pcFormat, ...)
{
    const usblog::KindInfo &xKind = usblog::info(eKind);
    if ((unlibusbhostsLogType & (usblog::kSinkSyslog | usblog::kSinkConsole)) == 0) {
        return;
    }
    char sText[kMessageSize];
    va_list xArgs;
    va_start(xArgs, pcFormat);
    (void)usb_log_format(sText, sizeof(sText), pcFormat, xArgs);
    va_end(xArgs);
    if (unlibusbhostsLogType & usblog::kSinkSyslog) {
        syslog(xKind.iPriority, "%s", sText);
    }
    if (unlibusbhostsLogType & usblog::kSinkConsole) {
        (void)usb_log_writeConsole(xKind.pcColour, xKind.pcName, sText);
    }
}
