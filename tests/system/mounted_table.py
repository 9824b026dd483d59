"""The MountedDevice table the library publishes, checked against the
guest's /proc/mounts and statfs.
"""

from report import Failed


MOUNTED = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice."


def serial_word(serial):
    """The serial number as the status report writes it: white space,
    control bytes and "%" as %XX."""
    return "".join("%%%02X" % ord(c) if c.isspace() or ord(c) < 32 or ord(c) == 127 or c == "%"
                   else c for c in serial)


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
