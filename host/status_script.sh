#!/bin/sh
# Stand-in for the gateway's storage status script.  This file is the one
# description of what it does: host/sandbox.cpp serves the same command lines
# in process for the fuzz targets (no shell per input), and
# tests/status_script_test.cpp holds the two to one table of cases.
#
#   status          copy the current report to /tmp/usb_info.txt (0); without
#                   a current report, remove /tmp/usb_info.txt (1)
#   umount SERIAL   record SERIAL exactly as received, in the next free file
#                   1, 2, ... of usb_automount_status.umount/, then drop the
#                   disk with that serial number from the current report (0;
#                   1 when it cannot record; 2 for more than one word after
#                   umount, the first still recorded); a busy disk, one whose
#                   serial number is a line of usb_automount_status.busy
#                   byte for byte, is recorded but stays in the report (1)
#   anything else   2, nothing done
#
# The current report lives beside the script (usb_automount_status.report).
# For umount it is taken as line-structured: "label N" first, then per disk a
# line "label SERIAL name...", a line "label M" and M partition lines; lines
# after the last disk stay.  Lines are split into words at blanks and tabs
# only; a count is decimal digits up to the shell's largest integer, anything
# else counts 0; a disk line of one word has an empty serial number.  The
# disk count is rewritten to the disks kept.  The serial number is only ever
# compared and written as data, never evaluated.

dir=/opt/querna/etc
state=$dir/usb_automount_status.report
record=$dir/usb_automount_status.umount
busy=$dir/usb_automount_status.busy

# Copies the report on standard input to standard output without the disk
# whose serial number is $1, and with the disk count fixed.  Records are split
# into words on purpose (set -f keeps them from being taken as patterns).
# shellcheck disable=SC2086
drop_disk() {
    serial=$1
    kept=$state.kept
    : >"$kept" || return 1
    set -f
    IFS= read -r header || [ -n "$header" ] || header=
    set -- $header
    label=$1
    count=$2
    case $count in '' | *[!0-9]*) count=0 ;; esac
    left=0
    i=0
    while [ "$i" -lt "$count" ]; do
        IFS= read -r disk || [ -n "$disk" ] || break
        IFS= read -r parts || [ -n "$parts" ] || parts=
        set -- $disk
        keep=yes
        [ "$2" = "$serial" ] && keep=
        set -- $parts
        partitions=$2
        case $partitions in '' | *[!0-9]*) partitions=0 ;; esac
        if [ -n "$keep" ]; then
            printf '%s\n%s\n' "$disk" "$parts" >>"$kept"
            left=$((left + 1))
        fi
        j=0
        while [ "$j" -lt "$partitions" ]; do
            IFS= read -r line || [ -n "$line" ] || break
            [ -n "$keep" ] && printf '%s\n' "$line" >>"$kept"
            j=$((j + 1))
        done
        i=$((i + 1))
    done
    while IFS= read -r line || [ -n "$line" ]; do
        printf '%s\n' "$line" >>"$kept"
    done
    printf '%s %s\n' "$label" "$left"
    cat "$kept"
    rm -f "$kept"
}

case $1 in
status)
    if [ ! -f "$state" ]; then
        rm -f /tmp/usb_info.txt
        echo "usb_automount_status: no current report" >&2
        exit 1
    fi
    cp "$state" /tmp/usb_info.txt
    ;;
umount)
    if [ "$#" -lt 2 ]; then
        echo "usb_automount_status: umount needs a serial number" >&2
        exit 2
    fi
    mkdir -p "$record" || exit 1
    n=1
    while [ -e "$record/$n" ]; do
        n=$((n + 1))
    done
    printf '%s' "$2" >"$record/$n" || exit 1
    if [ "$#" -ne 2 ]; then
        echo "usb_automount_status: umount takes one serial number, got $(($# - 1)) words" >&2
        exit 2
    fi
    if [ -f "$busy" ]; then
        while IFS= read -r line || [ -n "$line" ]; do
            # A busy disk cannot be unmounted: it stays in the report.
            [ "$line" = "$2" ] && exit 1
        done <"$busy"
    fi
    [ -f "$state" ] || exit 0
    drop_disk "$2" <"$state" >"$state.new" && mv "$state.new" "$state"
    ;;
*)
    echo "usage: usb_automount_status.sh status | umount SERIAL" >&2
    exit 2
    ;;
esac
