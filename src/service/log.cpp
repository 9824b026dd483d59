#include "service/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

uint16_t unlibusbhostsLogLevel = 5;
uint16_t unlibusbhostsLogType = usblog::kSinkSyslog;

int usb_log_printConsole(const char *pcColour, const char *pcLevel, const char *pcFormat, ...)
{
    char sHeader[256];
    char sTime[50];
    memset(sHeader, 0, sizeof(sHeader));
    memset(sTime, 0, sizeof(sTime));

    struct timeval xNow;
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, nullptr);
    const time_t xSeconds = xNow.tv_sec;
    const struct tm *pxLocal = localtime(&xSeconds);
    if (pxLocal != nullptr) {
        strftime(sTime, sizeof(sTime), "%d-%m-%Y %T", pxLocal);
    }
    snprintf(sHeader, sizeof(sHeader), "%s<%s> [%s] ", pcColour, sTime, pcLevel);

    fputs(sHeader, stdout);
    va_list xArgs;
    va_start(xArgs, pcFormat);
    vprintf(pcFormat, xArgs);
    va_end(xArgs);
    fputs("\033[0m", stdout);
    return fflush(stdout);
}
