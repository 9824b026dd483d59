#include "inventory/unmount_cmd.h"

#include "inventory/status_script.h"
#include "text.h"

// A serial number comes from the database and may hold anything; inside
// single quotes the shell interprets nothing but the closing quote, which is
// written as '\'' (close, escaped quote, reopen).
bool usb_storage_unmountLine(const char (&acSerialNumber)[SL_VALUE_SIZE],
                             char (&sLine)[kUnmountLineSize])
{
    usbtext::Out xLine(sLine);
    xLine.text(USBHOSTS_STATUS_SCRIPT " umount '");
    // The host's value is taken as its first 1023 characters at most.
    const char *const pcEnd = acSerialNumber + SL_VALUE_SIZE - 1;
    for (const char *pcAt = acSerialNumber; !xLine.cut() && pcAt < pcEnd && *pcAt != '\0'; ++pcAt) {
        if (*pcAt == '\'') {
            xLine.text("'\\''");
        } else {
            xLine.text(pcAt, 1);
        }
    }
    xLine.text("'");
    if (xLine.cut()) {
        sLine[0] = '\0';
        return false;
    }
    return true;
}
