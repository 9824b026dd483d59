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

# Sets $mount_table to the mount table, one line per mount:
# "ID PARENT MAJ:MIN PATH TYPE", the path and type as the kernel escapes
# them (no blank in either), oldest mount first.
read_mounts() {
    mount_table=
    while read -r m_id m_parent m_dev _root m_path m_rest; do
        # The file system type follows the separator after the optional
        # fields.
        m_type=" $m_rest"
        m_type=${m_type#* - }
        m_type=${m_type%% *}
        mount_table="$mount_table$m_id $m_parent $m_dev $m_path $m_type$nl"
    done </proc/self/mountinfo
}

# Succeeds when the mount $1 (parent $2, escaped path $3) cannot be reached
# through its path: a mount stacked on it at the same path covers it, and a
# mount in the same parent at its path or an ancestor of it covers it or
# one of the mounts it hangs from.  (A mount stacked on one of those is the
# way down to it, or else has the same parent as the next one down and
# covers that.)  A path names whatever is on top, so the figures and the
# unmount of a covered mount would be another's.  The mounts it hangs from
# end at one whose parent is itself or not in the table (the root); a chain
# longer than the table is taken for covered.  A mount stacked on the root
# covers nothing, since lookups start at the root itself, and cannot be
# reached.
shadowed() {
    s_id=$1
    s_parent=$2
    s_path=$3
    s_depth=0
    while [ "$s_depth" -lt 256 ]; do
        s_depth=$((s_depth + 1))
        s_top=yes
        s_up_parent=
        s_up_path=
        s_covered=
        while read -r t_id t_parent _dev t_path _type; do
            if [ "$t_id" = "$s_parent" ] && [ "$t_id" != "$s_id" ]; then
                s_top=
                s_up_parent=$t_parent
                s_up_path=$t_path
            fi
            if [ "$t_path" = / ] || [ "$s_path" = / ] || [ "$t_id" = "$s_id" ]; then
                continue
            fi
            if [ "$t_parent" = "$s_id" ] && [ "$t_path" = "$s_path" ] &&
                [ "$s_id" = "$1" ]; then
                s_covered=yes
            elif [ "$t_parent" = "$s_parent" ]; then
                case $s_path in
                "$t_path" | "$t_path"/*) s_covered=yes ;;
                esac
            fi
        done <<EOF
$mount_table
EOF
        [ -z "$s_covered" ] || return 0
        if [ -n "$s_top" ]; then
            return 1
        fi
        [ "$s_path" != / ] || return 0
        s_id=$s_parent
        s_parent=$s_up_parent
        s_path=$s_up_path
    done
    return 0
}

# Calls $1 with the id, parent, escaped path and file system type of every
# mount in $mount_table whose device number is one of $disk_devs, oldest
# first.
for_each_mount() {
    while read -r m_id m_parent m_dev m_path m_type; do
        case $disk_devs in
        *" $m_dev "*) ;;
        *) continue ;;
        esac
        "$1" "$m_id" "$m_parent" "$m_path" "$m_type" </dev/null
    done <<EOF
$mount_table
EOF
}

# Sets $size to the byte count $1 in the words of coreutils' df -h: powers
# of 1024 with the letter K, M, G, T, P or E; one decimal below 10, none
# from 10 up; always rounded up, so that a figure is never smaller than the
# truth.  Counts below 1024 are plain bytes.
human_size() {
    amt=$1
    tenths=0
    rounding=0 # 0 exact, 1 under a half, 2 a half, 3 over a half
    point=
    unit=
    units='K M G T P E'
    if [ "$amt" -ge 1024 ]; then
        for u in $units; do
            r10=$(((amt % 1024) * 10 + tenths))
            r2=$(((r10 % 1024) * 2 + (rounding >> 1)))
            amt=$((amt / 1024))
            tenths=$((r10 / 1024))
            if [ "$r2" -lt 1024 ]; then
                rounding=$((r2 > 0))
            else
                rounding=$((2 + (r2 > 1024)))
            fi
            unit=$u
            [ "$amt" -ge 1024 ] || break
        done
        if [ "$amt" -lt 10 ]; then
            if [ "$rounding" -gt 0 ]; then
                tenths=$((tenths + 1))
                rounding=0
                if [ "$tenths" -eq 10 ]; then
                    amt=$((amt + 1))
                    tenths=0
                fi
            fi
            if [ "$amt" -lt 10 ]; then
                point=.$tenths
                tenths=0
            fi
        fi
    fi
    if [ $((tenths + rounding)) -gt 0 ]; then
        amt=$((amt + 1))
        # 1024 of a unit is one of the next.
        if [ "$amt" -eq 1024 ] && [ "$unit" != E ]; then
            next=${units#*"$unit" }
            unit=${next%% *}
            amt=1
            point=.0
        fi
    fi
    size=$amt$point$unit
}

# Sets $figures to "SIZE USED AVAIL USE%" for the file system mounted at
# $1, from its own statistics, as coreutils' df -h writes them: used is
# total less free, the percentage used/(used + available) rounded up, "-"
# when both are 0.
fs_figures() {
    line=$(stat -f -c '%S %s %b %f %a' -- "$1" 2>/dev/null) || return 1
    set -f
    # shellcheck disable=SC2086 # five numbers
    set -- $line
    set +f
    [ "$#" -eq 5 ] || return 1
    for v in "$@"; do
        case $v in
        '' | *[!0-9]*) return 1 ;;
        esac
    done
    block=$1
    [ "$block" -gt 0 ] || block=$2
    total=$3
    free=$4
    avail=$5
    used=0
    [ "$free" -gt "$total" ] || used=$((total - free))
    human_size $((total * block))
    figures=$size
    human_size $((used * block))
    figures="$figures $size"
    human_size $((avail * block))
    figures="$figures $size"
    if [ $((used + avail)) -gt 0 ]; then
        pct=$(((used * 100 + used + avail - 1) / (used + avail)))
        figures="$figures $pct%"
    else
        figures="$figures -"
    fi
}

# Appends one partition record for the mount $1 (parent $2, escaped path
# $3, type $4) to $parts.
add_partition() {
    mnt=$3
    fstype=$4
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
    if shadowed "$1" "$2" "$mnt"; then
        log "left out mount covered by another mount: $mnt"
        return 0
    fi
    if ! fs_figures "$path"; then
        log "left out mount whose file system gives no figures: $mnt"
        return 0
    fi
    parts="${parts}Partition $path $fstype $figures
"
    part_count=$((part_count + 1))
}

# Replaces the report by the finished file $1, only ever by renaming it
# onto the name: a rename replaces whatever the name holds, a file, a link
# or a FIFO, and never follows it.  A directory there is renamed out of the
# way (and removed if empty, never recursively), as is a link that an mv
# takes for the directory it leads to (busybox's -T refuses one).  Nothing
# is moved into a directory.  A name taken again and again is given up on.
put_report() {
    tries=0
    while [ "$tries" -lt 5 ]; do
        tries=$((tries + 1))
        if mv -f -T -- "$1" "$report" 2>/dev/null; then
            return 0
        fi
        if [ -L "$report" ]; then
            rm -f -- "$report"
        elif [ -d "$report" ]; then
            aside=$(mktemp -u /tmp/usb_info.aside.XXXXXX) || break
            if mv -f -T -- "$report" "$aside" 2>/dev/null; then
                log "moved the directory at $report aside to $aside"
                rmdir -- "$aside" 2>/dev/null
            fi
        fi
    done
    log "$report is taken by something that is not the report; report not written"
    return 1
}

# Unlinks the report, so that the library finds none rather than an old
# one.  Unlinking a name never follows it, and leaves a directory alone.
drop_report() {
    rm -f -- "$report" 2>/dev/null || :
}

do_status() {
    read_mounts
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

    # When no fresh report can be made, no old one is left to be taken for
    # it: the library then empties its table rather than publish disks that
    # may be gone.  An empty report of root's takes the name where it can,
    # so that the name is never free for someone else to take.
    tmp=$(mktemp /tmp/usb_info.XXXXXX) || {
        log "cannot create a temporary report in /tmp; report removed"
        drop_report
        return 1
    }
    if ! printf 'DiskCount %s\n%s' "$disk_count" "$disks" >"$tmp" ||
        ! chmod 0644 "$tmp"; then
        if : >"$tmp" && chmod 0644 "$tmp" && put_report "$tmp"; then
            log "cannot write the report; an empty one takes its place"
            return 1
        fi
        log "cannot write the report; report removed"
        rm -f -- "$tmp"
        drop_report
        return 1
    fi
    if ! put_report "$tmp"; then
        rm -f -- "$tmp"
        drop_report
        return 1
    fi
}

# Remembers the mount $1 (parent $2, escaped path $3) of the disk: $last
# the newest that can be reached through its path and has not failed,
# $covered those that cannot.
pick_mount() {
    case $failed in
    *" $1 "*) return 0 ;;
    esac
    if shadowed "$1" "$2" "$3"; then
        covered="$covered $3"
    else
        last=$3
        last_id=$1
    fi
}

do_umount() {
    wanted=$1
    found=
    all_devs=' '
    for blk in /sys/block/sd*; do
        [ -e "$blk" ] || continue
        name=${blk##*/}
        describe_disk "$name" || continue
        serial_word "$name"
        [ "$disk_word" = "$wanted" ] || continue
        found=yes
        disk_devices "$name"
        all_devs="$all_devs${disk_devs# }"
    done
    if [ -z "$found" ]; then
        log "umount: no disk with serial number $wanted"
        return 1
    fi
    disk_devs=$all_devs
    # One mount at a time, the newest first so that a mount inside another
    # goes before it, each judged on the mount table as it is then: only a
    # mount its path reaches is unmounted through the path, so no other
    # disk's mount is.  Unmounting one may uncover another of the disk.
    status=0
    failed=' '
    rounds=0
    while [ "$rounds" -lt 256 ]; do
        rounds=$((rounds + 1))
        read_mounts
        last=
        covered=
        for_each_mount pick_mount
        [ -n "$last" ] || break
        if ! decode_path "$last"; then
            log "umount: cannot unmount $last of disk $wanted: a bad escape"
            status=1
            failed="$failed$last_id "
        elif ! umount "$path"; then
            log "umount: cannot unmount $last of disk $wanted"
            status=1
            failed="$failed$last_id "
        fi
    done
    [ -z "$last" ] || status=1
    set -f
    for m in $covered; do
        log "umount: $m of disk $wanted is covered by another mount; not unmounted"
        status=1
    done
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
