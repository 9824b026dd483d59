#!/usr/bin/env python3
"""Drives the system test: boots the MIPS kernel under qemu-system-mips with
USB controllers, hubs, input devices and disks, plugs devices in and out over
QEMU's monitor (QMP), and checks the tables the library publishes, served by
usbhosts-sim --live inside the guest, against what the kernel itself says.

Every wait has a time-out; a failing check names the device and the field.
Run by scripts/test-system, which builds the kernel and the initramfs.  The
modules beside it, by job: the emulator and the guest (emulator.py), what
it has attached (machine.py), disk images, sysfs, the daemon stand-in, the
two tables' checks (host_table.py, mounted_table.py), the field tool's
paste checks on the kernel's listing (field_tool.py), one module per
scenario (scenario_*.py) and the figures.
"""

import argparse
import os
import sys
import time

from emulator import Guest, check_irqs
from disk_images import make_disk
from field_tool import kernel_listing_is_clean
from figures import report_figures, scenario_figures
from host_table import notify_142, notify_142_uclibc
from machine import BOOT_DEVICES, DISKS
from report import Failed, say
from scenario_hotplug import scenario_hotplug
from scenario_storage import scenario_storage
from scenario_storm import scenario_storm
from sysfs import serials, wait_for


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
    parser.add_argument("--field-tool", default="",
                        help="a command line running usbhosts-sim on this machine, which is given"
                        " the kernel's listing as a paste")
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
        if args.field_tool:
            size = kernel_listing_is_clean(guest, args.field_tool, args.work, "at boot")
            say("the field tool's --strict names nothing in the kernel's own %d-byte listing"
                % size)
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
