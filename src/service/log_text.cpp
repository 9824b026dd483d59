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

namespace {

constexpr size_t kEscapeLen = 4;  // "\x1b"

bool usb_log_isContinuation(unsigned char ucByte) { return (ucByte & 0xc0) == 0x80; }

// The length of the character at pcText, of at most unLeft bytes, when it
// is written as it stands: a printable ASCII character, or a well-formed
// UTF-8 sequence (no overlong form, surrogate or value past U+10FFFF) of
// no C1 control; 0 for a byte to escape.
size_t usb_log_shownLength(const char *pcText, size_t unLeft)
{
    const unsigned char ucLead = static_cast<unsigned char>(pcText[0]);
    if (ucLead < 0x80) {
        return (ucLead < 0x20 || ucLead == 0x7f) ? 0 : 1;
    }
    size_t unLength = 0;
    unsigned char ucLow = 0x80;  // the range of the second byte
    unsigned char ucHigh = 0xbf;
    if (ucLead == 0xc2) {
        unLength = 2;
        ucLow = 0xa0;  // C2 80 to C2 9F are the C1 controls
    } else if (ucLead > 0xc2 && ucLead <= 0xdf) {
        unLength = 2;
    } else if (ucLead >= 0xe0 && ucLead <= 0xef) {
        unLength = 3;
        ucLow = ucLead == 0xe0 ? 0xa0 : 0x80;
        ucHigh = ucLead == 0xed ? 0x9f : 0xbf;
    } else if (ucLead >= 0xf0 && ucLead <= 0xf4) {
        unLength = 4;
        ucLow = ucLead == 0xf0 ? 0x90 : 0x80;
        ucHigh = ucLead == 0xf4 ? 0x8f : 0xbf;
    }
    if (unLength == 0 || unLength > unLeft) {
        return 0;
    }
    const unsigned char ucSecond = static_cast<unsigned char>(pcText[1]);
    if (ucSecond < ucLow || ucSecond > ucHigh) {
        return 0;
    }
    for (size_t unAt = 2; unAt < unLength; ++unAt) {
        if (!usb_log_isContinuation(static_cast<unsigned char>(pcText[unAt]))) {
            return 0;
        }
    }
    return unLength;
}

// Read from the back: the length of the shown character that ends at
// pcText[unAt], or 0 when that byte is escaped.  A byte that is no
// continuation byte starts a character, so a continuation byte ends a shown
// character exactly when the sequence from the lead byte before it (at most
// three bytes back) is shown whole and ends there: the same judgement as
// the forward reading, from bytes that have not been overwritten yet.
size_t usb_log_shownEndingAt(const char *pcText, size_t unAt)
{
    const unsigned char ucByte = static_cast<unsigned char>(pcText[unAt]);
    if (!usb_log_isContinuation(ucByte)) {
        return usb_log_shownLength(pcText + unAt, 1);
    }
    for (size_t unBack = 1; unBack <= 3 && unBack <= unAt; ++unBack) {
        const size_t unLead = unAt - unBack;
        if (!usb_log_isContinuation(static_cast<unsigned char>(pcText[unLead]))) {
            const size_t unLength = unBack + 1;
            return usb_log_shownLength(pcText + unLead, unLength) == unLength ? unLength : 0;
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
        const size_t unShown = usb_log_shownLength(pcText + unKept, unLen - unKept);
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
