#!/usr/bin/env python3
"""Drives the system test: boots the MIPS kernel under qemu-system-mips with
USB controllers, hubs, input devices and disks, plugs devices in and out over
QEMU's monitor (QMP), and checks the tables the library publishes, served by
usbhosts-sim --live inside the guest, against what the kernel itself says.

Every wait has a time-out; a failing check names the device and the field.
Run by scripts/test-system, which builds the kernel and the initramfs.
"""

import argparse
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

HOST = "Device.USB.USBHosts.Host."
MOUNTED = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice."
STATUS_SCRIPT = "/opt/querna/etc/usb_automount_status.sh"

# Disks attached at boot: name, controller port, file systems of its
# partitions (one entry: no partition table), USB serial number.  The third
# serial is what a hostile or broken device could report: quotes, blanks and
# a command substitution that must never run.
HOSTILE_SERIAL = "it's \"a disk\" $(touch /tmp/pwned);`touch /tmp/pwned2`"
DISKS = [
    {"id": "diskA", "bus": "ohci.0", "port": "2", "parts": ["vfat"], "serial": "SYSVFAT0001"},
    {"id": "diskB", "bus": "ehci.0", "port": "1", "parts": ["ext4"], "serial": HOSTILE_SERIAL},
    {"id": "diskC", "bus": "xhci.0", "port": "2", "parts": ["vfat", "ext4"], "serial": "SYSTWO0003"},
]
# The rest of the boot set: a keyboard on OHCI, a tablet on EHCI, and on xHCI
# a hub behind a hub with a mouse, a keyboard on the first hub, and a
# USB serial adapter (which needs a character device behind it to appear).
BOOT_DEVICES = [
    "usb-kbd,bus=ohci.0,port=1,serial=SYSKBD0001",
    "usb-tablet,bus=ehci.0,port=2,serial=SYSTAB0002",
    "usb-hub,bus=xhci.0,port=1,id=hub1,serial=SYSHUB0001",
    "usb-hub,bus=xhci.0,port=1.1,id=hub2,serial=SYSHUB0002",
    "usb-mouse,bus=xhci.0,port=1.1.1,serial=SYSMOU0003",
    "usb-kbd,bus=xhci.0,port=1.2,serial=SYSKBD0003",
    "usb-serial,bus=xhci.0,port=3,chardev=ftdi,serial=SYSSER0003",
]
CONTROLLERS = [
    "pci-ohci,id=ohci,num-ports=6",
    "usb-ehci,id=ehci",
    "qemu-xhci,id=xhci,p2=6,p3=2",
]


class Failed(Exception):
    pass


def say(text):
    print("[system] " + text, flush=True)


# --- the emulator ----------------------------------------------------------

class Qmp:
    """QEMU's monitor protocol: one command at a time, events kept."""

    def __init__(self, path, timeout):
        self.sock = connect(path, timeout)
        self.sock.settimeout(timeout)
        self.buf = b""
        self.events = []
        self.lock = threading.Lock()
        self._read()  # greeting
        self.execute("qmp_capabilities")

    def _read(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failed("QMP: the emulator closed its monitor")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, **arguments):
        with self.lock:
            message = {"execute": command}
            if arguments:
                message["arguments"] = arguments
            self.sock.sendall(json.dumps(message).encode() + b"\n")
            while True:
                answer = self._read()
                if "event" in answer:
                    self.events.append(answer)
                    continue
                if "error" in answer:
                    raise Failed("QMP %s %s: %s" % (command, json.dumps(arguments),
                                                    answer["error"].get("desc")))
                return answer.get("return")


def connect(path, timeout):
    deadline = time.monotonic() + timeout
    while True:
        try:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise Failed("cannot connect to %s within %d s" % (path, timeout))
            time.sleep(0.05)


def die_with_parent():
    """The emulator gets SIGKILL when the driver dies, however it dies."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL
    except (OSError, AttributeError):
        pass


class Guest:
    """The emulator and the guest's command server on its second serial port."""

    def __init__(self, args, work):
        self.work = work
        self.proc = None
        self.sock = None
        self.buf = b""
        self.serial = 0
        self.console = os.path.join(work, "console.log")
        cmd_sock = os.path.join(work, "cmd.sock")
        qmp_sock = os.path.join(work, "qmp.sock")
        for path in (cmd_sock, qmp_sock):
            if os.path.exists(path):
                os.unlink(path)
        argv = [args.qemu, "-M", "malta", "-m", "256", "-nodefaults", "-display", "none", "-S",
                "-no-reboot", "-kernel", args.kernel, "-initrd", args.initramfs,
                "-append", "console=ttyS0 loglevel=%d rdinit=/init panic=-1" % args.loglevel,
                "-serial", "file:" + self.console,
                "-chardev", "socket,id=cmd,path=%s,server=on,wait=on" % cmd_sock,
                "-serial", "chardev:cmd",
                "-qmp", "unix:%s,server=on,wait=off" % qmp_sock,
                "-chardev", "file,id=ftdi,path=" + os.path.join(work, "ftdi.out")]
        for controller in CONTROLLERS:
            argv += ["-device", controller]
        for disk in DISKS:
            argv += ["-drive", "if=none,id=%s,format=raw,file=%s" % (
                disk["id"], os.path.join(work, disk["id"] + ".img"))]
            # QEMU's option syntax doubles a comma; the serial holds none.
            argv += ["-device", "usb-storage,drive=%s,bus=%s,port=%s,serial=%s" % (
                disk["id"], disk["bus"], disk["port"], disk["serial"])]
        for device in BOOT_DEVICES:
            argv += ["-device", device]
        self.argv = argv
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(work, "qemu.log"), "w"),
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        self.sock = connect(cmd_sock, 20)
        self.qmp = Qmp(qmp_sock, 20)
        # Before the kernel runs, what a Malta board's firmware does and
        # QEMU's built-in boot code does not: the PCI interrupts (IRQ 10 and
        # 11, where that code routes the four PCI lines) level-triggered in
        # the 8259s' edge/level register.  Edge-triggered, two USB
        # controllers sharing IRQ 10 lose an interrupt now and then and stall
        # for good (see docs/system-test.md).
        if not args.edge_irqs:
            self.qmp.execute("human-monitor-command", **{"command-line": "o /b 0x4d1 0x0c"})
        self.qmp.execute("cont")
        ready = self._line(args.boot_timeout, "the guest's command server to start")
        if not ready.startswith("@@ready"):
            raise Failed("unexpected first line from the guest: %r" % ready)
        self.boot_seconds = time.monotonic() - self.started
        self.guest_uptime = float(ready.split()[1])

    def _line(self, timeout, what):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failed("timed out after %d s waiting for %s (console: %s)" % (
                    timeout, what, self.console))
            if self.proc.poll() is not None:
                raise Failed("the emulator exited (%d) waiting for %s (console: %s)" % (
                    self.proc.returncode, what, self.console))
            self.sock.settimeout(min(left, 1.0))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise Failed("the guest's serial port closed waiting for %s" % what)
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def run(self, command, timeout=60, check=True, on_line=None):
        """Runs a command line in the guest's sh; returns (status, output).
        on_line, if given, sees every line of output as it arrives."""
        self.serial += 1
        tag = "c%d" % self.serial
        self.sock.sendall(("%s %s\n" % (tag, command)).encode())
        what = "the guest to run %r" % command
        while self._line(timeout, what) != "@@begin " + tag:
            pass
        lines = []
        while True:
            line = self._line(timeout, what)
            if line.startswith("@@end %s " % tag):
                status = int(line.split()[2])
                break
            lines.append(line)
            if on_line is not None:
                on_line(line)
        # The server ends the output with a line feed of its own.
        output = "\n".join(lines)
        if check and status != 0:
            raise Failed("guest: %r exited %d: %s" % (command, status, output.strip()))
        return status, output

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                self.qmp.execute("quit")
            except Exception:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.proc = None


# --- disk images ---------------------------------------------------------------

def make_disk(path, parts, label):
    """A raw disk image: one file system filling it, or an MBR with one
    primary partition per file system."""
    size_mib = 24 * len(parts)
    with open(path, "wb") as image:
        image.truncate(size_mib << 20)
    if len(parts) == 1:
        make_fs(path, parts[0], 0, size_mib << 20, label)
        return
    start = 2048
    sectors = ((size_mib << 20) // 512 - start) // len(parts)
    entries = b""
    layout = []
    for i, fs in enumerate(parts):
        first = start + i * sectors
        kind = 0x0C if fs == "vfat" else 0x83
        entries += struct.pack("<B3sB3sII", 0, b"\0\0\0", kind, b"\0\0\0", first, sectors)
        layout.append((fs, first * 512, sectors * 512))
    mbr = bytearray(512)
    mbr[440:444] = struct.pack("<I", 0x5157AB1E)
    mbr[446:446 + len(entries)] = entries
    mbr[510:512] = b"\x55\xaa"
    with open(path, "r+b") as image:
        image.write(mbr)
    for i, (fs, offset, size) in enumerate(layout):
        make_fs(path, fs, offset, size, "%s%d" % (label, i + 1))


def make_fs(path, fs, offset, size, label):
    part = path + ".part"
    with open(part, "wb") as image:
        image.truncate(size)
    if fs == "vfat":
        cmd = ["mkfs.vfat", "-n", label[:11].upper(), part]
    else:
        cmd = ["mkfs.ext4", "-q", "-F", "-L", label[:16], "-m", "0", part]
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failed("%s: %s" % (" ".join(cmd), result.stderr.strip()))
    with open(part, "rb") as src, open(path, "r+b") as dst:
        dst.seek(offset)
        shutil.copyfileobj(src, dst)
    os.unlink(part)


# --- what the kernel says, what the table says -------------------------------------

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


def daemon(guest, actions, timeout=120):
    """Runs usbhosts-sim --live in the guest; its JSON lines by action."""
    _, text = guest.run("probe daemon --format json " + actions, timeout)
    # Warnings come as objects of their own ({"warning": ...}) among the
    # actions' lines.
    return [o for o in (json.loads(line) for line in text.splitlines() if line.startswith("{"))
            if "action" in o]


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


def check_irqs(guest):
    _, text = guest.run("probe irqs")
    edge = [line for line in text.splitlines() if " edge " in line]
    if edge:
        raise Failed("USB controllers on edge-triggered IRQs (IRQ, mode, PCI device): %s" % edge)


# --- hotplug -----------------------------------------------------------------------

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


# --- the storm ----------------------------------------------------------------------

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


# --- storage ---------------------------------------------------------------------

def serial_word(serial):
    """The serial number as the status report writes it: white space,
    control bytes and "%" as %XX."""
    return "".join("%%%02X" % ord(c) if c.isspace() or ord(c) < 32 or ord(c) == 127 or c == "%"
                   else c for c in serial)


def quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


def parse_size(text):
    """Bytes of a df -h figure (1.5M, 980K, 0); None if it is none."""
    units = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}
    number, unit = text.rstrip("KMGT"), text[len(text.rstrip("KMGT")):]
    try:
        return float(number) * units[unit]
    except (ValueError, KeyError):
        return None


def mounts(guest):
    _, text = guest.run("probe mounts")
    return {f[1]: f for f in (line.split() for line in text.splitlines()) if f[1].startswith("/mnt/")}


def mounted_table(objects):
    table = {}
    for obj in objects:
        rest = obj["path"][len(MOUNTED):].split(".")
        if obj["path"].startswith(MOUNTED) and len(rest) == 2 and rest[1] == "":
            table[int(rest[0])] = obj["params"]
    return table


def without_alias(table):
    # Every refresh draws new aliases.
    return {n: {k: v for k, v in p.items() if k != "Alias"} for n, p in table.items()}


def check_mounted(table, guest, where):
    """The MountedDevice table against /proc/mounts and statfs."""
    _, text = guest.run("probe disks")
    serial_of = {}
    for line in text.splitlines():
        name, _, serial = line.partition(" ")
        serial_of[name] = serial
    _, text = guest.run("probe statfs")
    stats = {}
    for line in text.splitlines():
        point, fstype, bsize, blocks, free, avail = line.split()
        stats[point] = (fstype, int(bsize), int(blocks), int(free), int(avail))
    problems = []
    published = sorted(p.get("MountPath") for p in table.values())
    if published != sorted(stats):
        problems.append("%s: MountPath %s, the kernel has %s mounted" % (
            where, published, sorted(stats)))
    for number, params in sorted(table.items()):
        point = params.get("MountPath")
        if point not in stats:
            continue
        fstype, bsize, blocks, free, avail = stats[point]
        disk = point.split("/")[-1].rstrip("0123456789")
        want = {"Enable": "1", "FileSystem": fstype, "SerialNumber": serial_word(serial_of[disk])}
        for name, value in want.items():
            if params.get(name) != value:
                problems.append("%s: MountedDevice.%d (%s).%s: %r, the kernel says %r" % (
                    where, number, point, name, params.get(name), value))
        for name, value in (("TotalSize", blocks * bsize), ("UsedSpace", (blocks - free) * bsize),
                            ("FreeSpace", avail * bsize)):
            got = parse_size(params.get(name, ""))
            # df -h keeps two or three digits: within 5 %, or 1 KiB.
            if got is None or abs(got - value) > max(0.05 * value, 1024):
                problems.append("%s: MountedDevice.%d (%s).%s: %r, statfs gives %d bytes" % (
                    where, number, point, name, params.get(name), value))
        used = blocks - free
        percent = -(-100 * used // (used + avail)) if used + avail else 0
        got = params.get("PercentageUsage")
        if got is None or abs(int(got) - percent) > 1:
            problems.append("%s: MountedDevice.%d (%s).PercentageUsage: %r, statfs gives %d" % (
                where, number, point, got, percent))
    if problems:
        raise Failed("\n  ".join(problems))
    return serial_of


def scenario_storage(guest):
    guest.run("probe automount")
    before = mounts(guest)
    if len(before) != sum(len(d["parts"]) for d in DISKS):
        raise Failed("storage: %d partitions mounted, the disks have %d: %s" % (
            len(before), sum(len(d["parts"]) for d in DISKS), sorted(before)))
    lines = daemon(guest, "storage-event show " + MOUNTED)
    event, shown = lines
    if event["result"] != 0 or event["returned"] != 0 or event["refused"]:
        raise Failed("storage: NOTIFY 143 returned %s result %s refused %s" % (
            event["returned"], event["result"], event["refused"]))
    table = mounted_table(shown["objects"])
    serial_of = check_mounted(table, guest, "NOTIFY 143")
    # Disable the two-partition disk's first partition, then the disk with
    # the hostile serial number: each time the whole disk goes.
    for disk in (DISKS[2], DISKS[1]):
        word = serial_word(disk["serial"])
        number = min(n for n, p in table.items() if p.get("SerialNumber") == word)
        points = [p["MountPath"] for p in table.values() if p.get("SerialNumber") == word]
        where = "disabling MountedDevice.%d (%s, serial %r)" % (number, points[0], disk["serial"])
        lines = daemon(guest, "storage-event show %s disable %d show %s" % (MOUNTED, number, MOUNTED))
        if without_alias(mounted_table(lines[1]["objects"])) != without_alias(table):
            raise Failed("%s: the table changed between two NOTIFY 143" % where)
        modify, after = lines[2], mounted_table(lines[3]["objects"])
        if modify["result"] != 0 or modify["returned"] != 0 or modify["refused"]:
            raise Failed("%s: MODIFY returned %s result %s refused %s" % (
                where, modify["returned"], modify["result"], modify["refused"]))
        want_spawned = ["%s umount %s" % (STATUS_SCRIPT, quoted(word)), STATUS_SCRIPT + " status"]
        if modify["spawned"] != want_spawned:
            raise Failed("%s: ran %s, expected %s" % (where, modify["spawned"], want_spawned))
        now = mounts(guest)
        still = [p for p in points if p in now]
        if still:
            raise Failed("%s: still mounted by /proc/mounts: %s" % (where, still))
        gone = [p for p in before if p not in now and p not in points]
        if gone:
            raise Failed("%s: other partitions unmounted too: %s" % (where, gone))
        if any(p.get("SerialNumber") == word for p in after.values()):
            raise Failed("%s: the table republished still holds the disk" % where)
        check_mounted(after, guest, where)
        # A fresh daemon numbers the same report from 1, in report order.
        table = {i + 1: after[n] for i, n in enumerate(sorted(after))}
        before = now
    scenario_covered_mount(guest, before)
    status, _ = guest.run("ls /tmp/pwned /tmp/pwned2", check=False)
    if status == 0:
        raise Failed("storage: a command inside the serial number %r ran" % HOSTILE_SERIAL)
    say("storage: %d partitions of %d disks mounted, NOTIFY 143 matches /proc/mounts and statfs;"
        " disabling one instance unmounted its whole disk, by a serial number with quotes,"
        " blanks and command substitutions too, and nothing else" % (
            sum(len(d["parts"]) for d in DISKS), len(DISKS)))


def scenario_covered_mount(guest, before):
    """A tmpfs mounted over the last disk's mount: the disk's mount is left
    out of the table, and the script's umount of that disk fails and leaves
    both mounted."""
    point = sorted(before)[0]
    disk = DISKS[0]
    guest.run("mount -t tmpfs tmpfs %s" % point)
    try:
        lines = daemon(guest, "storage-event show " + MOUNTED)
        published = [p.get("MountPath") for p in mounted_table(lines[1]["objects"]).values()]
        if point in published:
            raise Failed("covered mount: %s is published, with the tmpfs's figures" % point)
        status, _ = guest.run("%s umount %s" % (STATUS_SCRIPT, quoted(serial_word(disk["serial"]))),
                              check=False)
        _, count = guest.run("grep -c ' %s ' /proc/mounts" % point, check=False)
        if status == 0 or count.strip() != "2":
            raise Failed("covered mount: umount of %s exited %d, %s mounts left at %s (want 2)" % (
                disk["serial"], status, count.strip(), point))
    finally:
        guest.run("umount %s" % point, check=False)
    say("storage: a disk's mount covered by a tmpfs is left out of the table, and its umount"
        " fails and unmounts neither")


# --- figures ---------------------------------------------------------------------

def scenario_figures(guest, figures):
    _, text = guest.run("probe time-listing 200", timeout=300)
    values = dict(line.split("=", 1) for line in text.split() if "=" in line)
    figures["listing_bytes"] = int(values["listing_bytes"])
    figures["listing_ms"] = int(values["listing_ns"]) / 1e6
    _, text = guest.run("probe time-refresh 20", timeout=300)
    values = dict(line.split("=", 1) for line in text.split() if "=" in line)
    figures["refresh_ms"] = int(values["refresh_ns"]) / 1e6


def report_figures(figures, work):
    with open(os.path.join(work, "figures.json"), "w") as out:
        json.dump(figures, out, indent=1, sort_keys=True)
    f = figures.get
    say("figures of this run (also in %s):" % os.path.join(work, "figures.json"))
    say("  boot: the guest's command server answers %.1f s after the emulator starts"
        " (init ran at %.1f s of guest uptime); every boot device enumerated at %.1f s" % (
            f("boot_s"), f("guest_uptime_s"), f("enumerated_s")))
    if f("add_to_table_OHCI") is not None:
        say("  QMP device_add of a keyboard to the first NOTIFY 142 table holding it:"
            " OHCI %.2f s, EHCI %.2f s, xHCI %.2f s" % (
                f("add_to_table_OHCI"), f("add_to_table_EHCI"), f("add_to_table_XHCI")))
    if f("listing_ms") is not None:
        say("  in the guest: the kernel renders its %d-byte listing in %.2f ms; one NOTIFY 142"
            " (the library's refresh, reading that listing, and the stand-in applying the"
            " response) takes %.1f ms" % (f("listing_bytes"), f("listing_ms"), f("refresh_ms")))
    if f("storm_refreshes") is not None:
        say("  storm: %d plug operations during %d refreshes; %d table rows were devices the"
            " kernel listed before or after sysfs showed them" % (
                f("storm_operations"), f("storm_refreshes"), f("storm_listed_not_in_sysfs", 0)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initramfs", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--qemu", default="qemu-system-mips")
    parser.add_argument("--boot-timeout", type=int, default=120)
    parser.add_argument("--loglevel", type=int, default=3, help="the kernel's console log level")
    parser.add_argument("--only", default="",
                        help="the scenarios to run after the boot check, comma-separated:"
                        " hotplug, storm, storage, figures (default: all; 'boot': none)")
    parser.add_argument("--uclibc", action="store_true",
                        help="the image holds the uClibc-ng build and its replay host too")
    parser.add_argument("--edge-irqs", action="store_true",
                        help="leave the PCI interrupts edge-triggered, as QEMU's boot code does"
                        " (to see the stall they cause)")
    args = parser.parse_args()
    only = set(x for x in args.only.split(",") if x)
    unknown = only - {"boot", "hotplug", "storm", "storage", "figures"}
    if unknown:
        parser.error("unknown scenarios: %s" % ", ".join(sorted(unknown)))

    def wanted(name):
        return not only or name in only
    started = time.monotonic()
    os.makedirs(args.work, exist_ok=True)
    for disk in DISKS:
        make_disk(os.path.join(args.work, disk["id"] + ".img"), disk["parts"], disk["id"])
    figures = {}
    guest = Guest(args, args.work)
    try:
        figures["boot_s"] = guest.boot_seconds
        figures["guest_uptime_s"] = guest.guest_uptime
        say("booted in %.1f s (the guest's init ran at %.1f s of uptime)" % (
            guest.boot_seconds, guest.guest_uptime))
        if not args.edge_irqs:
            check_irqs(guest)
        boot = set(d["serial"] for d in DISKS) | set(
            item.split("=", 1)[1] for device in BOOT_DEVICES for item in device.split(",")
            if item.startswith("serial="))
        wait_for(guest, "the devices attached at boot", lambda d: boot <= serials(d), 60)
        figures["enumerated_s"] = time.monotonic() - guest.started
        count = notify_142(guest, "at boot")
        say("NOTIFY 142 at boot: %d Host instances match sysfs device by device" % count)
        if args.uclibc:
            count = notify_142_uclibc(guest, "at boot")
            say("NOTIFY 142 at boot, the uClibc-ng build: %d Host instances match sysfs" % count)
        if wanted("hotplug"):
            scenario_hotplug(guest, args.work, figures)
        if wanted("storm"):
            scenario_storm(guest, args.work, figures)
        if wanted("storage"):
            scenario_storage(guest)
        if wanted("figures"):
            scenario_figures(guest, figures)
        status, _ = guest.run("ls /tmp/pwned /tmp/pwned2", check=False)
        if status == 0:
            raise Failed("a command in a serial number ran (/tmp/pwned exists)")
    finally:
        guest.stop()
    report_figures(figures, args.work)
    say("PASSED in %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    try:
        main()
    except Failed as failure:
        say("FAILED: %s" % failure)
        sys.exit(1)
