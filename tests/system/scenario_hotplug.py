"""The hotplug scenario: a keyboard, a disk and a hub with two devices behind
it added and removed on each controller, the Host table checked after
each step.
"""

import time

from daemon import daemon
from host_table import notify_142
from hotplug import Hotplug
from report import Failed, say
from sysfs import serials, wait_for


def table_shows(guest, serial, timeout=30):
    """Seconds from now until a NOTIFY 142 publishes a device with serial."""
    started = time.monotonic()
    deadline = started + timeout
    while True:
        lines = daemon(guest, "usb-event summary")
        if any(h.get("serial") == serial for h in lines[1].get("hosts", [])):
            return time.monotonic() - started
        if time.monotonic() > deadline:
            raise Failed("no Host instance with serial %r within %d s" % (serial, timeout))


# Free ports for hotplug, per controller.
HOTPLUG_PORTS = {"ohci.0": "3", "ehci.0": "3", "xhci.0": "4"}


def scenario_hotplug(guest, work, figures):
    plug = Hotplug(guest, work)
    for bus, port in HOTPLUG_PORTS.items():
        name = bus.split(".")[0].upper()
        # A keyboard: also the figure from the QMP add to the table.
        serial = "HOTKBD-" + name
        started = time.monotonic()
        qid = plug.add("usb-kbd,bus=%s,port=%s" % (bus, port), serial)
        table_shows(guest, serial)
        figures["add_to_table_" + name] = time.monotonic() - started
        wait_for(guest, "keyboard %s on %s" % (serial, name), lambda d: serial in serials(d))
        notify_142(guest, "%s: keyboard %s added" % (name, serial))
        plug.remove(qid)
        wait_for(guest, "keyboard %s to leave %s" % (serial, name), lambda d: serial not in serials(d))
        notify_142(guest, "%s: keyboard %s removed" % (name, serial))
        # A disk.
        serial = "HOTDSK-" + name
        qid, node = plug.add_disk(bus, port, serial)
        wait_for(guest, "disk %s on %s" % (serial, name), lambda d: serial in serials(d))
        notify_142(guest, "%s: disk %s added" % (name, serial))
        plug.remove(qid, node)
        wait_for(guest, "disk %s to leave %s" % (serial, name), lambda d: serial not in serials(d))
        notify_142(guest, "%s: disk %s removed" % (name, serial))
        # A hub with a keyboard and a mouse behind it.  QEMU's hub is full
        # speed only: an EHCI port without companion controller refuses it.
        hub = "HOTHUB-" + name
        try:
            hid = plug.add("usb-hub,bus=%s,port=%s" % (bus, port), hub)
        except Failed as refused:
            if bus == "ehci.0" and "speed" in str(refused).lower():
                say("%s: a hub is refused, as QEMU's hub is full speed only: %s" % (name, refused))
                continue
            raise
        behind = ["HOTHKB-" + name, "HOTHMO-" + name]
        plug.add("usb-kbd,bus=%s,port=%s.1" % (bus, port), behind[0])
        plug.add("usb-mouse,bus=%s,port=%s.2" % (bus, port), behind[1])
        wait_for(guest, "hub %s with two devices on %s" % (hub, name),
                 lambda d: {hub, *behind} <= serials(d))
        notify_142(guest, "%s: hub %s with %s added" % (name, hub, ", ".join(behind)))
        plug.remove(hid)
        wait_for(guest, "hub %s and its devices to leave %s" % (hub, name),
                 lambda d: not ({hub, *behind} & serials(d)))
        notify_142(guest, "%s: hub %s removed" % (name, hub))
    say("hotplug: keyboard, disk and hub added and removed on OHCI, EHCI (no hub) and xHCI;"
        " NOTIFY 142 matched sysfs after each step")
