#!/bin/sh
# Storage status for the USB service library.
#
#   status          write the report /tmp/usb_info.txt: the USB and SATA disks
#                   the kernel shows in /sys/block, each with its serial
#                   number and its mounted partitions, sizes as df -h gives them
#   umount SERIAL   unmount every mounted partition of each disk whose serial
#                   number, as the report writes it, is SERIAL
#
# The report is read with formatted input, word by word, so every word it
# holds must be free of white space and within its field's width:
#
#   DiskCount N
#   Disk SERIAL NAME...              (N times; NAME runs to the line end)
#   PartitionCount M
#   Partition PATH FSTYPE SIZE USED AVAIL USE%   (M times)
#
# A serial number is written with white space, control bytes and "%" as %XX
# (two upper-case hex digits), and a disk without one as "%" and its kernel
# name (sdb gives %sdb), which no encoded serial number can be.  Mount paths
# that no word can carry (blanks, control bytes, over 100 bytes) are left out
# and logged.  Text from the kernel or a device is only ever compared, copied
# and written: never evaluated, split or expanded.

# Bytes, not characters (${#x} included), and df's figures with a decimal
# point.
LC_ALL=C
export LC_ALL
umask 022
cd / || exit 1
nl='
'

report=/tmp/usb_info.txt
tag=usb_automount_status

# The widths the library's reader takes (a disk name's 100 is in
# clean_label).
serial_max=64
path_max=100
word_max=20

# Logs one message, its unprintable bytes shown as "?".
log() {
    msg=$(printf '%s' "$1" | tr -c ' -~' '?')
    if command -v logger >/dev/null 2>&1 &&
        logger -t "$tag" -p daemon.warning -- "$msg" 2>/dev/null; then
        return 0
    fi
    printf '%s: %s\n' "$tag" "$msg" >&2
}

# Sets $trimmed to $1 without leading and trailing white space.
trim() {
    trimmed=$1
    while :; do
        case $trimmed in
        [[:space:]]*) trimmed=${trimmed#?} ;;
        *[[:space:]]) trimmed=${trimmed%?} ;;
        *) break ;;
        esac
    done
}

# Sets $word to the serial number $1 as the report writes it.
encode_serial() {
    rest=$1
    word=
    while [ -n "$rest" ]; do
        tail=${rest#?}
        c=${rest%"$tail"}
        rest=$tail
        case $c in
        ' ') word=$word%20 ;;
        %) word=$word%25 ;;
        [[:space:]] | [[:cntrl:]]) word=$word%$(printf '%02X' "'$c") ;;
        *) word=$word$c ;;
        esac
    done
}

# Sets $value to the attribute file $1 without its final line feed; empty
# when there is none.
read_attr() {
    value=
    [ -r "$1" ] || return 0
    sep=
    while IFS= read -r line || [ -n "$line" ]; do
        value=$value$sep$line
        sep=$nl
    done 2>/dev/null <"$1"
}

# Sets $label to $1 as one line of at most 100 bytes without "=", as the
# reader takes a disk name: other bytes than printable ASCII and "=" become
# "_", runs of blanks one blank, with none at either end.
clean_label() {
    rest=$1
    label=
    blank=
    while [ -n "$rest" ]; do
        tail=${rest#?}
        c=${rest%"$tail"}
        rest=$tail
        case $c in
        ' ')
            blank=' '
            continue
            ;;
        [![:print:]] | =) c=_ ;;
        esac
        if [ -n "$label" ]; then
            c=$blank$c
        fi
        blank=
        [ $((${#label} + ${#c})) -le 100 ] || break
        label=$label$c
    done
}

# Sets $disk_serial (as read) and $disk_label (the text after the serial
# number in the disk record) for the disk /sys/block/$1; fails for a disk on
# a bus other than USB and ATA.
describe_disk() {
    disk_serial=
    disk_label=
    cd -P "/sys/block/$1/device" 2>/dev/null || return 1
    dev=$PWD
    cd / || return 1
    case $dev in
    */usb[0-9]*/*)
        # The USB device is the nearest ancestor with a vendor id.
        d=$dev
        while [ -n "$d" ] && [ ! -f "$d/idVendor" ]; do
            d=${d%/*}
        done
        [ -n "$d" ] || return 1
        read_attr "$d/serial"
        disk_serial=$value
        read_attr "$d/manufacturer"
        disk_label=$value
        read_attr "$d/product"
        disk_label="$disk_label $value"
        ;;
    */ata[0-9]*/*)
        # Unit serial number page: four bytes of header, then the number,
        # padded with blanks.
        if [ -r "$dev/vpd_pg80" ]; then
            disk_serial=$(tail -c +5 "$dev/vpd_pg80" 2>/dev/null | tr -d '\000')
        fi
        read_attr "$dev/vendor"
        disk_label=$value
        read_attr "$dev/model"
        disk_label="$disk_label $value"
        ;;
    *) return 1 ;;
    esac
    trim "$disk_serial"
    disk_serial=$trimmed
    clean_label "$1 $disk_label"
    disk_label=$label
    return 0
}

# Sets $disk_word to the report's word for the serial number of disk $1.
serial_word() {
    if [ -n "$disk_serial" ]; then
        encode_serial "$disk_serial"
        disk_word=$word
    else
        disk_word=%$1
    fi
}

# Sets $disk_devs to the device numbers of disk $1 and its partitions, each
# between blanks.
disk_devices() {
    disk_devs=' '
    for d in "/sys/block/$1" "/sys/block/$1"/*; do
        [ "$d" = "/sys/block/$1" ] || [ -f "$d/partition" ] || continue
        [ -f "$d/dev" ] || continue
        IFS= read -r n <"$d/dev" || [ -n "$n" ] || continue
        disk_devs="$disk_devs$n "
    done
}

# Sets $path to the mount path $1 as /proc/self/mountinfo writes it, with its
# octal escapes (\040 for a blank) decoded; fails on a malformed escape.
decode_path() {
    rest=$1
    path=
    while :; do
        case $rest in
        *\\*) ;;
        *) break ;;
        esac
        path=$path${rest%%\\*}
        rest=${rest#*\\}
        oct=${rest%"${rest#???}"}
        case $oct in
        [0-3][0-7][0-7]) ;;
        *) return 1 ;;
        esac
        # The x keeps a decoded line feed from being dropped.
        # shellcheck disable=SC2059 # three octal digits, checked above
        c=$(printf "\\${oct}x")
        path=$path${c%x}
        rest=${rest#???}
    done
    path=$path$rest
}

# Calls $1 with the mount path (as escaped) and file system type of every
# mount whose device number is one of $disk_devs.
for_each_mount() {
    while read -r _id _parent majmin _root mnt _rest; do
        case $disk_devs in
        *" $majmin "*) ;;
        *) continue ;;
        esac
        # The file system type follows the separator after the optional
        # fields.
        fstype=" $_rest"
        fstype=${fstype#* - }
        fstype=${fstype%% *}
        "$1" "$mnt" "$fstype" </dev/null
    done </proc/self/mountinfo
}

# Appends one partition record for the mount $1 of type $2 to $parts.
add_partition() {
    mnt=$1
    fstype=$2
    if ! decode_path "$mnt"; then
        log "left out mount path with a bad escape: $mnt"
        return 0
    fi
    case $path in
    *[[:space:]]* | *[[:cntrl:]]*)
        log "left out mount path with white space or control bytes: $mnt"
        return 0
        ;;
    esac
    if [ "${#path}" -gt "$path_max" ]; then
        log "left out mount path longer than $path_max bytes: $mnt"
        return 0
    fi
    if [ -z "$fstype" ] || [ "${#fstype}" -gt "$word_max" ]; then
        log "left out mount of unreadable type: $mnt"
        return 0
    fi
    # POSIX format: one line per file system, even with a long device name.
    # The columns (size, used, available, use%, mount path) are counted from
    # the right, since the device name may hold blanks.
    line=$(df -h -P "$path" 2>/dev/null)
    line=${line##*"$nl"}
    set -f
    # shellcheck disable=SC2086
    set -- $line
    set +f
    if [ "$#" -lt 6 ]; then
        log "left out mount that df does not show: $path"
        return 0
    fi
    # Busybox names the first mount of the file system, which for a bind
    # mount is another path: the mount path column is not compared.
    shift $(($# - 5))
    for v in "$1" "$2" "$3" "$4"; do
        if [ "${#v}" -gt "$word_max" ]; then
            log "left out mount whose df figures are too long: $path"
            return 0
        fi
    done
    parts="${parts}Partition $path $fstype $1 $2 $3 $4
"
    part_count=$((part_count + 1))
}

do_status() {
    disks=
    disk_count=0
    for blk in /sys/block/sd*; do
        [ -e "$blk" ] || continue
        name=${blk##*/}
        describe_disk "$name" || continue
        serial_word "$name"
        if [ "${#disk_word}" -gt "$serial_max" ]; then
            log "left out disk $name: serial number longer than $serial_max bytes"
            continue
        fi
        disk_devices "$name"
        parts=
        part_count=0
        for_each_mount add_partition
        disks="${disks}Disk $disk_word $disk_label
PartitionCount $part_count
$parts"
        disk_count=$((disk_count + 1))
    done

    tmp=$(mktemp /tmp/usb_info.XXXXXX) || {
        log "cannot create a temporary report in /tmp"
        return 1
    }
    if ! printf 'DiskCount %s\n%s' "$disk_count" "$disks" >"$tmp" ||
        ! chmod 0644 "$tmp"; then
        log "cannot write the report"
        rm -f -- "$tmp"
        return 1
    fi
    # A rename replaces the name and never writes through it.  A link is
    # removed first: some mv (busybox's) take a link to a directory for the
    # directory even with -T, which keeps mv from moving the file into one.
    if [ -L "$report" ]; then
        rm -f -- "$report"
    fi
    if mv -f -T "$tmp" "$report" 2>/dev/null; then
        return 0
    fi
    if [ -d "$report" ] || [ -L "$report" ]; then
        log "$report is a directory or a link; report not written"
        rm -f -- "$tmp"
        return 1
    fi
    # An mv without -T.
    if ! mv -f "$tmp" "$report"; then
        rm -f -- "$tmp"
        return 1
    fi
}

# Collects the escaped mount path $1, newest first, in $mounts.
collect_mount() {
    mounts="$1
$mounts"
}

do_umount() {
    wanted=$1
    found=
    mounts=
    for blk in /sys/block/sd*; do
        [ -e "$blk" ] || continue
        name=${blk##*/}
        describe_disk "$name" || continue
        serial_word "$name"
        [ "$disk_word" = "$wanted" ] || continue
        found=yes
        disk_devices "$name"
        for_each_mount collect_mount
    done
    if [ -z "$found" ]; then
        log "umount: no disk with serial number $wanted"
        return 1
    fi
    # Newest mount first, so that a mount inside another goes before it.
    status=0
    old_ifs=$IFS
    IFS='
'
    set -f
    for m in $mounts; do
        IFS=$old_ifs
        decode_path "$m" || continue
        if ! umount "$path"; then
            log "umount: cannot unmount $m of disk $wanted"
            status=1
        fi
    done
    IFS=$old_ifs
    set +f
    return "$status"
}

case ${1-} in
status)
    [ "$#" -eq 1 ] || {
        echo "usage: $0 status | umount SERIAL" >&2
        exit 2
    }
    do_status
    ;;
umount)
    if [ "$#" -ne 2 ] || [ -z "$2" ]; then
        echo "usage: $0 status | umount SERIAL" >&2
        exit 2
    fi
    do_umount "$2"
    ;;
*)
    echo "usage: $0 status | umount SERIAL" >&2
    exit 2
    ;;
esac
