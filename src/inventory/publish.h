// The two publishing passes, which a refresh runs behind its deletes; the
// exported usb_utils_getUSBConnections and usb_utils_getUSBInfo are these
// behind the guard of service/serving.h.
#ifndef USBHOSTS_INVENTORY_PUBLISH_H
#define USBHOSTS_INVENTORY_PUBLISH_H

#include <stdint.h>

// A Host entry and its Device sub-object per device of the kernel listing;
// 0 (also for a listing that cannot be read), or -12.
[[nodiscard]] int32_t usb_publish_connections();

// Asks the status script for a fresh report and, unless unNoPublish, queues
// a MountedDevice entry per partition; 0, -1 for a report that is missing or
// malformed, or -12 (the partitions after the one that could not be queued
// are not published).
[[nodiscard]] int32_t usb_publish_mounted(uint32_t unNoPublish);

#endif
