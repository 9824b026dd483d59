// Which bytes of a text are well-formed UTF-8 and which characters may be
// shown as they stand: one judgement for every text written for a terminal
// or a JSON reader (the library's log lines, the stand-in host's trace and
// show, the field tool's cells), so that all of them escape the same bytes.
#ifndef USBHOSTS_SRC_UTF8_H
#define USBHOSTS_SRC_UTF8_H

#include <stddef.h>

namespace usbtext {

// A byte that can only follow a sequence's lead byte.
constexpr bool isUtf8Continuation(unsigned char ucByte) { return (ucByte & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 character at pcText, of at most
// unLeft bytes: 1 for ASCII; 0 where no character starts (a continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF, a sequence
// cut short).
size_t utf8Length(const char *pcText, size_t unLeft);

// True for a C1 control (U+0080 to U+009F, C2 80 to C2 9F) at pcText: a
// terminal may take one as the start of an escape sequence (U+009B is CSI).
bool isC1(const char *pcText, size_t unLeft);

// The length of the character at pcText when it can be written to a
// terminal as it stands: printable ASCII, or well-formed UTF-8 that is no C1
// control; 0 for a byte to escape (C0 controls and DEL included).
size_t shownLength(const char *pcText, size_t unLeft);

}  // namespace usbtext

#endif
