// The table refresh that notifications and unmounts share.
#ifndef USBHOSTS_SERVICE_REFRESH_H
#define USBHOSTS_SERVICE_REFRESH_H

#include "exported.h"

// A table that a refresh replaces: where the database keeps it and the id of
// its instances.  Messages carry the name of the function the refresh runs
// for.
struct RefreshTable {
    const char *pcDbPath;
    int16_t nObjId;
};
extern const RefreshTable kMountedRefresh;

// Reads the table's part of the database into a new temporary list.
// Returns 0 with the list; the read's own code with the list when the read
// failed; -1 without a list (nothing asked of the host) when the host offers
// no database read; -12 without a list when the list cannot be made.  The
// caller releases the list with usb_objlist_release.
[[nodiscard]] int32_t usb_refresh_readDb(const char *pcFunc, const RefreshTable &xTable,
                                         ObjList **ppxDb);

// Queues a delete entry for each instance of the table that pxDb holds; 0,
// or -12 once one cannot be queued.
[[nodiscard]] int32_t usb_refresh_deleteAll(const char *pcFunc, const RefreshTable &xTable,
                                            ObjList *pxDb);

// The refreshes of the Host and the MountedDevice table (the database read,
// the deletes, the fresh scan; 0, the read's code, or -12), which the exported
// usb_hosts_handleConnectedDevice and usb_hosts_handleMountedDevice are.
[[nodiscard]] int32_t usb_refresh_connected();
[[nodiscard]] int32_t usb_refresh_mounted();

#endif
