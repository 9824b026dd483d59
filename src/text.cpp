#include "text.h"

#include <string.h>

bool usb_copyTextInto(char *pcDest, size_t unSize, const char *pcSrc)
{
    const size_t unLen = (pcSrc != nullptr) ? strnlen(pcSrc, unSize) : 0;
    const size_t unCopy = (unLen < unSize) ? unLen : unSize - 1;
    if (unCopy > 0) {
        memcpy(pcDest, pcSrc, unCopy);
    }
    pcDest[unCopy] = '\0';
    return unCopy == unLen;
}
