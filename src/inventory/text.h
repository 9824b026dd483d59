// Small text tests that must not depend on the host process's locale.
#ifndef USBHOSTS_INVENTORY_TEXT_H
#define USBHOSTS_INVENTORY_TEXT_H

namespace usbtext {

// The C locale's white space: blank, \t, \n, \v, \f, \r.
constexpr bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace usbtext

#endif
