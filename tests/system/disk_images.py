"""Raw disk images for the emulated USB disks, made on the build machine.
"""

import os
import shutil
import struct
import subprocess

from report import Failed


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
