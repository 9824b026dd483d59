// The two publishing passes, which a refresh runs behind its deletes; the
// exported usb_utils_getUSBConnections and usb_utils_getUSBInfo are these
// behind the guard of service/serving.h.
#ifndef USBHOSTS_INVENTORY_PUBLISH_H
#define USBHOSTS_INVENTORY_PUBLISH_H

#include <stdint.h>

// A Host entry and its Device sub-object per device of the kernel listing;
// 0 (also for a listing that cannot be read), or -12.
[[nodiscard]] int32_t usb_publish_connections();

// Whoever watches a storage pass: the MODIFY, which looks for the disks it
// unmounted in the fresh report it republishes (service/modify.cpp defines
// both).  Called directly, not through a pointer, so that the compiler's call
// graph, and with it the stack chain the footprint reports, sees the watch.
struct StorageWatch;
struct StoragePartition;
void usb_storage_seen(StorageWatch &xWatch, const StoragePartition &xPart);

// Asks the status script for a fresh report and, unless unNoPublish, queues
// a MountedDevice entry per partition, then shows the partition to the watch
// if there is one; 0, -1 for a report that is missing or malformed, or -12
// (the partitions after the one that could not be queued are neither
// published nor shown).
[[nodiscard]] int32_t usb_publish_mounted(uint32_t unNoPublish, StorageWatch *pxWatch);

#endif
