#include "text.h"

#include <stdio.h>
#include <string.h>

void usb_copyTextInto(char *pcDest, size_t unSize, const char *pcSrc)
{
    // unSize is at least 1: usb_copyText's assertion.
    const size_t unCopy = (pcSrc != nullptr) ? strnlen(pcSrc, unSize - 1) : 0;
    if (unCopy > 0) {
        memcpy(pcDest, pcSrc, unCopy);
    }
    pcDest[unCopy] = '\0';
}

namespace usbtext {

Out &Out::text(const char *pcText, size_t unMax)
{
    const size_t unRoom = static_cast<size_t>(pcLast_ - pcAt_);
    // One character more than fits is looked at, to tell a cut piece.
    size_t unLen = strnlen(pcText, unMax <= unRoom ? unMax : unRoom + 1);
    if (unLen > unRoom) {
        unLen = unRoom;
        bCut_ = true;
    }
    memcpy(pcAt_, pcText, unLen);
    pcAt_ += unLen;
    *pcAt_ = '\0';
    return *this;
}

Out &Out::number(uint32_t unValue)
{
    const size_t unSize = static_cast<size_t>(pcLast_ - pcAt_) + 1;
    const int iLen = snprintf(pcAt_, unSize, "%u", static_cast<unsigned>(unValue));
    if (iLen > 0) {
        const size_t unLen = static_cast<size_t>(iLen);
        bCut_ = bCut_ || unLen >= unSize;
        pcAt_ += unLen < unSize ? unLen : unSize - 1;
    }
    return *this;
}

}  // namespace usbtext
