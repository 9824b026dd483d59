"""The storm: devices plugged in and out while the daemon refreshes back to
back; no refresh may fail, publish a device twice or one not on the bus.
"""

import json
import threading
import time

from host_table import notify_142
from hotplug import Hotplug
from report import Failed, say
from sysfs import stable_sysfs


# Slots the storm plugs devices into and out of, and what it plugs.
STORM_SLOTS = [("ohci.0", "3"), ("ohci.0", "4"), ("ehci.0", "3"), ("ehci.0", "4"),
               ("xhci.0", "4"), ("xhci.0", "5")]
STORM_KINDS = ["usb-kbd", "usb-mouse", "usb-tablet", "usb-hub"]


# The listing holds a device from the moment its hub port reports it until
# it is torn down; sysfs only while it is registered, which starts once its
# descriptors and strings have been read (on a full-speed port under the
# emulator, longer than a storm device may stay) and ends before the port is
# released.  So a device is present during a refresh when a sysfs sample
# taken then shows it, or when QEMU had it plugged in then: from its
# device_add to its removal, and for KERNEL_LAG_S after, the time the hub
# driver may take to notice the removal.
KERNEL_LAG_S = 1.0


class Storm(threading.Thread):
    """Plugs a device into, or out of, one slot after the other until told
    to stop; every device stays at least a round of the slots."""

    def __init__(self, guest, plug, step, limit):
        super().__init__(daemon=True)
        self.guest, self.plug, self.step, self.limit = guest, plug, step, limit
        self.stop = threading.Event()
        self.error = None
        self.operations = 0
        self.plugged = {}  # serial: [device_add time, removal time or None]

    def run(self):
        held = {}
        n = 0
        try:
            while not self.stop.is_set() and self.operations < self.limit:
                slot = STORM_SLOTS[self.operations % len(STORM_SLOTS)]
                if slot in held:
                    qid, serial = held.pop(slot)
                    self.plug.remove(qid)
                    self.plugged[serial][1] = time.monotonic()
                else:
                    n += 1
                    kind = STORM_KINDS[n % len(STORM_KINDS)]
                    if kind == "usb-hub" and slot[0] == "ehci.0":
                        kind = "usb-kbd"
                    serial = "STORM-%03d" % n
                    self.plugged[serial] = [time.monotonic(), None]
                    held[slot] = (self.plug.add("%s,bus=%s,port=%s" % ((kind,) + slot), serial),
                                  serial)
                self.operations += 1
                self.stop.wait(self.step)
            for qid, serial in held.values():
                self.plug.remove(qid)
                self.plugged[serial][1] = time.monotonic()
        except Exception as error:  # reported by the main thread
            self.error = error


def scenario_storm(guest, work, figures, refreshes=80, quiet_after=50):
    plug = Hotplug(guest, work)
    storm = Storm(guest, plug, step=0.3, limit=200)
    seen = [0]
    offset = [None]  # host monotonic seconds less guest seconds, at least

    def on_line(line):
        if line.startswith("R "):
            arrived = time.monotonic() - int(line.split()[1]) / 1e9
            offset[0] = arrived if offset[0] is None else min(offset[0], arrived)
        if line.startswith("R ") and '"summary"' in line:
            seen[0] += 1
            if seen[0] == quiet_after:
                storm.stop.set()
    storm.start()
    try:
        _, text = guest.run("probe storm %d" % refreshes, timeout=600, on_line=on_line)
    finally:
        storm.stop.set()
        storm.join(60)
    if storm.error is not None:
        raise Failed("storm: %s" % storm.error)
    begun = None
    results, samples = [], []
    for line in text.splitlines():
        if line.startswith("B "):
            begun = int(line.split()[1])
        elif line.startswith("R "):
            _, stamp, payload = line.split(" ", 2)
            result = json.loads(payload)
            if "action" in result:  # not one of the warnings' own lines
                results.append((int(stamp), result))
        elif line.startswith("S "):
            parts = line.split(" ", 3)
            ids = set(x for x in (parts[3] if len(parts) > 3 else "").split("|") if x)
            samples.append((int(parts[1]), int(parts[2]), ids))
    if len(results) != 2 * refreshes:
        raise Failed("storm: %d daemon lines for %d refreshes" % (len(results), refreshes))
    problems = []
    start = begun
    last_table = None

    def plugged_during(key, first, last):
        times = storm.plugged.get(key.split(":", 2)[2])
        if times is None:
            return False
        added, removed = times
        return (added <= last / 1e9 + offset[0] and
                (removed is None or removed + KERNEL_LAG_S >= first / 1e9 + offset[0]))
    for k in range(refreshes):
        (t_event, event), (t_summary, summary) = results[2 * k], results[2 * k + 1]
        where = "storm refresh %d" % (k + 1)
        if event.get("returned") != 0 or event.get("result") != 0 or event.get("refused"):
            problems.append("%s: returned %s result %s refused %s" % (
                where, event.get("returned"), event.get("result"), event.get("refused")))
        # Present during the refresh: seen by a sample that overlaps it, or
        # by the last sample before it or the first after it.
        before = [s for s in samples if s[1] < start]
        after = [s for s in samples if s[0] > t_event]
        present = set()
        for s in samples:
            if s[1] >= start and s[0] <= t_event:
                present |= s[2]
        if before:
            present |= before[-1][2]
        if after:
            present |= after[0][2]
        hosts = summary.get("hosts", [])
        instances = [h["instance"] for h in hosts]
        if len(set(instances)) != len(instances):
            problems.append("%s: an instance number twice: %s" % (where, instances))
        keys = ["%s:%s:%s" % (h.get("vendor_id"), h.get("product_id"), h.get("serial") or "")
                for h in hosts]
        for key in set(keys):
            if keys.count(key) > 1:
                problems.append("%s: device %s published %d times" % (where, key, keys.count(key)))
            if key in present:
                continue
            if plugged_during(key, start, t_event):
                figures["storm_listed_not_in_sysfs"] = figures.get("storm_listed_not_in_sysfs", 0) + 1
                continue
            problems.append("%s: device %s was not on the bus during the refresh" % (where, key))
        start = t_summary
        last_table = hosts
    if problems:
        raise Failed("\n  ".join(problems[:20]))
    # The last table against the last bus, field by field.
    devices = stable_sysfs(guest)
    got = sorted("%s:%s:%s" % (h.get("vendor_id"), h.get("product_id"), h.get("serial") or "")
                 for h in last_table)
    want = sorted("%s:%s:%s" % (d["idVendor"], d["idProduct"], d.get("serial", ""))
                  for d in devices)
    if got != want:
        raise Failed("storm: the last table differs from the last bus: table only %s, bus only %s" % (
            sorted(set(got) - set(want)), sorted(set(want) - set(got))))
    notify_142(guest, "after the storm", devices)
    figures["storm_operations"] = storm.operations
    figures["storm_refreshes"] = refreshes
    say("storm: %d plug operations over %d back-to-back refreshes: every refresh 0, no device"
        " twice, none absent from the bus; the last table equals the bus" % (
            storm.operations, refreshes))
