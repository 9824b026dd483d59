#!/bin/sh
# Which mounts the status script reports and unmounts, and their figures:
# a mount that another covers (stacked on it at its path, or on a directory
# above it) is neither reported with the other's figures nor unmounted
# through its path, and no other disk's mount is ever unmounted; every
# reported mount's figures are its own file system's, in the words
# coreutils' df -h gives, whatever the mount paths hold.
#
# usage: mounts_test.sh dash|busybox SCRIPT SIM LIBRARY [EMULATOR...]
set -eu

# shellcheck source-path=SCRIPTDIR source=env.sh
. "$(dirname "$0")/env.sh"
status_env_enter "$0" "$@"

kind=$1
script=$2
shift 4
emulator="$*"
status_env_mounts "$script"
img=/mnt/t/img

# --- the mounts ----------------------------------------------------------------
# Disk B (SERB) and disk C (SERC), two partitions each, ext2 images filled
# to different figures, with mounts that cover others; tmpfs mounts of no
# disk.  Disk D (SERD): one partition per file system of the figures' cases.
for p in b1 b2 c1 c2 e2; do
    mkfs_image "$img/$p" ext2
done
mkfs_image "$img/e4" ext4
fat=ext2
if grep -qw vfat /proc/filesystems; then
    fat=vfat
    truncate -s 8M "$img/fat"
    mkfs.vfat "$img/fat" >/dev/null
else
    mkfs_image "$img/fat" ext2
fi
mkdir -p /mnt/bsrc /mnt/b2src /mnt/csrc /mnt/c2src
mount -o loop "$img/b1" /mnt/bsrc
mount -o loop "$img/b2" /mnt/b2src
mount -o loop "$img/c1" /mnt/csrc
mount -o loop "$img/c2" /mnt/c2src
head -c 1000000 /dev/zero >/mnt/bsrc/fill
head -c 3000000 /dev/zero >/mnt/csrc/fill
mkdir -p /mnt/stack /mnt/deep/inner /mnt/under /mnt/twice /mnt/bvis
# B under C at one path: B's mount there is covered.
mount --bind /mnt/bsrc /mnt/stack
mount --bind /mnt/csrc /mnt/stack
# B below a directory that a later mount covers.
mount --bind /mnt/b2src /mnt/deep/inner
mount -t tmpfs -o size=2m tmpfs /mnt/deep
# C under B: B's is the one the path reaches.
mount --bind /mnt/c2src /mnt/under
mount --bind /mnt/bsrc /mnt/under
# B twice at one path.
mount --bind /mnt/bsrc /mnt/twice
mount --bind /mnt/bsrc /mnt/twice
mount --bind /mnt/bsrc /mnt/bvis

# The figures' cases: a mount path, what is mounted there, its type, and
# why.
#   bind:PATH   a bind mount of PATH      loop:IMAGE  an image of $img
#   tmpfs:OPTS  a tmpfs, as a partition would be
cases="/mnt/my disk|loop:e2|ext2|a path with a blank: left out, but first in busybox df's view
/mnt/stick|bind:/mnt/my disk|ext2|a bind of a file system first mounted at a path with a blank
/mnt/sub|bind:/mnt/my disk/dir|ext2|a bind of a directory of it
/mnt/e4|loop:e4|ext4|ext4, whose reserved blocks are not available
/mnt/back\\slash|loop:fat|$fat|vfat where the kernel has it, else ext2
/mnt/empty|tmpfs:size=1023k|tmpfs|nothing used: a plain 0
/mnt/mid|tmpfs:size=10239k|tmpfs|just under 10 MiB, rounded up to 10M
/mnt/used|tmpfs:size=1500m|tmpfs|M with a decimal
/mnt/big|tmpfs:size=20g|tmpfs|G"
usb_disk 3 sdd SERD "Disk D"
n=0
while IFS='|' read -r path how _type _why; do
    n=$((n + 1))
    mkdir -p "$path"
    case $how in
    bind:*) mount --bind "${how#bind:}" "$path" ;;
    loop:*) mount -o loop "$img/${how#loop:}" "$path" ;;
    tmpfs:*) mount -t tmpfs -o "${how#tmpfs:}" tmpfs "$path" ;;
    esac
    [ "$path" != "/mnt/my disk" ] || mkdir "$path/dir"
    # A bind mount is a mount of the partition first mounted elsewhere.
    [ "${how%%:*}" = bind ] || partition sdd "sdd$n" "$path"
done <<EOF
$cases
EOF
head -c 2500000 /dev/zero >'/mnt/my disk/fill'
head -c 700000 /dev/zero >/mnt/e4/fill
head -c 4000000 /dev/zero >/mnt/mid/fill
head -c 1300000 /dev/zero >/mnt/used/fill
head -c 5000000 /dev/zero >/mnt/big/fill

usb_disk 1 sdb SERB "Disk B"
partition sdb sdb1 /mnt/bsrc
partition sdb sdb2 /mnt/b2src
usb_disk 2 sdc SERC "Disk C"
partition sdc sdc1 /mnt/csrc
partition sdc sdc2 /mnt/c2src
dev_b1=$(mountpoint -d /mnt/bsrc)
dev_c1=$(mountpoint -d /mnt/csrc)
dev_c2=$(mountpoint -d /mnt/c2src)
busybox_bin=$(command -v busybox)
status_env_shell

# --- status ------------------------------------------------------------------
run status || fail "status exited $?"
d_parts=
d_count=0
while IFS='|' read -r path _how type _why; do
    case $path in *' '*) continue ;; esac
    d_parts="${d_parts}Partition $path $type $(df_words "$path")
"
    d_count=$((d_count + 1))
done <<EOF
$cases
EOF
expected="DiskCount 3
Disk SERB sdb Sample Storage Disk B
PartitionCount 5
Partition /mnt/bsrc ext2 $(df_words /mnt/bsrc)
Partition /mnt/b2src ext2 $(df_words /mnt/b2src)
Partition /mnt/under ext2 $(df_words /mnt/bsrc)
Partition /mnt/twice ext2 $(df_words /mnt/bsrc)
Partition /mnt/bvis ext2 $(df_words /mnt/bsrc)
Disk SERC sdc Sample Storage Disk C
PartitionCount 3
Partition /mnt/csrc ext2 $(df_words /mnt/csrc)
Partition /mnt/c2src ext2 $(df_words /mnt/c2src)
Partition /mnt/stack ext2 $(df_words /mnt/csrc)
Disk SERD sdd Sample Storage Disk D
PartitionCount $d_count
$d_parts"
expected=${expected%?}
report=$(cat /tmp/usb_info.txt)
# The disks come in /sys/block's order.
if [ "$(printf '%s\n' "$report" | sort)" != "$(printf '%s\n' "$expected" | sort)" ]; then
    fail "report differs"
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$report" >&2
fi
[ "$(df_words /mnt/bsrc)" != "$(df_words /mnt/csrc)" ] || fail "disks B and C have the same figures: the test shows nothing"
# Busybox's df names /mnt/stick's file system by its first mount path, whose
# blank shifts the columns counted from the right: the case the table holds.
case $("$busybox_bin" df -P /mnt/stick | tail -n 1) in
*" /mnt/my disk") ;;
*) fail "busybox df no longer names a bind mount's first path: the /mnt/stick case shows nothing" ;;
esac
for covered in /mnt/stack /mnt/deep/inner /mnt/twice; do
    grep -q "left out mount covered by another mount: $covered\$" "$logged" ||
        fail "not logged as covered: $covered"
done

# --- umount --------------------------------------------------------------------
# The device numbers of the mounts at a path, oldest first.
mounts_at() { awk -v p="$1" '$5 == p { printf "%s ", $3 }' /proc/self/mountinfo; }

# umount SERB: every mount of B that its path reaches goes, the covered two
# stay and are named, and C's mounts and the tmpfs stay.
if run umount SERB; then fail "umount SERB with covered mounts succeeded"; fi
for covered in /mnt/stack /mnt/deep/inner; do
    grep -q "umount: $covered of disk SERB is covered by another mount; not unmounted" "$logged" ||
        fail "umount did not name the covered mount $covered"
done
for check in "/mnt/stack $dev_b1 $dev_c1 " "/mnt/under $dev_c2 " "/mnt/twice " "/mnt/bvis " \
    "/mnt/csrc $dev_c1 " "/mnt/c2src $dev_c2 " "/mnt/bsrc " "/mnt/b2src "; do
    path=${check%% *}
    [ "$path $(mounts_at "$path")" = "$check" ] ||
        fail "after umount SERB: $path has '$(mounts_at "$path")', not '${check#* }'"
done
mounted /mnt/deep || fail "umount SERB unmounted the tmpfs that covers its mount"
[ -n "$(mounts_at /mnt/deep/inner)" ] || fail "umount SERB unmounted its covered mount at /mnt/deep/inner"
mounted /mnt/stick || fail "umount SERB unmounted disk D"

# umount SERC: C's mount on top of B's goes; B's below is reached again.
run umount SERC || fail "umount SERC exited $?"
[ "$(mounts_at /mnt/stack)" = "$dev_b1 " ] || fail "after umount SERC: /mnt/stack has $(mounts_at /mnt/stack)"
[ -z "$(mounts_at /mnt/under)$(mounts_at /mnt/csrc)$(mounts_at /mnt/c2src)" ] || fail "C is still mounted"
run status || fail "status after the unmounts exited $?"
grep -q "^Partition /mnt/stack ext2 $(df_words /mnt/stack)\$" /tmp/usb_info.txt ||
    fail "B's uncovered mount at /mnt/stack is not reported with its figures"

# --- a path that umount could take for another mount ---------------------------
# Busybox's umount takes the newest mount whose mount point or source text
# is its argument: with a later tmpfs whose source text is E's mount path,
# "umount /mnt/ebox" would unmount that one instead (and the next round E's
# own).  The script refuses the path under either umount, names it and
# exits 1; both mounts stay.
mkdir -p /mnt/ebox /mnt/eother
mount -t tmpfs -o size=1m tmpfs /mnt/ebox
usb_disk 4 sde SERE "Disk E"
(PATH=/usr/sbin:/usr/bin:/sbin:/bin && partition sde sde1 /mnt/ebox)
mount -t tmpfs -o size=1m /mnt/ebox /mnt/eother
if run umount SERE; then fail "umount SERE with an ambiguous path succeeded"; fi
mounted /mnt/ebox || fail "umount SERE unmounted /mnt/ebox through an ambiguous path"
mounted /mnt/eother || fail "umount SERE unmounted the tmpfs whose source text is /mnt/ebox"
grep -q "umount: /mnt/ebox of disk SERE is also another mount's source or path" "$logged" ||
    fail "the ambiguous path was not logged"

# --- no sizes ------------------------------------------------------------------
# Where a file system's sizes cannot be read (here the helper's statfs
# fails), its partition is left out, but never silently: the run says so
# and exits 1.
cp "$helper" "$helper.real"
# shellcheck disable=SC2016 # the wrapper's own arguments
printf '#!/bin/sh\n[ "$1" != statfs ] || exit 1\nexec %s "$@"\n' "$helper.real" >"$helper"
if run status; then fail "status without sizes succeeded"; fi
grep -q "cannot read the sizes of the file system at /mnt/e4 .*partition left out" "$logged" ||
    fail "a partition without sizes was not logged"
grep -q '^Partition /mnt/e4 ' /tmp/usb_info.txt && fail "a partition without sizes is in the report"
cp "$helper.real" "$helper"

status_env_done usb_automount_status_mounts_test
