// Text helpers shared by the subsystems: fixed-size copies into the text
// fields, character tests that must not depend on the host process's
// locale, and the hash of names and values.
#ifndef USBHOSTS_SRC_TEXT_H
#define USBHOSTS_SRC_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace usbtext {

// The C locale's white space: blank, \t, \n, \v, \f, \r.
constexpr bool isSpace(char cChar) { return cChar == ' ' || (cChar >= '\t' && cChar <= '\r'); }

// The value of a hexadecimal digit, or -1.
constexpr int hexDigit(char cChar)
{
    return (cChar >= '0' && cChar <= '9')   ? cChar - '0'
           : (cChar >= 'a' && cChar <= 'f') ? cChar - 'a' + 10
           : (cChar >= 'A' && cChar <= 'F') ? cChar - 'A' + 10
                                            : -1;
}

// FNV-1a, the hash of the builder's and the unmount's indexes: a hash starts
// at kHashStart, and hash() carries it on over unLen more bytes.
inline constexpr uint32_t kHashStart = 2166136261u;

inline uint32_t hash(uint32_t unHash, const char *pcText, size_t unLen)
{
    for (size_t unAt = 0; unAt < unLen; ++unAt) {
        unHash = (unHash ^ static_cast<uint8_t>(pcText[unAt])) * 16777619u;
    }
    return unHash;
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
