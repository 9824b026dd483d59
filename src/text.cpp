#include "text.h"

#include <string.h>

void usb_copyTextInto(char *pcDest, size_t unSize, const char *pcSrc)
{
    const size_t unLen = (pcSrc != nullptr) ? strnlen(pcSrc, unSize) : 0;
    const size_t unCopy = (unLen < unSize) ? unLen : unSize - 1;
    if (unCopy > 0) {
        memcpy(pcDest, pcSrc, unCopy);
    }
    pcDest[unCopy] = '\0';
}

namespace usbtext {

Out &Out::text(const char *pcText, size_t unMax)
{
    const size_t unRoom = static_cast<size_t>(pcLast_ - pcAt_);
    const size_t unLen = strnlen(pcText, unMax < unRoom ? unMax : unRoom);
    memcpy(pcAt_, pcText, unLen);
    pcAt_ += unLen;
    *pcAt_ = '\0';
    return *this;
}

Out &Out::number(uint32_t unValue)
{
    char sDigits[11];
    char *pcDigit = sDigits + sizeof(sDigits) - 1;
    *pcDigit = '\0';
    do {
        *--pcDigit = static_cast<char>('0' + unValue % 10);
        unValue /= 10;
    } while (unValue != 0);
    return text(pcDigit);
}

}  // namespace usbtext
