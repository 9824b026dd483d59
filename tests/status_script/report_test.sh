#!/bin/sh
# The reference status script on real mounts: loop-back images (vfat where
# the kernel has it, ext4, ext2), tmpfs and a bind mount, in a private mount
# namespace, under a made-up /sys that names them as partitions of USB and
# SATA disks.  The report is read back by the real library through the
# simulator, which also disables a partition so that the library's own
# unmount line runs the script.
#
# usage: report_test.sh dash|busybox SCRIPT SIM LIBRARY [EMULATOR...]
#   dash     the script and its tools: dash, coreutils, util-linux, and a
#            logger that records its messages
#   busybox  busybox ash as /bin/sh and busybox's applets alone on PATH, with
#            no logger (messages go to standard error)
set -eu

# shellcheck source-path=SCRIPTDIR source=env.sh
. "$(dirname "$0")/env.sh"
status_env_enter "$0" "$@"

kind=$1
script=$2
sim=$(host_path "$3")
library=$(host_path "$4")
shift 4
emulator="$*"
status_env_mounts "$script"

# --- disks -----------------------------------------------------------------
long=/mnt/$(printf '%0100d' 0)   # 105 bytes: more than a mount path may hold
tab=$(printf '\t')
hostile="a'b%$tab\"\$(touch /tmp/pwned)\" \`touch /tmp/pwned2\` *"
hostile_word="a'b%25%09\"\$(touch%20/tmp/pwned)\"%20\`touch%20/tmp/pwned2\`%20*"

# vfat where the kernel has it, as most USB sticks come.
fat=ext4
if grep -qw vfat /proc/filesystems; then
    fat=vfat
fi
if [ "$fat" = vfat ]; then
    truncate -s 8M /mnt/t/img/b1
    mkfs.vfat /mnt/t/img/b1 >/dev/null
else
    mkfs_image /mnt/t/img/b1 ext4
fi
mkfs_image /mnt/t/img/c1 ext4
mkfs_image /mnt/t/img/d ext2
mkdir -p /mnt/usb1 /mnt/usb1-bind '/mnt/back\slash' '/mnt/sd c2' "$long" /mnt/sata /mnt/other
mount -o loop /mnt/t/img/b1 /mnt/usb1
mount -o loop /mnt/t/img/c1 '/mnt/back\slash'
mount -t tmpfs -o size=1m tmpfs '/mnt/sd c2'
mount -t tmpfs -o size=2m tmpfs "$long"
mount -o loop /mnt/t/img/d /mnt/sata
mount -t tmpfs -o size=3m tmpfs /mnt/other
head -c 300000 /dev/zero >/mnt/usb1/fill
mount --bind /mnt/usb1 /mnt/usb1-bind

# --- /sys ------------------------------------------------------------------
usb_device "$usb/2-1" 4C530001230914113372 "Sample Storage" "Sample Cruiser"
disk sdb "$usb/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0" -
partition sdb sdb1 /mnt/usb1
usb_device "$usb/2-2" "$hostile" "Evil Corp" "Name=Evil"
disk sdc "$usb/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0" -
partition sdc sdc1 '/mnt/back\slash'
partition sdc sdc2 '/mnt/sd c2'
partition sdc sdc3 "$long"
sata=devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0
disk sdd "$sata" /mnt/sata
printf '\000\200\000\024      QM00001       ' >"$fs/$sata/vpd_pg80"
attr "$fs/$sata/vendor" "ATA     "
attr "$fs/$sata/model" "QEMU HARDDISK   "
usb_device "$usb/2-3" - "Sample Storage" "No Serial"
disk sde "$usb/2-3/2-3:1.0/host8/target8:0:0/8:0:0:0" -
# A serial number longer than the report's 64 bytes: the disk is left out.
usb_device "$usb/2-4" "$(printf '%065d' 0)" "Sample Storage" "Long Serial"
disk sdg "$usb/2-4/2-4:1.0/host10/target10:0:0/10:0:0:0" -
# A disk on another bus is not listed.
disk sdf devices/platform/virtio0/host9/target9:0:0/9:0:0:0 /mnt/other
status_env_shell

# --- status: the report ---------------------------------------------------
: >"$logged"
run status || fail "status exited $?"
expected="DiskCount 4
Disk 4C530001230914113372 sdb Sample Storage Sample Cruiser
PartitionCount 2
Partition /mnt/usb1 $fat $(df_words /mnt/usb1)
Partition /mnt/usb1-bind $fat $(df_words /mnt/usb1)
Disk $hostile_word sdc Evil Corp Name_Evil
PartitionCount 1
Partition /mnt/back\\slash ext4 $(df_words '/mnt/back\slash')
Disk QM00001 sdd ATA QEMU HARDDISK
PartitionCount 1
Partition /mnt/sata ext2 $(df_words /mnt/sata)
Disk %sde sde Sample Storage No Serial
PartitionCount 0"
if [ "$(cat /tmp/usb_info.txt)" != "$expected" ]; then
    fail "report differs"
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$(cat /tmp/usb_info.txt)" >&2
fi
for left_out in 'sd\\040c2' "$long" 'disk sdg'; do
    grep -q "left out .*$left_out" "$logged" || fail "not logged as left out: $left_out"
done
# Through logger where there is one, else on standard error.
channel='^-t usb_automount_status -p daemon.warning -- left out'
[ "$script_logger" = 1 ] || channel='^usb_automount_status: left out'
grep -q -- "$channel" "$logged" || fail "not logged as $channel"
[ "$(stat -c '%F %u %a %h' /tmp/usb_info.txt)" = "regular file 0 644 1" ] ||
    fail "report is $(stat -c '%F %u %a %h' /tmp/usb_info.txt)"

# --- status: whatever was planted at the report's name is replaced -----------
echo victim >/tmp/victim
mkdir /tmp/victimdir
for plant in 'ln -s /tmp/victim' 'ln -s /tmp/victimdir' 'ln -s /tmp/nowhere' 'ln /tmp/victim'; do
    rm -f /tmp/usb_info.txt
    $plant /tmp/usb_info.txt
    run status || fail "status over '$plant' exited $?"
    [ "$(stat -c '%F %h' /tmp/usb_info.txt)" = "regular file 1" ] ||
        fail "after '$plant' the report is $(stat -c '%F %h' /tmp/usb_info.txt)"
    [ "$(cat /tmp/victim)" = victim ] || fail "'$plant': the target was written"
    [ -z "$(ls /tmp/victimdir)" ] || fail "'$plant': the report went into the directory"
    [ ! -e /tmp/nowhere ] || fail "'$plant': the dangling link was followed"
done
# An empty directory is moved aside and removed.
rm -f /tmp/usb_info.txt
mkdir /tmp/usb_info.txt
run status || fail "status over a directory exited $?"
[ "$(stat -c '%F %u' /tmp/usb_info.txt)" = "regular file 0" ] ||
    fail "after a directory the report is $(stat -c '%F %u' /tmp/usb_info.txt)"
[ -z "$(find /tmp -maxdepth 1 -name 'usb_info.?*' ! -name usb_info.txt)" ] || fail "temporary reports left behind"

# --- umount: serials that are no disk's unmount nothing ---------------------
before=$(grep -c . /proc/self/mountinfo)
for serial in '*' "$hostile" '4C53*' '%sd?' 'QM00001 ' 'a' '4C530001230914113372 QM00001'; do
    if run umount "$serial"; then fail "umount '$serial' succeeded"; fi
    [ "$(grep -c . /proc/self/mountinfo)" = "$before" ] || fail "umount '$serial' unmounted something"
done
for argv in "umount" "umount ''" "umount a b" "status x" "mount" ""; do
    if eval "run $argv"; then fail "'$argv' was accepted"; fi
done

# --- the library reads the report and unmounts the hostile disk --------------
# shellcheck disable=SC2086
sim_run --live --strict --library "$library" \
    storage-event summary disable 3 summary >/mnt/t/sim.out 2>&1 || {
    fail "simulator exited $?"
    cat /mnt/t/sim.out >&2
}
for want in \
    "summary: 0 Host, 4 MountedDevice" \
    "/mnt/usb1 *$fat .* 4C530001230914113372" \
    "/mnt/back\\\\slash *ext4 .* $(printf '%s' "$hostile_word" | sed 's/[]\\.*^$[]/\\&/g')" \
    "/mnt/sata *ext2 .* QM00001" \
    "spawn: /opt/querna/etc/usb_automount_status.sh umount 'a'\\\\''b%25%09" \
    "summary: 0 Host, 3 MountedDevice"; do
    grep -q -- "$want" /mnt/t/sim.out || fail "simulator output lacks: $want"
done
for m in '/mnt/back\\134slash' '/mnt/sd\\040c2' "$long"; do
    if mounted "$m"; then fail "still mounted: $m"; fi
done
for m in /mnt/usb1 /mnt/usb1-bind /mnt/sata /mnt/other; do
    mounted "$m" || fail "unmounted with the wrong disk: $m"
done
if [ -e /tmp/pwned ] || [ -e /tmp/pwned2 ]; then fail "the serial number ran a command"; fi

# --- umount by a plain serial unmounts that disk alone -----------------------
run umount 4C530001230914113372 || fail "umount of sdb exited $?"
for m in /mnt/usb1 /mnt/usb1-bind; do
    if mounted "$m"; then fail "$m still mounted"; fi
done
for m in /mnt/sata /mnt/other; do
    mounted "$m" || fail "umount of sdb unmounted $m"
done
run umount QM00001 || fail "umount of sdd exited $?"
if mounted /mnt/sata; then fail "/mnt/sata still mounted"; fi
run umount %sde || fail "umount of a disk with nothing mounted exited $?"
mounted /mnt/other || fail "a disk on another bus was unmounted"
run status || fail "the last status exited $?"
if [ "$(head -n 1 /tmp/usb_info.txt)" != "DiskCount 4" ] || grep -q '^Partition ' /tmp/usb_info.txt; then
    fail "report after unmounting all: $(cat /tmp/usb_info.txt)"
fi

if [ "$failures" -ne 0 ]; then
    echo "simulator output:" >&2
    cat /mnt/t/sim.out >&2
fi
status_env_done usb_automount_status_test
