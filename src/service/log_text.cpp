// The text of a log message as both sinks write it.  Names, values and
// paths come from devices, the status report and the host: a control byte
// among them would reach the operator's terminal (ESC sequences clear it or
// retitle it) or forge a line (a carriage return or line feed), so each is
// written as a visible escape.  The console's own colour sequences are the
// printer's, written around this text.
#include <stdio.h>
#include <string.h>

#include "service/log.h"

namespace {

constexpr size_t kEscapeLen = 4;  // "\x1b"

bool usb_log_isControl(char cChar)
{
    const unsigned char ucChar = static_cast<unsigned char>(cChar);
    return ucChar < 0x20 || ucChar == 0x7f;
}

}  // namespace

size_t usb_log_format(char *pcText, size_t unSize, const char *pcFormat, va_list xArgs)
{
    const int iLen = vsnprintf(pcText, unSize, pcFormat, xArgs);
    size_t unLen = iLen > 0 ? static_cast<size_t>(iLen) : 0;
    unLen = unLen < unSize ? unLen : unSize - 1;
    // The message's own closing line feed is the format's last character;
    // it stays, even when the text before it had to be cut.
    const size_t unFormatLen = strlen(pcFormat);
    const bool bClosing = unFormatLen > 0 && pcFormat[unFormatLen - 1] == '\n';
    if (bClosing && unLen > 0 && pcText[unLen - 1] == '\n') {
        --unLen;
    }
    const size_t unRoom = unSize - 1 - (bClosing ? 1 : 0);
    size_t unOut = 0;
    size_t unKept = 0;
    for (; unKept < unLen; ++unKept) {
        const size_t unWidth = usb_log_isControl(pcText[unKept]) ? kEscapeLen : 1;
        if (unOut + unWidth > unRoom) {
            break;
        }
        unOut += unWidth;
    }
    // Written from the back: every character's escape ends at or after its
    // own place, so no character is overwritten before it is read.
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t unEnd = unOut, unAt = unKept; unAt-- > 0;) {
        const unsigned char ucChar = static_cast<unsigned char>(pcText[unAt]);
        if (usb_log_isControl(pcText[unAt])) {
            unEnd -= kEscapeLen;
            pcText[unEnd] = '\\';
            pcText[unEnd + 1] = 'x';
            pcText[unEnd + 2] = kHex[ucChar >> 4];
            pcText[unEnd + 3] = kHex[ucChar & 0xf];
        } else {
            pcText[--unEnd] = static_cast<char>(ucChar);
        }
    }
    if (bClosing) {
        pcText[unOut++] = '\n';
    }
    pcText[unOut] = '\0';
    return unOut;
}
