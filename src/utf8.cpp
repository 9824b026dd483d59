// The UTF-8 classifier: well-formed sequences as Unicode defines them, and
// the characters a terminal shows as they stand.
#include "utf8.h"

namespace usbtext {

size_t utf8Length(const char *pcText, size_t unLeft)
{
    if (unLeft == 0) {
        return 0;
    }
    const unsigned char ucLead = static_cast<unsigned char>(pcText[0]);
    if (ucLead < 0x80) {
        return 1;
    }
    // The length of the sequence and the range of its second byte, which
    // leaves out overlong forms, surrogates and values past U+10FFFF.
    size_t unLength = 0;
    unsigned char ucLow = 0x80;
    unsigned char ucHigh = 0xbf;
    if (ucLead >= 0xc2 && ucLead <= 0xdf) {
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
        if (!isUtf8Continuation(static_cast<unsigned char>(pcText[unAt]))) {
            return 0;
        }
    }
    return unLength;
}

bool isC1(const char *pcText, size_t unLeft)
{
    return unLeft >= 2 && static_cast<unsigned char>(pcText[0]) == 0xc2 &&
           static_cast<unsigned char>(pcText[1]) <= 0x9f &&
           isUtf8Continuation(static_cast<unsigned char>(pcText[1]));
}

size_t shownLength(const char *pcText, size_t unLeft)
{
    if (unLeft == 0) {
        return 0;
    }
    const unsigned char ucLead = static_cast<unsigned char>(pcText[0]);
    if (ucLead < 0x80) {
        return (ucLead < 0x20 || ucLead == 0x7f) ? 0 : 1;
    }
    return isC1(pcText, unLeft) ? 0 : utf8Length(pcText, unLeft);
}

}  // namespace usbtext
