"""Devices and disks plugged into the running emulator and out of it over
QMP, each named by its serial number.
"""

import os
import time

from disk_images import make_disk
from report import Failed


class Hotplug:
    """Adds and removes devices by QMP, each named by its serial number."""

    def __init__(self, guest, work):
        self.guest = guest
        self.work = work
        self.count = 0

    def add(self, device, serial):
        self.count += 1
        qid = "hot%d" % self.count
        driver, rest = device.split(",", 1)
        props = dict(item.split("=", 1) for item in rest.split(","))
        self.guest.qmp.execute("device_add", driver=driver, id=qid, serial=serial, **props)
        return qid

    def add_disk(self, bus, port, serial):
        self.count += 1
        node = "hotdisk%d" % self.count
        path = os.path.join(self.work, node + ".img")
        make_disk(path, ["vfat"], node)
        self.guest.qmp.execute("blockdev-add", driver="raw", **{
            "node-name": node, "read-only": True,
            "file": {"driver": "file", "filename": path, "read-only": True}})
        qid = self.add("usb-storage,bus=%s,port=%s,drive=%s" % (bus, port, node), serial)
        return qid, node

    def remove(self, qid, node=None):
        self.guest.qmp.execute("device_del", id=qid)
        deadline = time.monotonic() + 20
        while True:
            names = [p["name"] for p in self.guest.qmp.execute("qom-list", path="/machine/peripheral")]
            if qid not in names:
                break
            if time.monotonic() > deadline:
                raise Failed("QEMU did not remove %s within 20 s" % qid)
            time.sleep(0.05)
        # The disk's SCSI side lets its drive go a moment after the device.
        while node is not None:
            try:
                self.guest.qmp.execute("blockdev-del", **{"node-name": node})
                break
            except Failed:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
