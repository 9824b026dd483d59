// One log pattern for every message: a level filter, then the system logger
// and/or the console chosen by the sink mask.  The prefix carries the
// function name and the statement's own source line.
#ifndef USBHOSTS_SERVICE_LOG_H
#define USBHOSTS_SERVICE_LOG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <syslog.h>

#include "exported.h"

namespace usblog {

enum class Kind : uint8_t { kCritical, kError, kInfo, kDebug };

struct KindInfo {
    uint16_t unThreshold;  // emitted when the level is at least this
    uint8_t unPriority;    // syslog priority, no facility bits
    char acColour[12];
    char acName[9];
};

inline constexpr KindInfo kKinds[] = {
    {2, LOG_CRIT, "\033[31m", "CRITICAL"},
    {3, LOG_ERR, "\033[38;5;214m", "ERROR"},
    {6, LOG_INFO, "\033[0m", "INFO"},
    {7, LOG_DEBUG, "\033[0m", "DEBUG"},
};

constexpr const KindInfo &info(Kind eKind) { return kKinds[static_cast<uint8_t>(eKind)]; }

inline constexpr uint16_t kSinkSyslog = 1;
inline constexpr uint16_t kSinkConsole = 2;

}  // namespace usblog

// Formats a message into pcText (unSize bytes, cut to fit, never inside a
// character) with every control byte but the format's closing line feed,
// every C1 control (U+0080 to U+009F) and every byte that is no part of
// well-formed UTF-8 written as "\xHH", one escape a byte; returns the
// text's length.
size_t usb_log_format(char *pcText, size_t unSize, const char *pcFormat, va_list xArgs)
    __attribute__((format(printf, 3, 0)));

// Sends one message that passed the level filter to the sinks of the mask,
// behind the prefix "libusbhosts{<function>, <line>}:" (the function name
// cut to 48 characters), formatted once for both sinks.  The level is
// tested at the statement (USB_LOG), so a filtered-out message formats
// nothing.
void usb_log_emit(usblog::Kind eKind, const char *pcFunc, int iLine, const char *pcFormat, ...)
    __attribute__((format(printf, 4, 5)));

#define USB_LOG(eKind, pcFunc, pcFormat, ...)                                                      \
    do {                                                                                           \
        if (unlibusbhostsLogLevel >= ::usblog::info(eKind).unThreshold) {                          \
            usb_log_emit(eKind, pcFunc, __LINE__, pcFormat, ##__VA_ARGS__);                        \
        }                                                                                          \
    } while (0)

#define USB_CRITICAL(pcFunc, pcFormat, ...)                                                        \
    USB_LOG(::usblog::Kind::kCritical, pcFunc, pcFormat, ##__VA_ARGS__)
#define USB_ERROR(pcFunc, pcFormat, ...)                                                           \
    USB_LOG(::usblog::Kind::kError, pcFunc, pcFormat, ##__VA_ARGS__)
#define USB_INFO(pcFunc, pcFormat, ...)                                                            \
    USB_LOG(::usblog::Kind::kInfo, pcFunc, pcFormat, ##__VA_ARGS__)
#define USB_DEBUG(pcFunc, pcFormat, ...)                                                           \
    USB_LOG(::usblog::Kind::kDebug, pcFunc, pcFormat, ##__VA_ARGS__)

// Each operation's entry message, one text for all of them with the
// operation's name in it.
#define USBHOSTS_OPS_FORMAT "USB Hosts >> %s function: ops = %d\n"

#endif
