// The text test that brings object names to their canonical form: whether a
// text ends with a given character.
#include <string.h>

#include "exported.h"

int usb_hosts_getLastChar(const char *pcText, char cChar)
{
    if (pcText == nullptr || pcText[0] == '\0') {
        return 0;
    }
    return pcText[strlen(pcText) - 1] == cChar ? 1 : 0;
}
