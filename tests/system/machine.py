"""The emulated machine: its USB controllers and what is attached to them at
boot, the disks with their partitions and serial numbers among it.
"""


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
