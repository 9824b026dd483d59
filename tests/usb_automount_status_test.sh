#!/bin/sh
# The reference status script on real mounts: loop-back images (vfat where
# the kernel has it, ext4, ext2), tmpfs and a bind mount, in a private mount
# namespace, under a made-up /sys that names them as partitions of USB and
# SATA disks.  The report is read back by the real library through the
# simulator, which also disables a partition so that the library's own
# unmount line runs the script.
#
# usage: usb_automount_status_test.sh dash|busybox SCRIPT SIM LIBRARY [EMULATOR...]
#   dash     the script and its tools: dash, coreutils, util-linux, and a
#            logger that records its messages
#   busybox  busybox ash as /bin/sh and busybox's applets alone on PATH, with
#            no logger (messages go to standard error)
set -eu

if [ "$(id -u)" -ne 0 ]; then
    echo "usb_automount_status_test: needs root (mount namespace, loop devices)" >&2
    exit 77
fi
if [ -z "${AUTOMOUNT_TEST_INSIDE-}" ]; then
    AUTOMOUNT_TEST_INSIDE=1 exec unshare -m --propagation private sh "$0" "$@"
fi

kind=$1
script=$(realpath "$2")
sim=$(realpath "$3")
library=$(realpath "$4")
shift 4
emulator="$*"

failures=0
fail() {
    echo "FAIL [$kind]: $*" >&2
    failures=$((failures + 1))
}

# Everything the test makes lives in tmpfs mounts of this namespace.  The
# machine's /tmp stays in view at /mnt/host-tmp, for a build tree there.
mount -t tmpfs tmpfs /mnt
mkdir /mnt/host-tmp
mount --bind /tmp /mnt/host-tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs tmpfs /opt
case $script in /tmp/*) script=/mnt/host-tmp/${script#/tmp/} ;; esac
case $sim in /tmp/*) sim=/mnt/host-tmp/${sim#/tmp/} ;; esac
case $library in /tmp/*) library=/mnt/host-tmp/${library#/tmp/} ;; esac
mkdir -p /opt/querna/etc /tmp/img /tmp/bin /tmp/fakesys
installed=/opt/querna/etc/usb_automount_status.sh
cp "$script" "$installed"
chmod 0755 "$installed"

# --- disks -----------------------------------------------------------------
long=/mnt/$(printf '%0100d' 0)   # 105 bytes: more than a mount path may hold
tab=$(printf '\t')
hostile="a'b%$tab\"\$(touch /tmp/pwned)\" \`touch /tmp/pwned2\` *"
hostile_word="a'b%25%09\"\$(touch%20/tmp/pwned)\"%20\`touch%20/tmp/pwned2\`%20*"

mkfs() {  # IMAGE TYPE
    truncate -s 8M "$1"
    mke2fs -q -F -t "$2" "$1" >/dev/null
}
# vfat where the kernel has it, as most USB sticks come.
fat=ext4
if grep -qw vfat /proc/filesystems; then
    fat=vfat
fi
if [ "$fat" = vfat ]; then
    truncate -s 8M /tmp/img/b1
    mkfs.vfat /tmp/img/b1 >/dev/null
else
    mkfs /tmp/img/b1 ext4
fi
mkfs /tmp/img/c1 ext4
mkfs /tmp/img/d ext2
mkdir -p /mnt/usb1 /mnt/usb1-bind '/mnt/back\slash' '/mnt/sd c2' "$long" /mnt/sata /mnt/other
mount -o loop /tmp/img/b1 /mnt/usb1
mount -o loop /tmp/img/c1 '/mnt/back\slash'
mount -t tmpfs -o size=1m tmpfs '/mnt/sd c2'
mount -t tmpfs -o size=2m tmpfs "$long"
mount -o loop /tmp/img/d /mnt/sata
mount -t tmpfs -o size=3m tmpfs /mnt/other
head -c 300000 /dev/zero >/mnt/usb1/fill
mount --bind /mnt/usb1 /mnt/usb1-bind

# --- /sys ------------------------------------------------------------------
# Each disk as the kernel links it: /sys/block/NAME to its directory below
# the SCSI device, whose ancestors are the USB device or the ATA port.
fs=/tmp/fakesys
attr() {  # FILE TEXT
    mkdir -p "$(dirname "$1")"
    printf '%s\n' "$2" >"$1"
}
usb_device() {  # DIR SERIAL|- MANUFACTURER PRODUCT
    attr "$fs/$1/idVendor" 0781
    [ "$2" = - ] || attr "$fs/$1/serial" "$2"
    attr "$fs/$1/manufacturer" "$3"
    attr "$fs/$1/product" "$4"
}
disk() {  # NAME SCSI-DEVICE-DIR MOUNT|-
    mkdir -p "$fs/$2/block/$1" "$fs/block"
    ln -s "../../../$(basename "$2")" "$fs/$2/block/$1/device"
    ln -s "../devices/${2#devices/}/block/$1" "$fs/block/$1"
    # A disk with partitions gets a device number nothing is mounted from.
    [ "$3" = - ] || mountpoint -d "$3" >"$fs/$2/block/$1/dev"
    [ "$3" != - ] || echo 8:240 >"$fs/$2/block/$1/dev"
}
partition() {  # DISK NAME MOUNT
    d=$(readlink -f "$fs/block/$1")
    mkdir -p "$d/$2"
    mountpoint -d "$3" >"$d/$2/dev"
    echo "${2#"$1"}" >"$d/$2/partition"
}
usb=devices/pci0000:00/0000:00:1d.0/usb2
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
mount --bind "$fs" /sys

gnu_df=$(command -v df)
# --- the shell and its tools -------------------------------------------------
# The library runs the script through /bin/sh, which becomes the shell under
# test.
if [ "$kind" = busybox ]; then
    bb=$(command -v busybox)
    mkdir /tmp/bb
    "$bb" --install -s /tmp/bb
    rm /tmp/bb/logger
    run_sh="$bb ash"
    mount --bind "$bb" "$(readlink -f /bin/sh)"
    # shellcheck disable=SC2123 # busybox's applets alone, on purpose
    PATH=/tmp/bb
else
    cat >/tmp/bin/logger <<'EOF'
#!/bin/sh
printf '%s\n' "$*" >>/tmp/logged
EOF
    chmod 0755 /tmp/bin/logger
    run_sh=$(command -v dash)
    [ "$(readlink -f /bin/sh)" = "$(readlink -f "$run_sh")" ] ||
        mount --bind "$run_sh" "$(readlink -f /bin/sh)"
    PATH=/tmp/bin:/usr/sbin:/usr/bin:/sbin:/bin
fi
export PATH

# Runs the script; its standard error goes to /tmp/logged as well.
run() {
    # shellcheck disable=SC2086
    $run_sh "$installed" "$@" 2>>/tmp/logged
}
mounted() { grep -q " $1 " /proc/self/mountinfo; }
# The figures coreutils' df -h gives, by its named columns, whatever tools
# the script runs with.
df_words() { "$gnu_df" --output=size,used,avail,pcent -h -- "$1" | tail -n 1 | awk '{ print $1, $2, $3, $4 }'; }

# --- status: the report ---------------------------------------------------
: >/tmp/logged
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
    grep -q "left out .*$left_out" /tmp/logged || fail "not logged as left out: $left_out"
done
# Through logger where there is one, else on standard error.
channel='^-t usb_automount_status -p daemon.warning -- left out'
[ "$kind" != busybox ] || channel='^usb_automount_status: left out'
grep -q -- "$channel" /tmp/logged || fail "not logged as $channel"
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
$emulator "$sim" --live --strict --library "$library" \
    storage-event summary disable 3 summary >/tmp/sim.out 2>&1 || {
    fail "simulator exited $?"
    cat /tmp/sim.out >&2
}
for want in \
    "summary: 0 Host, 4 MountedDevice" \
    "/mnt/usb1 *$fat .* 4C530001230914113372" \
    "/mnt/back\\\\slash *ext4 .* $(printf '%s' "$hostile_word" | sed 's/[]\\.*^$[]/\\&/g')" \
    "/mnt/sata *ext2 .* QM00001" \
    "spawn: /opt/querna/etc/usb_automount_status.sh umount 'a'\\\\''b%25%09" \
    "summary: 0 Host, 3 MountedDevice"; do
    grep -q -- "$want" /tmp/sim.out || fail "simulator output lacks: $want"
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
    cat /tmp/sim.out >&2
    echo "usb_automount_status_test [$kind]: $failures failure(s)" >&2
    exit 1
fi
echo "usb_automount_status_test [$kind]: ok"
