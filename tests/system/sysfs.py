"""The USB devices as the guest's kernel shows them in sysfs, and waiting for
the bus to reach a state.
"""

import time

from report import Failed


def read_sysfs(guest):
    """The USB devices as sysfs shows them, in the order the kernel renders
    its listing: by bus, then depth first by port."""
    _, text = guest.run("probe sysfs")
    devices = []
    for block in text.split("\n\n"):
        fields = {}
        for line in block.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                fields[key] = value
        # A device that left while it was read has lost attributes: it is
        # gone, and a second read (stable_sysfs) will not show it.
        if all(k in fields for k in ("busnum", "devnum", "devpath", "idVendor", "idProduct",
                                     "version", "drivers")):
            devices.append(fields)

    def order(dev):
        path = dev["devpath"]
        ports = [] if path == "0" else [int(p) for p in path.split(".")]
        return (int(dev["busnum"]), ports)
    devices.sort(key=order)
    return devices


def stable_sysfs(guest, timeout=20):
    """sysfs read twice with the same result (no device arriving or leaving)."""
    deadline = time.monotonic() + timeout
    last = read_sysfs(guest)
    while True:
        now = read_sysfs(guest)
        if now == last:
            return now
        if time.monotonic() > deadline:
            raise Failed("sysfs did not settle within %d s" % timeout)
        last = now


def describe(dev):
    return "bus %s device %s (%s:%s %s, serial %r)" % (
        dev.get("busnum"), dev.get("devnum"), dev.get("idVendor"), dev.get("idProduct"),
        dev.get("product", "no product string"), dev.get("serial"))


def wait_for(guest, what, predicate, timeout=30):
    """Polls sysfs until predicate(devices) holds; returns the devices."""
    deadline = time.monotonic() + timeout
    while True:
        devices = read_sysfs(guest)
        if predicate(devices):
            return devices
        if time.monotonic() > deadline:
            raise Failed("timed out after %d s waiting for %s; sysfs shows:\n  %s" % (
                timeout, what, "\n  ".join(describe(d) for d in devices)))
        time.sleep(0.1)


def serials(devices):
    return set(d.get("serial") for d in devices)
