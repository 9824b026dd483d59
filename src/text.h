// Text helpers shared by the subsystems: fixed-size copies into the text
// fields, character tests that must not depend on the host process's
// locale, and text made of pieces without a format string.
#ifndef USBHOSTS_SRC_TEXT_H
#define USBHOSTS_SRC_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace usbtext {

// The C locale's white space: blank, \t, \n, \v, \f, \r.
constexpr bool isSpace(char cChar) { return cChar == ' ' || (cChar >= '\t' && cChar <= '\r'); }

// Writes pieces one after the other into a buffer, cut to fit and always
// terminated.
class Out {
public:
    template <size_t kSize>
    explicit Out(char (&sDest)[kSize]) : pcAt_(sDest), pcLast_(sDest + kSize - 1)
    {
        static_assert(kSize > 0, "a buffer holds at least its terminator");
        *pcAt_ = '\0';
    }
    // At most unMax characters of pcText.
    Out &text(const char *pcText, size_t unMax = SIZE_MAX);
    Out &number(uint32_t unValue);
    // Where the next piece would go: the terminator's place.
    char *end() const { return pcAt_; }
    // Some piece did not fit whole.
    bool cut() const { return bCut_; }

private:
    char *pcAt_;
    char *pcLast_;  // where the terminator goes when the text fills the buffer
    bool bCut_ = false;
};

}  // namespace usbtext

// Copies at most unSize - 1 characters of pcSrc (none for null) and terminates.
void usb_copyTextInto(char *pcDest, size_t unSize, const char *pcSrc);

// Copies at most the field size less one and terminates.
template <size_t kSize>
inline void usb_copyText(char (&sDest)[kSize], const char *pcSrc)
{
    static_assert(kSize > 0, "a field holds at least its terminator");
    usb_copyTextInto(sDest, kSize, pcSrc);
}

#endif
