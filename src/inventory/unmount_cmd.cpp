#include <string.h>

#include "inventory/unmount_cmd.h"

#include "inventory/status_script.h"

// A serial number comes from the database and may hold anything; inside
// single quotes the shell interprets nothing but the closing quote, which is
// written as '\'' (close, escaped quote, reopen).
bool usb_storage_unmountLine(const char (&acSerialNumber)[SL_VALUE_SIZE],
                             char (&sLine)[kUnmountLineSize])
{
    static constexpr char kStart[] = USBHOSTS_STATUS_SCRIPT " umount '";
    static constexpr char kQuoteInside[] = "'\\''";
    size_t unLen = 0;
    const auto append = [&](const char *pcText, size_t unTextLen) {
        if (unLen + unTextLen + 1 > sizeof(sLine)) {
            return false;
        }
        memcpy(sLine + unLen, pcText, unTextLen);
        unLen += unTextLen;
        return true;
    };

    bool bFits = append(kStart, sizeof(kStart) - 1);
    // The host's value is taken as its first 1023 characters at most.
    const char *const pcEnd = acSerialNumber + SL_VALUE_SIZE - 1;
    for (const char *pcAt = acSerialNumber; bFits && pcAt < pcEnd && *pcAt != '\0'; ++pcAt) {
        bFits = (*pcAt == '\'') ? append(kQuoteInside, sizeof(kQuoteInside) - 1) : append(pcAt, 1);
    }
    bFits = bFits && append("'", 1);
    sLine[bFits ? unLen : 0] = '\0';
    return bFits;
}
