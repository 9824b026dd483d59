# The status script's tests share this: each sources it, then calls
# status_env_enter "$0" "$@" first.  It gives a private mount namespace with
# tmpfs over /mnt, /tmp and /opt, the script installed at its fixed path, a
# made-up /sys built with the helpers below, and the shell under test as
# /bin/sh with its tools on PATH.
# shellcheck shell=sh

# Runs the calling test again inside a private mount namespace, as root.
status_env_enter() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "${1##*/}: needs root (mount namespace, loop devices)" >&2
        exit 77
    fi
    if [ -z "${AUTOMOUNT_TEST_INSIDE-}" ]; then
        AUTOMOUNT_TEST_INSIDE=1 exec unshare -m --propagation private sh "$@"
    fi
}

# The test names the shell under test once it has read its arguments.
kind=${kind-}
failures=0
fail() {
    echo "FAIL [$kind]: $*" >&2
    failures=$((failures + 1))
}

# Ends the test with its verdict; $1 names it.
status_env_done() {
    if [ "$failures" -ne 0 ]; then
        echo "$1 [$kind]: $failures failure(s)" >&2
        exit 1
    fi
    echo "$1 [$kind]: ok"
}

# Mounts the test's tmpfs and installs the script $1 at its fixed path, and
# its helper (STATUS_HELPER, run through $emulator when the test has one)
# beside it.  The machine's /tmp stays in view at /mnt/host-tmp, for a
# build tree there; host_path maps a path below it.  Options for /tmp's
# tmpfs (a size, a count of inodes) may follow.
status_env_mounts() {
    src=$(host_path "$1")
    helper_src=$(host_path "${STATUS_HELPER:?the helper program}")
    # The emulator by its full path: the script's PATH may not hold it.
    if [ -n "${emulator-}" ]; then
        case $emulator in
        *' '*) emulator="$(command -v "${emulator%% *}") ${emulator#* }" ;;
        *) emulator=$(command -v "$emulator") ;;
        esac
    fi
    mount -t tmpfs tmpfs /mnt
    mkdir /mnt/host-tmp /mnt/t
    mount --bind /tmp /mnt/host-tmp
    mount -t tmpfs -o "mode=1777${2:+,$2}" tmpfs /tmp
    mount -t tmpfs tmpfs /opt
    mkdir -p /opt/querna/etc /mnt/t/img /mnt/t/bin /mnt/t/fakesys
    installed=/opt/querna/etc/usb_automount_status.sh
    cp "$src" "$installed"
    chmod 0755 "$installed"
    helper=/opt/querna/etc/usb_automount_status_helper
    if [ -n "${emulator-}" ]; then
        cp "$helper_src" "$helper.bin"
        printf '#!/bin/sh\nexec %s %s.bin "$@"\n' "$emulator" "$helper" >"$helper"
    else
        cp "$helper_src" "$helper"
    fi
    chmod 0755 "$helper"
    logged=/mnt/t/logged
    : >"$logged"
    gnu_df=$(command -v df)
}

# Writes the absolute path of $1 as this namespace will reach it: call it
# before status_env_mounts.
host_path() {
    mapped=$(realpath "$1")
    case $mapped in /tmp/*) mapped=/mnt/host-tmp/${mapped#/tmp/} ;; esac
    printf '%s\n' "$mapped"
}

# An ext file system image of 8 MiB: mkfs_image IMAGE TYPE
mkfs_image() {
    truncate -s 8M "$1"
    mke2fs -q -F -t "$2" "$1" >/dev/null
}

# --- /sys ------------------------------------------------------------------
# Each disk as the kernel links it: /sys/block/NAME to its directory below
# the SCSI device, whose ancestors are the USB device or the ATA port.
fs=/mnt/t/fakesys
usb=devices/pci0000:00/0000:00:1d.0/usb2
attr() { # FILE TEXT
    mkdir -p "$(dirname "$1")"
    printf '%s\n' "$2" >"$1"
}
usb_device() { # DIR SERIAL|- MANUFACTURER PRODUCT
    attr "$fs/$1/idVendor" 0781
    [ "$2" = - ] || attr "$fs/$1/serial" "$2"
    attr "$fs/$1/manufacturer" "$3"
    attr "$fs/$1/product" "$4"
}
disk() { # NAME SCSI-DEVICE-DIR MOUNT|-
    mkdir -p "$fs/$2/block/$1" "$fs/block"
    ln -s "../../../$(basename "$2")" "$fs/$2/block/$1/device"
    ln -s "../devices/${2#devices/}/block/$1" "$fs/block/$1"
    # A disk with partitions gets a device number nothing is mounted from.
    [ "$3" = - ] || mountpoint -d "$3" >"$fs/$2/block/$1/dev"
    [ "$3" != - ] || echo 8:240 >"$fs/$2/block/$1/dev"
}
partition() { # DISK NAME MOUNT
    d=$(readlink -f "$fs/block/$1")
    mkdir -p "$d/$2"
    mountpoint -d "$3" >"$d/$2/dev"
    echo "${2#"$1"}" >"$d/$2/partition"
}
# A USB disk N (a small number, unique in the test) with serial SERIAL:
# usb_disk N NAME SERIAL PRODUCT
usb_disk() {
    usb_device "$usb/2-$1" "$3" "Sample Storage" "$4"
    disk "$2" "$usb/2-$1/2-$1:1.0/host$1/target$1:0:0/$1:0:0:0" -
}

# --- the shell and its tools -------------------------------------------------
# The library runs the script through /bin/sh, which becomes the shell under
# test: busybox ash with busybox's applets alone on PATH and no logger, or
# dash with coreutils and util-linux and a logger that records its
# messages.  The tools the test itself needs beyond those are found first.
#
# STATUS_BUSYBOX_SET names a busybox built with one firmware's applet set
# (userland/busybox/build-busybox): then the script (run, and the library's
# runs through the simulator) has its applets alone on $script_path, under
# dash as under that busybox's ash, which is then /bin/sh; the test's own
# commands keep the machine's tools.
status_env_set_applets() {
    mkdir /mnt/t/bbset
    cp "$STATUS_BUSYBOX_SET/busybox" /mnt/t/bbset/busybox
    for a in "$STATUS_BUSYBOX_SET"/bin/*; do
        ln -s busybox "/mnt/t/bbset/${a##*/}"
    done
    rm -f /mnt/t/bbset/logger
    script_path=/mnt/t/bbset
}
status_env_shell() {
    mount --bind "$fs" /sys
    # shellcheck disable=SC2034 # for the tests that run an attacker
    {
        setpriv=$(command -v setpriv)
        perl=$(command -v perl)
        python=/usr/bin/python3
        [ -x "$python" ] || python=$(command -v python3)
    }
    # script_logger: 1 when the script finds a logger (one that records its
    # messages); without one it writes them to its standard error.
    script_logger=0
    if [ "$kind" = busybox ]; then
        bb=$(command -v busybox)
        mkdir /mnt/t/bb
        "$bb" --install -s /mnt/t/bb
        rm /mnt/t/bb/logger
        script_path=/mnt/t/bb
        if [ -n "${STATUS_BUSYBOX_SET-}" ]; then
            status_env_set_applets
            run_sh="/mnt/t/bbset/busybox ash"
            mount --bind /mnt/t/bbset/busybox "$(readlink -f /bin/sh)"
        else
            run_sh="$bb ash"
            mount --bind "$bb" "$(readlink -f /bin/sh)"
        fi
        # shellcheck disable=SC2123 # busybox's applets alone, on purpose
        PATH=/mnt/t/bb
    else
        cat >/mnt/t/bin/logger <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>$logged
EOF
        chmod 0755 /mnt/t/bin/logger
        run_sh=$(command -v dash)
        [ "$(readlink -f /bin/sh)" = "$(readlink -f "$run_sh")" ] ||
            mount --bind "$run_sh" "$(readlink -f /bin/sh)"
        PATH=/mnt/t/bin:/usr/sbin:/usr/bin:/sbin:/bin
        script_path=$PATH
        script_logger=1
        if [ -n "${STATUS_BUSYBOX_SET-}" ]; then
            # The recording logger in place of the set's, where the set has one.
            [ -e "$STATUS_BUSYBOX_SET/bin/logger" ] || script_logger=0
            status_env_set_applets
            [ "$script_logger" = 0 ] || script_path=/mnt/t/bin:$script_path
        fi
    fi
    export PATH
}

# Runs the script; its standard error goes to the log as well.
run() {
    # shellcheck disable=SC2086
    PATH=$script_path $run_sh "$installed" "$@" 2>>"$logged"
}

# Runs the simulator (through the emulator, if any) as the library's host,
# whose runs of the script see $script_path.
sim_run() {
    # shellcheck disable=SC2086,SC2154 # the emulator's words; sim is the test's
    PATH=$script_path $emulator "$sim" "$@"
}

# Runs a command as the attacker, uid and gid 65534.
as_user() {
    "$setpriv" --reuid=65534 --regid=65534 --clear-groups "$@"
}

# The same, allowed to link files he does not own, as every user is where
# fs.protected_hardlinks is 0 (a machine-wide setting, not the namespace's).
as_user_linking() {
    "$setpriv" --reuid=65534 --regid=65534 --clear-groups --inh-caps=+fowner \
        --ambient-caps=+fowner "$@"
}

mounted() { grep -q " $1 " /proc/self/mountinfo; }

# The figures coreutils' df -h gives for the file system at $1, by its named
# columns, whatever tools the script runs with.
df_words() { "$gnu_df" --output=size,used,avail,pcent -h -- "$1" | tail -n 1 | awk '{ print $1, $2, $3, $4 }'; }
