#include "objlist/object_name.h"

#include <string.h>

namespace {

// Host-filled names are not trusted to be terminated within the field; a
// name with no room for the dot and its terminator stays as it is.
bool usb_objlist_wantsDot(const char (&acName)[SL_NAME_SIZE], size_t unLen)
{
    return unLen + 2 <= SL_NAME_SIZE && (unLen == 0 || acName[unLen - 1] != '.');
}

}  // namespace

void usb_objlist_normaliseName(char (&acName)[SL_NAME_SIZE])
{
    const size_t unLen = strnlen(acName, SL_NAME_SIZE);
    if (usb_objlist_wantsDot(acName, unLen)) {
        acName[unLen] = '.';
        acName[unLen + 1] = '\0';
    }
}

bool usb_objlist_isNamed(const char (&acName)[SL_NAME_SIZE], const char *pcPath)
{
    const size_t unLen = strnlen(acName, SL_NAME_SIZE);
    if (strncmp(acName, pcPath, unLen) != 0) {
        return false;
    }
    if (unLen == SL_NAME_SIZE) {
        return true;  // compared over the whole field
    }
    if (usb_objlist_wantsDot(acName, unLen)) {
        return pcPath[unLen] == '.' && pcPath[unLen + 1] == '\0';
    }
    return pcPath[unLen] == '\0';
}
