"""The field tool's paste checks on the kernel's own listing: what a real
kernel writes is a clean paste, so usbhosts-sim --strict, on this machine as
an engineer runs it, names nothing in it.
"""

import os
import shlex
import subprocess

from report import Failed


def kernel_listing_is_clean(guest, field_tool, work, where):
    """The guest's listing copied out as an engineer would copy it off the
    gateway, then served by the field tool with --strict: exit 0 and no
    warning, or its checks would name a fault where there is none.
    Returns the listing's size."""
    _, text = guest.run("probe listing")
    paste = os.path.join(work, "usb_devices.paste")
    with open(paste, "w", encoding="utf-8", errors="surrogateescape") as out:
        out.write(text.rstrip("\n") + "\n")
    run = subprocess.run(shlex.split(field_tool) + ["--strict", "--usb-devices", paste, "usb-event"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    warnings = [line for line in run.stderr.splitlines() if "warning:" in line]
    if run.returncode != 0 or warnings:
        raise Failed("%s: the field tool's --strict on the kernel's own listing (%s) exited %d:\n  %s"
                     % (where, paste, run.returncode, "\n  ".join(run.stderr.splitlines())))
    return os.path.getsize(paste)
