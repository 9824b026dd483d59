"""The Host table the library publishes on a NOTIFY 142, checked against
sysfs device by device and field by field, for the glibc build through
the daemon stand-in and for the uClibc-ng build through its replay host.
"""

import re

from daemon import daemon
from report import Failed
from sysfs import describe, stable_sysfs


HOST = "Device.USB.USBHosts.Host."


def expected_host(dev):
    """The Host instance the library should publish for one sysfs device."""
    version = dev["version"].strip()[:3]
    drivers = [d for d in dev["drivers"].split() if d != "(none)"]
    joined = "/".join(drivers)[:63]
    kind = {"usb-storage": "USB", "usblp": "Printer"}.get(joined, joined)
    rate = {"1.": "Full", "2.": "High", "3.": "Super"}.get(version[:2], "")
    devpath = dev["devpath"]
    port = "00" if devpath == "0" else "%02d" % (int(devpath.split(".")[-1]) - 1)
    host = {"Enable": "1", "USBVersion": version}
    device = {
        "USBVersion": version, "X_QUERNA_COM_Type": kind, "Port": port, "Rate": rate,
        "DeviceClass": dev["bDeviceClass"], "DeviceSubClass": dev["bDeviceSubClass"],
        "DeviceProtocol": dev["bDeviceProtocol"],
        "ProductID": str(int(dev["idProduct"], 16)), "VendorID": str(int(dev["idVendor"], 16)),
    }
    if joined != "hub":
        device["X_QUERNA_COM_IsWeb"] = "1"
    if "product" in dev:
        host["Name"] = device["X_QUERNA_COM_Name"] = dev["product"][:63]
    if "manufacturer" in dev:
        device["Manufacturer"] = device["ProductClass"] = dev["manufacturer"][:63]
    if "serial" in dev:
        device["SerialNumber"] = dev["serial"][:63]
    return host, device


def host_table(objects):
    """Host instances from a show: [(instance, host params, device params)]."""
    hosts = {}
    for obj in objects:
        path = obj["path"]
        if not path.startswith(HOST):
            continue
        rest = path[len(HOST):].split(".")
        number = int(rest[0])
        entry = hosts.setdefault(number, [number, None, None])
        if rest[1] == "":
            entry[1] = obj["params"]
        elif rest[1] == "Device":
            entry[2] = obj["params"]
    return [tuple(hosts[n]) for n in sorted(hosts)]


def compare_hosts(table, devices, where):
    """Differences between the Host table and the sysfs devices, one text each."""
    problems = []
    if len(table) != len(devices):
        problems.append("%s: %d Host instances, sysfs shows %d devices (root hubs included)" % (
            where, len(table), len(devices)))
    for (number, host, device), dev in zip(table, devices):
        want_host, want_device = expected_host(dev)
        for label, got, want in (("Host", host or {}, want_host),
                                 ("Device", device or {}, want_device)):
            for name in sorted(set(want) | set(k for k in got if k not in ("Alias", "Parent"))):
                if got.get(name) != want.get(name):
                    problems.append("%s: Host.%d.%s%s: %r, sysfs says %r for %s" % (
                        where, number, "" if label == "Host" else "Device.1.", name,
                        got.get(name), want.get(name), describe(dev)))
    return problems


def notify_142(guest, where, devices=None):
    """One NOTIFY 142 checked against sysfs; returns the number of devices."""
    if devices is None:
        devices = stable_sysfs(guest)
    lines = daemon(guest, "usb-event show " + HOST)
    event, shown = lines[0], lines[1]
    problems = []
    if event.get("returned") != 0 or event.get("result") != 0 or event.get("refused"):
        problems.append("%s: NOTIFY 142 returned %s result %s refused %s" % (
            where, event.get("returned"), event.get("result"), event.get("refused")))
    after = stable_sysfs(guest)
    if after != devices:
        raise Failed("%s: the bus changed while the table was read" % where)
    problems += compare_hosts(host_table(shown["objects"]), devices, where)
    if problems:
        raise Failed("\n  ".join(problems))
    return len(devices)


def replayed_table(text):
    """Host instances from the replay host's transcript of a NOTIFY 142 (an
    empty database, so every entry is an add, a Host before its Device):
    [(place, host params, device params)] in the order they came."""
    table = []
    params = None
    for line in text.splitlines():
        match = re.match(r"  add (\S+) \(object -?\d+\)$", line)
        if match:
            path = match.group(1)
            if path == HOST:
                table.append((len(table) + 1, {}, {}))
                params = table[-1][1]
            elif path.startswith(HOST) and path.endswith(".Device.") and table:
                params = table[-1][2]
            else:
                raise Failed("uClibc-ng build: unexpected entry %r" % line)
            continue
        match = re.match(r'    (\S+) = "(.*)" \(\d+\)$', line)
        if match and params is not None:
            params[match.group(1)] = match.group(2)
    return table


def notify_142_uclibc(guest, where):
    """One NOTIFY 142 served by the uClibc-ng build of the library and its C
    replay host (the C++ stand-in has no uClibc-ng build), checked against
    sysfs like the glibc build's."""
    devices = stable_sysfs(guest)
    _, text = guest.run("usbhosts-replay-uclibc /usr/lib/uclibc/libusbhosts.so usb 3")
    problems = []
    if "NOTIFY 142: 0" not in text.splitlines() or any(
            line.startswith("log ") for line in text.splitlines()):
        problems.append("%s: the uClibc-ng build answered or logged:\n%s" % (where, text))
    after = stable_sysfs(guest)
    if after != devices:
        raise Failed("%s: the bus changed while the table was read" % where)
    problems += compare_hosts(replayed_table(text), devices, where + ", uClibc-ng build")
    if problems:
        raise Failed("\n  ".join(problems))
    return len(devices)
