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

// One console record of an already formatted message.
int usb_log_writeConsole(const char *pcColour, const char *pcLevel, const char *pcText)
{
    // The time stamp is "dd-mm-yyyy hh:mm:ss"; room for a longer year.
    char sTime[32];
    memset(sTime, 0, sizeof(sTime));

    struct timeval xNow;
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, nullptr);
    const time_t nSeconds = xNow.tv_sec;
    const struct tm *pxLocal = localtime(&nSeconds);
    if (pxLocal != nullptr) {
        strftime(sTime, sizeof(sTime), "%d-%m-%Y %T", pxLocal);
    }
    // Written piece by piece into the stream's own buffer, flushed once: no
    // copy of the header in this frame, which the log's deepest callers
    // add to theirs.
    const char *const apcPieces[] = {pcColour, "<",    sTime,      "> [",
                                     pcLevel,  "] ", pcText, "\033[0m"};
    for (const char *pcPiece : apcPieces) {
        fputs(pcPiece, stdout);
    }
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

void usb_log_emit(uint32_t unWhere, const char *pcFunc, const char *pcFormat, ...)
{
    if ((unlibusbhostsLogType & (usblog::kSinkSyslog | usblog::kSinkConsole)) == 0) {
        return;
    }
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
    va_list xArgs;
    va_start(xArgs, pcFormat);
    (void)usb_log_format(pcMessage, sizeof(sText) - static_cast<size_t>(pcMessage - sText), pcFormat,
                         xArgs);
    va_end(xArgs);

    const usblog::KindInfo &xKind = usblog::info(static_cast<usblog::Kind>(unWhere & 3));
    if (unlibusbhostsLogType & usblog::kSinkSyslog) {
        syslog(xKind.unPriority, "%s", sText);
    }
    if (unlibusbhostsLogType & usblog::kSinkConsole) {
        (void)usb_log_writeConsole(xKind.acColour, xKind.acName, sText);
    }
}
