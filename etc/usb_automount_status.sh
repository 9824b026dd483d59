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
# Installed beside the script: the file system sizes, which a default
# busybox (no stat -f) cannot give, and the report's atomic landing.
helper=/opt/querna/etc/usb_automount_status_helper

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

# Reads the mount table in one pass and writes, oldest first, one line
# "ID PARENT PATH TYPE COVERED AMBIGUOUS" for every mount whose device
# number is one of the blank-separated numbers in devs, the path and type as
# the kernel escapes them (no blank in either).
#
# COVERED is 1 when the mount cannot be reached through its path: a mount
# stacked on it at the same path covers it, and a mount in the same parent
# at its path or an ancestor of it covers it or one of the mounts it hangs
# from.  (A mount stacked on one of those is the way down to it, or else has
# the same parent as the next one down and covers that.)  A path names
# whatever is on top, so the figures and the unmount of a covered mount
# would be another's.  The mounts it hangs from end at one whose parent is
# itself or not in the table (the root); a chain longer than 256 is taken
# for covered.  A mount stacked on the root covers nothing, since lookups
# start at the root itself, and cannot be reached.
#
# AMBIGUOUS is 1 when "umount PATH" could take the path for another mount:
# busybox's umount takes the newest mount whose mount point or source text
# is the argument, so another mount whose source is the same text, or a
# later one at the same path, would be unmounted in its place.  (Both are
# written with the same escapes, so the texts compare as they are.)
#
# Each mount is judged from tables keyed by parent and path, never by
# scanning the whole table again: linear in the table.
# shellcheck disable=SC2016 # awk's own fields
mounts_awk='
{
    id = $1; parent = $2; dev = $3; path = $5
    for (j = 7; j < NF && $j != "-"; j++) {}
    type = (j < NF) ? $(j + 1) : ""
    n++; order[n] = id
    par[id] = parent; dir[id] = path; fstype[id] = type; major[id] = dev
    src[id] = (j + 2 <= NF) ? $(j + 2) : ""
    source[src[id]]++
    if (path != "/") at[parent SUBSEP path]++
    last_at[path] = n
}
function covered(s0,    s, p, path, depth, c, pre) {
    s = s0; p = par[s]; path = dir[s]
    for (depth = 0; depth < 256; depth++) {
        if (path != "/") {
            if (s == s0) {
                c = at[s SUBSEP path] - (p == s)
                if (c > 0) return 1
            }
            pre = path
            while (pre != "" && pre != "/") {
                c = at[p SUBSEP pre] - (pre == path)
                if (c > 0) return 1
                if (!sub("/[^/]*$", "", pre)) break
            }
        }
        if (!(p in par) || p == s) return 0
        if (path == "/") return 1
        s = p; path = dir[s]; p = par[s]
    }
    return 1
}
END {
    for (i = 1; i <= n; i++) {
        id = order[i]
        if (index(devs, " " major[id] " ") == 0) continue
        amb = (source[dir[id]] - (src[id] == dir[id]) > 0 || last_at[dir[id]] > i) ? 1 : 0
        print id, par[id], dir[id], fstype[id], covered(id), amb
    }
}'

# Calls $1 with the id, parent, escaped path, file system type, covered
# (1 or 0) and ambiguous (1 or 0) of every mount whose device number is one
# of $disk_devs, oldest first.
for_each_mount() {
    if ! f_mounts=$(awk -v devs="$disk_devs" "$mounts_awk" </proc/self/mountinfo); then
        log "cannot read the mount table"
        return 1
    fi
    while read -r m_id m_parent m_path m_type m_covered m_ambiguous; do
        [ -n "$m_id" ] || continue
        "$1" "$m_id" "$m_parent" "$m_path" "$m_type" "$m_covered" "$m_ambiguous" </dev/null
    done <<EOF
$f_mounts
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
# $1, from its own statistics (the helper's statfs: fundamental block size,
# block size, total, free and available blocks), as coreutils' df -h writes
# them: used is total less free, the percentage used/(used + available)
# rounded up, "-" when both are 0.
fs_figures() {
    line=$("$helper" statfs "$1" 2>/dev/null) || return 1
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
# $3, type $4, covered $5) to $parts.  A mount whose sizes cannot be read
# is logged and makes the run fail: the partition is not silently lost.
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
    if [ "$5" = 1 ]; then
        log "left out mount covered by another mount: $mnt"
        return 0
    fi
    if ! fs_figures "$path"; then
        log "cannot read the sizes of the file system at $mnt (is $helper installed?); partition left out"
        run_status=1
        return 0
    fi
    parts="${parts}Partition $path $fstype $figures
"
    part_count=$((part_count + 1))
}

# Replaces the report by the finished file $1 in one atomic step, whatever
# the name holds: the helper renames it onto the name (rename(2) replaces a
# file, a link or a FIFO, and never follows it) or, where a directory is
# there, which rename(2) cannot replace, swaps the two with
# renameat2(RENAME_EXCHANGE); the directory, now at the file's old name, is
# removed when empty (never recursively) or else left there, its owner's,
# and logged.  Nothing is moved into a directory.
#
# Where the kernel or the file system refuses the exchange (or the helper
# is missing), the directory is renamed aside first and the rename tried
# again, as is a link that an mv takes for the directory it leads to
# (busybox's -T refuses one): two steps, between which another user can
# take the name again; a name taken again and again is given up on.
put_report() {
    if [ -x "$helper" ]; then
        out=$("$helper" put "$1" "$report" 2>&1)
        case $? in
        0)
            [ -z "$out" ] || log "moved the directory at $report aside to $out"
            return 0
            ;;
        3) log "$out; the directory at $report is moved aside instead" ;;
        *)
            log "$out; report not written"
            return 1
            ;;
        esac
    fi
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
    run_status=0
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
        for_each_mount add_partition || run_status=1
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
    return "$run_status"
}

# Remembers the mount $1 (escaped path $3, covered $5, ambiguous $6) of
# the disk: in $reachable, newest first, "ID PATH" of those that can be
# reached through their paths, that their paths name to umount alone, and
# that have not failed; in $covered and $ambiguous those that cannot be
# unmounted through their paths.
pick_mount() {
    case $failed in
    *" $1 "*) return 0 ;;
    esac
    if [ "$5" = 1 ]; then
        covered="$covered $3"
    elif [ "$6" = 1 ]; then
        ambiguous="$ambiguous $3"
    else
        reachable="$1 $3$nl$reachable"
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
    # In rounds, each judged on the mount table as it is then: the mounts of
    # the disk that their paths reach, the newest first so that a mount
    # inside another goes before it.  Only a mount its path reaches is
    # unmounted through the path, so no other disk's mount is, and only
    # where umount cannot take the path for another mount's.  Unmounting
    # takes nothing from what reaches the others (it can only uncover a
    # mount, which the next round judges), so one round unmounts all it
    # found.
    status=0
    failed=' '
    rounds=0
    while [ "$rounds" -lt 256 ]; do
        rounds=$((rounds + 1))
        reachable=
        covered=
        ambiguous=
        for_each_mount pick_mount || status=1
        [ -n "$reachable" ] || break
        while read -r m_id m_path; do
            [ -n "$m_id" ] || continue
            if ! decode_path "$m_path"; then
                log "umount: cannot unmount $m_path of disk $wanted: a bad escape"
                status=1
                failed="$failed$m_id "
            elif ! umount "$path" </dev/null; then
                log "umount: cannot unmount $m_path of disk $wanted"
                status=1
                failed="$failed$m_id "
            fi
        done <<EOF
$reachable
EOF
    done
    [ -z "$reachable" ] || status=1
    set -f
    for m in $covered; do
        log "umount: $m of disk $wanted is covered by another mount; not unmounted"
        status=1
    done
    for m in $ambiguous; do
        log "umount: $m of disk $wanted is also another mount's source or path, which umount could take instead; not unmounted"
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
