"""The storage scenario: the disks mounted by the status script, NOTIFY 143
checked against the kernel, disks unmounted by MODIFY (one by a hostile
serial number), and a mount covered by another.
"""

from daemon import daemon
from machine import DISKS, HOSTILE_SERIAL
from mounted_table import MOUNTED, check_mounted, mounted_table, mounts, serial_word, without_alias
from report import Failed, say


STATUS_SCRIPT = "/opt/querna/etc/usb_automount_status.sh"


def quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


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
