// Text helpers shared by the subsystems: fixed-size copies into the text
// fields, and character tests that must not depend on the host process's
// locale.
#ifndef USBHOSTS_SRC_TEXT_H
#define USBHOSTS_SRC_TEXT_H

#include <stddef.h>

namespace usbtext {

// The C locale's white space: blank, \t, \n, \v, \f, \r.
constexpr bool isSpace(char cChar)
{
    return cChar == ' ' || (cChar >= '\t' && cChar <= '\r');
}

}  // namespace usbtext

// One copy of the code for every field size.
bool usb_copyTextInto(char *pcDest, size_t unSize, const char *pcSrc);

// Copies at most the field size less one and terminates; returns false when
// the text had to be cut.
template <size_t kSize>
inline bool usb_copyText(char (&sDest)[kSize], const char *pcSrc)
{
    static_assert(kSize > 0, "a field holds at least its terminator");
    return usb_copyTextInto(sDest, kSize, pcSrc);
}

#endif
