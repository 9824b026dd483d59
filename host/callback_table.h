// The callback table the daemon hands the handler with every request:
// pfnGetLogSettings and pfnGetFromDb, answered from the host's state.
#ifndef USBHOSTS_HOST_CALLBACK_TABLE_H
#define USBHOSTS_HOST_CALLBACK_TABLE_H

#include "usbhosts/usbhosts.h"

namespace host {

// The table as the switches of theHost() make it (a null entry where a
// switch leaves one out).
SlToCall *callbackTable();

}  // namespace host

#endif
