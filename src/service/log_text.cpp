// The text of a log message as both sinks write it.  Names, values and
// paths come from devices, the status report and the host: a control byte
// among them would reach the operator's terminal (ESC sequences clear it or
// retitle it) or forge a line (a carriage return or line feed), so each is
// written as a visible escape.  So are the C1 controls (U+0080 to U+009F,
// which a terminal may take as ESC sequences: U+009B is CSI) and every byte
// that is no part of well-formed UTF-8, which a terminal would decode in a
// way of its own; well-formed UTF-8 (a name like "Müller") stays readable.
// The console's own colour sequences are the printer's, written around this
// text.
#include <stdio.h>
#include <string.h>

#include "service/log.h"
#include "utf8.h"

namespace {

constexpr size_t kEscapeLen = 4;  // "\x1b"

// Read from the back: the length of the shown character that ends at
// pcText[unAt], or 0 when that byte is escaped.  A byte that is no
// continuation byte starts a character, so a continuation byte ends a shown
// character exactly when the sequence from the lead byte before it (at most
// three bytes back) is shown whole and ends there: the same judgement as
// the forward reading, from bytes that have not been overwritten yet.
size_t usb_log_shownEndingAt(const char *pcText, size_t unAt)
{
    const unsigned char ucByte = static_cast<unsigned char>(pcText[unAt]);
    if (!usbtext::isUtf8Continuation(ucByte)) {
        return usbtext::shownLength(pcText + unAt, 1);
    }
    for (size_t unBack = 1; unBack <= 3 && unBack <= unAt; ++unBack) {
        const size_t unLead = unAt - unBack;
        if (!usbtext::isUtf8Continuation(static_cast<unsigned char>(pcText[unLead]))) {
            const size_t unLength = unBack + 1;
            return usbtext::shownLength(pcText + unLead, unLength) == unLength ? unLength : 0;
        }
    }
    return 0;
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
    // Whole characters only: a shown sequence that does not fit is left out.
    while (unKept < unLen) {
        const size_t unShown = usbtext::shownLength(pcText + unKept, unLen - unKept);
        const size_t unIn = unShown != 0 ? unShown : 1;
        const size_t unWidth = unShown != 0 ? unShown : kEscapeLen;
        if (unOut + unWidth > unRoom) {
            break;
        }
        unOut += unWidth;
        unKept += unIn;
    }
    // Written from the back: every character's escape ends at or after its
    // own place, so no byte is overwritten before it is read.
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t unEnd = unOut, unAt = unKept; unAt > 0;) {
        const size_t unShown = usb_log_shownEndingAt(pcText, unAt - 1);
        if (unShown != 0) {
            for (size_t unByte = 0; unByte < unShown; ++unByte) {
                pcText[--unEnd] = pcText[--unAt];
            }
        } else {
            const unsigned char ucChar = static_cast<unsigned char>(pcText[--unAt]);
            unEnd -= kEscapeLen;
            pcText[unEnd] = '\\';
            pcText[unEnd + 1] = 'x';
            pcText[unEnd + 2] = kHex[ucChar >> 4];
            pcText[unEnd + 3] = kHex[ucChar & 0xf];
        }
    }
    if (bClosing) {
        pcText[unOut++] = '\n';
    }
    pcText[unOut] = '\0';
    return unOut;
}
