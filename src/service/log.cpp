#include "service/log.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "text.h"

uint16_t unlibusbhostsLogLevel = 5;
uint16_t unlibusbhostsLogType = usblog::kSinkSyslog;

namespace {

// usb_log_printConsole with its arguments as a list, so that the console
// sink can hand on those of its own call.
__attribute__((format(printf, 3, 0))) int usb_log_vprintConsole(const char *pcColour,
                                                                const char *pcLevel,
                                                                const char *pcFormat, va_list xArgs)
{
    // Colour, time and level name are the library's own short texts, so the
    // header always fits.
    char sHeader[96];
    char sTime[50];
    memset(sTime, 0, sizeof(sTime));

    struct timeval xNow;
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, nullptr);
    const time_t nSeconds = xNow.tv_sec;
    const struct tm *pxLocal = localtime(&nSeconds);
    if (pxLocal != nullptr) {
        strftime(sTime, sizeof(sTime), "%d-%m-%Y %T", pxLocal);
    }
    usbtext::Out(sHeader).text(pcColour).text("<").text(sTime).text("> [").text(pcLevel).text("] ");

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

void usb_log_emit(uint32_t unWhere, const char *pcFunc, const char *pcFormat, ...)
{
    // The prefix with the function name and line written out, then the
    // statement's own format: names hold no "%", and a name too long for
    // the buffer is cut before the format is, so that no directive is.
    constexpr size_t kMaxFunc = 48;
    char sFormat[sizeof("libusbhosts{, -2147483648}:") + kMaxFunc + usblog::kMaxFormat];
    usbtext::Out(sFormat)
        .text("libusbhosts{")
        .text(pcFunc, kMaxFunc)
        .text(", ")
        .number(unWhere >> 2)
        .text("}:")
        .text(pcFormat);

    const usblog::KindInfo &xKind = usblog::info(static_cast<usblog::Kind>(unWhere & 3));
    va_list xArgs;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (unlibusbhostsLogType & usblog::kSinkSyslog) {
        va_start(xArgs, pcFormat);
        vsyslog(xKind.unPriority, sFormat, xArgs);
        va_end(xArgs);
    }
    if (unlibusbhostsLogType & usblog::kSinkConsole) {
        va_start(xArgs, pcFormat);
        (void)usb_log_vprintConsole(xKind.acColour, xKind.acName, sFormat, xArgs);
        va_end(xArgs);
    }
#pragma GCC diagnostic pop
}
