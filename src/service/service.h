// The unmount operation of the service, called by the handler, and the table
// refresh that notifications and unmounts share.
#ifndef USBHOSTS_SERVICE_SERVICE_H
#define USBHOSTS_SERVICE_SERVICE_H

#include "exported.h"

int32_t sl_usb_hosts_modify(SlData *pxSlData);

// The refreshes of the two tables, for the handler; the exported
// usb_hosts_handleConnectedDevice and usb_hosts_handleMountedDevice are
// these behind the guard of service/serving.h.  0, -12, or the -1 of a host
// without a database read.
[[nodiscard]] int32_t usb_refresh_connected();
[[nodiscard]] int32_t usb_refresh_mounted();

// Each operation's entry message, one text for all of them with the
// operation's name in it.
#define USBHOSTS_OPS_FORMAT "USB Hosts >> %s function: ops = %d\n"

// A table that a refresh replaces: where the database keeps it, the id of
// its instances and the publisher of the fresh scan.  Messages carry the
// name of the function the refresh runs for.
struct RefreshTable {
    const char *pcDbPath;
    int16_t nObjId;
    // Whose publisher appends the fresh scan.  Called directly rather than
    // through a pointer, so that the compiler's call graph (and with it the
    // deepest stack chain the footprint reports) sees every publisher.
    enum class Publisher : uint8_t { kUsbConnections, kMountedStorage } ePublisher;
};
extern const RefreshTable kMountedRefresh;

// Reads the table's part of the database into a new temporary list.
// Returns 0 with the list; the read's own code with the list when the read
// failed; -1 without a list (nothing asked of the host) when the host offers
// no database read; -12 without a list when the list cannot be made.  The
// caller releases the list with usb_objlist_release.
[[nodiscard]] int32_t usb_refresh_readDb(const char *pcFunc, const RefreshTable &xTable,
                                         ObjList **ppxDb);

// Queues the delete of every instance of the table that pxDb holds; 0, or
// -12 once one could not be queued (nothing more is).  A refresh then
// queues the fresh scan's add entries; so does a MODIFY, which watches the
// fresh report as it goes.
[[nodiscard]] int32_t usb_refresh_deleteAll(const char *pcFunc, const RefreshTable &xTable,
                                            ObjList *pxDb);

#endif
