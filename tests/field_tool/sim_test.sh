#!/bin/sh
# Transcript tests of usbhosts-sim, the program a user runs: each case runs
# the simulator (through the target's emulator in a cross build) and checks
# its output, its trace and its exit status.
#
# usage: sim_test.sh SIMULATOR LIBRARY [EMULATOR...]
# Environment: SIM_TEST_FAULTY_SERVICE, a service library whose responses
# the host refuses in part (tests/field_tool/sim/faulty_service.cpp); SIM_TEST_USB_CORPUS,
# the fuzz corpus of USB listings (default: the tree's).
set -u
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
lib=$2
shift 2
faulty=${SIM_TEST_FAULTY_SERVICE:-}
corpus=${SIM_TEST_USB_CORPUS:-$here/../../fuzz/corpus/usb}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

sim() { # sim ARGS...: runs the simulator with the library and the emulator
    rc=0
    # shellcheck disable=SC2068
    $emulator "$sim" --library "$lib" "$@" >"$work/out" 2>"$work/err" </dev/null || rc=$?
}
simin() { # simin FILE ARGS...: the same with FILE on standard input
    rc=0
    input=$1
    shift
    # shellcheck disable=SC2068
    $emulator "$sim" --library "$lib" "$@" >"$work/out" 2>"$work/err" <"$input" || rc=$?
}
emulator="$*"
# Text output is laid out for 100 columns unless COLUMNS says otherwise.
unset COLUMNS
# What the case at hand expected and did not get, for bad() to print with
# what it got: standard output (| lines) and standard error (! lines).
notes=$work/notes
: >"$notes"
shown=""  # the output that same() has shown already
ok() { passed=$((passed + 1)); : >"$notes"; shown=""; }
bad() {
    failed=$((failed + 1))
    echo "FAIL: $*"
    sed 's/^/  /' "$notes"
    echo "  got: exit status $rc"
    [ "$shown" = "$work/out" ] || sed 's/^/  | /' "$work/out" | head -60
    sed 's/^/  ! /' "$work/err" | head -20
    : >"$notes"
    shown=""
}
# The checks of a case: each says what it expected when it fails.
has() { # has PATTERN FILE: a line of FILE matches PATTERN
    grep -q -- "$1" "$2" && return 0
    echo "expected a line matching '$1' in $(basename "$2")" >>"$notes"
    return 1
}
lacks() { # lacks PATTERN FILE: no line of FILE matches PATTERN
    grep -q -- "$1" "$2" || return 0
    echo "expected no line matching '$1' in $(basename "$2"), got: $(grep -m 1 -- "$1" "$2")" >>"$notes"
    return 1
}
same() { # same WANT GOT: the files are equal
    cmp -s "$1" "$2" && return 0
    {
        echo "expected:"
        sed 's/^/  = /' "$1"
        echo "got ($(basename "$2")):"
        sed 's/^/  > /' "$2"
        echo "difference (< expected, > got):"
        diff "$1" "$2" | sed 's/^/  /'
    } >>"$notes"
    shown=$2
    return 1
}
exits() { # exits N: the last run's exit status was N
    [ "$rc" -eq "$1" ] && return 0
    echo "expected exit status $1, got $rc" >>"$notes"
    return 1
}
fails() { # the run failed with one line on standard error
    [ "$rc" -ne 0 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && return 0
    echo "expected a non-zero exit status and one line on standard error" >>"$notes"
    return 1
}
quiet() { # nothing on standard error
    [ ! -s "$work/err" ] && return 0
    echo "expected nothing on standard error" >>"$notes"
    return 1
}
jqs() { # jqs FILTER FILE: the JSON lines of FILE, read as one array, pass FILTER
    jq -s -e "$1" "$2" >/dev/null 2>&1 && return 0
    echo "expected the JSON lines of $(basename "$2") to pass: $1" >>"$notes"
    return 1
}

# info: name, the eleven supported paths in order, the notification ids.
sim info
cat >"$work/want" <<'WANT'
info: sl_usb_hosts
  supported (11):
    Device.USB
    Device.USB.Interface
    Device.USB.Interface.Stats
    Device.USB.Port
    Device.USB.USBHosts
    Device.USB.USBHosts.Host
    Device.USB.USBHosts.Host.Device
    Device.USB.USBHosts.Host.Device.Configuration
    Device.USB.USBHosts.Host.Device.Configuration.Interface
    Device.USB.X_QUERNA_COM_MountedDevice
    Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice
  depends (0): none
  notify (2): 142, 143
WANT
if exits 0 && same "$work/want" "$work/out"; then ok; else bad "info"; fi

# Raw operation bits: results, and one trace line per request.
sim --trace "$work/t.jsonl" ops 0 ops 32 init ops 20 get uninit ops 10
cat >"$work/want" <<'WANT'
ops 0: returned -10 result -10; no entries
ops 32: returned -10 result -10; no entries
init: returned 0 result 0; no entries
ops 20: returned 0 result 0; no entries
get: returned 0 result 0; no entries
uninit: returned 0 result 0; no entries
ops 10: returned 0 result 0; no entries
WANT
if exits 0 && same "$work/want" "$work/out"; then ok; else bad "ops results"; fi
sed 's/.*"request": "\([A-Z]*\)", "ops": \([0-9]*\), "notify_id": null, "result": \(-*[0-9]*\), "returned": \(-*[0-9]*\).*/\1 \2 \3 \4/' \
    "$work/t.jsonl" >"$work/got"
printf '%s\n' "NONE 0 -10 -10" "NONE 32 -10 -10" "INIT 4 0 0" "INIT 20 0 0" "GET 1 0 0" "UNINIT 8 0 0" \
    "MODIFY 10 0 0" >"$work/want"
if same "$work/want" "$work/got"; then ok; else bad "ops trace"; fi

# The console record, coloured and time-stamped.
sim --log-level 7 --log-sinks 2 init
esc=$(printf '\033')
if has "^${esc}\[0m<[0-9][0-9]-[0-9][0-9]-[0-9]\{4\} [0-9][0-9]:[0-9][0-9]:[0-9][0-9]> \[DEBUG\] libusbhosts{sl_usb_hosts_handler, [0-9]*}:USB Hosts >> HANDLER function: ops = 4$" "$work/out" &&
    has "libusbhosts{sl_usb_hosts_init, [0-9]*}:USB Hosts >> INIT function: ops = 4" "$work/out"; then
    ok
else
    bad "console log"
fi

# ... which with --format json goes to standard error: standard output holds
# JSON lines alone, whichever sinks are on.
for sinks in 1 2 3 7; do
    sim --format json --log-level 7 --log-sinks "$sinks"
    if exits 0 && jq -s -e 'length == 6 and all(.action)' "$work/out" >/dev/null 2>&1 &&
        { [ "$sinks" = 1 ] || has "libusbhosts{sl_usb_hosts_init, [0-9]*}:USB Hosts >> INIT function" "$work/err"; }; then
        ok
    else
        bad "JSON with log sinks $sinks"
    fi
done

# A listing and a report of the user's own.
cat >"$work/devices" <<'LISTING'
T:  Bus=04 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 1
D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1
P:  Vendor=1d6b ProdID=0002 Rev= 5.10
S:  Product=Bus Four Root
I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub

T:  Bus=04 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  2 Spd=12   MxCh= 0
D:  Ver= 1.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS= 8 #Cfgs=  1
P:  Vendor=abcd ProdID=00ff Rev= 1.00
S:  Product=Tiny Keypad
I:* If#= 0 Alt= 0 #EPs= 1 Cls=03(HID  ) Sub=01 Prot=01 Driver=usbhid
LISTING
sim --usb-devices "$work/devices" --trace "$work/u.jsonl" usb-event show
if exits 0 && has 'usb-event: returned 0 result 0; 4 add' "$work/out" &&
    has 'Device.USB.USBHosts.Host.2.Device.1.X_QUERNA_COM_Type = "usbhid"' "$work/out" &&
    has 'Device.USB.USBHosts.Host.2.Device.1.VendorID = "43981"' "$work/out" &&
    has 'Device.USB.USBHosts.Host.1.Name = "Bus Four Root"' "$work/out" &&
    has '"notify_id": 142' "$work/u.jsonl" && lacks 'refused' "$work/out"; then
    ok
else
    bad "usb-event on a listing"
fi

cat >"$work/report" <<'REPORT'
DiskCount 2
Disk1 SERIAL-A First Disk
PartCount 1
Part1 /mnt/a1 vfat 1.0G 0.5G 0.5G 50%
Disk2 SERIAL-B Second Disk
PartCount 2
Part1 /mnt/b1 ext4 2.0G 1.0G 1.0G 50%
Part2 /mnt/b2 ext4 3.0G 1.0G 2.0G 33%
REPORT
sim --storage-report "$work/report" storage-event disable 1 show
if exits 0 && has 'storage-event: returned 0 result 0; 3 add' "$work/out" &&
    has 'disable 1: returned 0 result 0; 1 request, 3 delete, 2 add' "$work/out" &&
    lacks 'SerialNumber = "SERIAL-A"' "$work/out" && has 'MountPath = "/mnt/b2"' "$work/out" &&
    [ "$(grep -c 'SerialNumber = "SERIAL-B"' "$work/out")" -eq 2 ]; then
    ok
else
    bad "storage-event and disable"
fi

# The demo: every step answers 0 and the disabled disk leaves the table.
sim
if exits 0 && has '^usb-event: returned 0 result 0; ' "$work/out" &&
    has '^storage-event: returned 0 result 0; 3 add' "$work/out" &&
    has '^disable 1: returned 0 result 0; ' "$work/out" && lacks 'refused' "$work/out"; then
    ok
else
    bad "demo"
fi

# Errors: one line, non-zero exit.
for args in "bogus" "ops" "ops x" "disable" "disable 0" "--log-level" "--usb-devices /nonexistent usb-event" \
    "--no-such-option"; do
    # shellcheck disable=SC2086
    sim $args
    if fails; then ok; else bad "error: $args"; fi
done
rc=0
$emulator "$sim" --library /nonexistent/libusbhosts.so info >"$work/out" 2>"$work/err" </dev/null || rc=$?
if fails; then ok; else bad "missing library"; fi

fixtures=$here/sim
data=$here/../data
command -v jq >/dev/null 2>&1 || { echo "FAIL: jq is needed to read the JSON output back (scripts/setup installs it)"; failed=$((failed + 1)); }
# Random alias numbers, the one thing that differs between runs.
aliases() { sed 's/\(CPE-USB-[A-Za-z_-]*\)-[0-9]*/\1-N/g' "$@"; }

# summary: one aligned line per Host, ids in hexadecimal, absent values "-";
# the keypad runs at 1.5 Mbit/s, though its USB version gives the Rate Full.
sim --usb-devices "$fixtures/before.txt" usb-event summary
cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 8 add
summary: 4 Host, 0 MountedDevice
Host  ID         Bus  Dev  Port  Speed  Rate   Type    Name                  Serial
1     f0f0:0002  01   1    00    480M   High   hub     EHCI Host Controller  10100000.ehci
2     a1b2:0411  01   2    00    480M   High   hub     USB 2.0 Hub           -
3     abcd:00ff  01   3    01    1.5M   Full*  usbhid  Tiny Keypad           -
4     19d2:1405  01   4    02    480M   High   USB     Sample LTE Stick      SLTE0001
(Bus, Dev, Port, Speed: the kernel's listing, T: lines;
 Rate, Type: published, Rate from D: Ver=)
* published otherwise than the listing has it:
  Host 3 Rate: follows D: Ver=1.10, not the speed; the listing's: 1.5M
WANT
if exits 0 && same "$work/want" "$work/out" && quiet; then ok; else bad "summary"; fi
cp "$work/want" "$work/summary.want"

# The same listing from standard input.
simin "$fixtures/before.txt" --usb-devices - usb-event summary
if exits 0 && same "$work/summary.want" "$work/out"; then ok; else bad "listing on standard input"; fi

# A listing given once applies to every action, wherever it stands.
sim usb-event summary --usb-devices "$fixtures/before.txt"
if exits 0 && same "$work/summary.want" "$work/out" && quiet; then
    ok
else
    bad "a listing after the actions"
fi

# ... and the MountedDevice lines: mount path, file system, used/total, use, serial.
sim storage-event disable 2 summary
cat >"$work/want" <<'WANT'
storage-event: returned 0 result 0; 3 add
  spawn: /opt/querna/etc/usb_automount_status.sh status
disable 2: returned 0 result 0; 1 request, 3 delete, 1 add
  unmounts: /mnt/usb1_1 (MountedDevice 1), /mnt/usb1_2 (MountedDevice 2)
  spawn: /opt/querna/etc/usb_automount_status.sh umount 'SMPL0001FLASH'
  spawn: /opt/querna/etc/usb_automount_status.sh status
summary: 0 Host, 1 MountedDevice
Mounted  Host  Path          File system  Used/Total     Use  Serial
4        -     /mnt/sata1_1  ntfs         120.4G/465.7G  26%  SMPLSATA0002
WANT
if exits 0 && same "$work/want" "$work/out"; then ok; else bad "summary of mounted devices, spawn lines"; fi

# A long serial number stays whole in the MountedDevice lines (disable N
# unmounts by it); the mount path gives way instead.
serial=SN0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ
printf '%s\n' "disks 1" "disk $serial Long Serial Disk" "partitions 1" \
    "partition /mnt/usb/a-mount-path-long-enough-to-be-cut vfat 1.0G 0.2G 0.8G 20%" >"$work/long-serial"
sim --storage-report "$work/long-serial" storage-event summary
if exits 0 && has "^1        -     /mnt/usb/a-moun…  vfat         0.2G/1.0G   20%  $serial\$" "$work/out"; then
    ok
else
    bad "a long serial number in the summary"
fi

# Each MountedDevice with the Host of its disk, by serial number, and where
# that Host sits; a SATA disk has none.  A USB disk of the listing that the
# report leaves out is named, with the reason where the listing tells one:
# a serial number longer, as the script writes it, than the library reads.
long_disk=$(printf 'LONG%066d' 0)
sed "s/SerialNumber=SLP200-0042/SerialNumber=$long_disk/; s/Cls=07(print) Sub=01 Prot=02 Driver=usblp/Cls=08(stor.) Sub=06 Prot=50 Driver=uas/" \
    "$here/../../host/sample/usb_devices.txt" >"$work/long-disk.txt"
sim --usb-devices "$work/long-disk.txt" usb-event storage-event summary
sed -n '/^Mounted /,$p' "$work/out" >"$work/got"
cat >"$work/want" <<'WANT'
Mounted  Host  Path          File system  Used/Total     Use  Serial
1        6     /mnt/usb1_1   vfat         1.1G/7.4G      15%  SMPL0001FLASH
2        6     /mnt/usb1_2   ext4         2.9G/7.3G      40%  SMPL0001FLASH
3        -     /mnt/sata1_1  ntfs         120.4G/465.7G  26%  SMPLSATA0002
(Host: the disk's USB device, by its serial number)
  Host 6: bus 02 root hub port 1, 5000M
USB disks of the listing that the report leaves out:
  Host 3 (bus 01 root hub port 1 > hub Dev 2 port 1, 12M): its serial number is 70 bytes as the
    script writes it, over the 64 the library reads: the script leaves the disk out
WANT
if exits 0 && same "$work/want" "$work/got"; then ok; else bad "MountedDevice rows with their Host, a disk left out"; fi
sim --format json --usb-devices "$work/long-disk.txt" usb-event storage-event summary
if exits 0 && jqs '.[2] | (.mounted | map(.host.instance)) == [6, 6, null] and
        .mounted[0].host.place == "bus 02 root hub port 1, 5000M" and
        (.unreported | map([.host.instance, (.reason | test("70 bytes"))])) == [[3, true]]' "$work/out"; then
    ok
else
    bad "MountedDevice rows with their Host, in JSON"
fi

# diff across two listings: the keypad unplugged, a disk plugged in, the
# stick switched to its modem mode; aliases and numbers renewed, not counted;
# what was renewed unchanged only with --all.
sim --all --usb-devices "$fixtures/before.txt" usb-event --usb-devices "$fixtures/after.txt" usb-event diff
aliases "$work/out" >"$work/got"
cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 8 add
usb-event: returned 0 result 0; 4 delete, 8 add
diff: 1 removed, 1 added, 1 changed, 2 unchanged
  removed Device.USB.USBHosts.Host.3.  abcd:00ff "Tiny Keypad"  (bus 01 root hub port 1 > hub Dev 2 port 2, 1.5M)
  added   Device.USB.USBHosts.Host.8.  0781:5567 "Sample Cruiser"  (bus 01 root hub port 1 > hub Dev 2 port 4, 480M)
  changed Device.USB.USBHosts.Host.4. -> Device.USB.USBHosts.Host.7.  19d2:1405 "Sample LTE Modem" (Alias "CPE-USB-Hosts-N" -> "CPE-USB-Hosts-N")
    place: bus 01 root hub port 1 > hub Dev 2 port 3, 480M
    Name: "Sample LTE Stick" -> "Sample LTE Modem"
    Device.1.X_QUERNA_COM_Type: "USB" -> "option"
    Device.1.X_QUERNA_COM_Name: "Sample LTE Stick" -> "Sample LTE Modem"
  same    Device.USB.USBHosts.Host.1. -> Device.USB.USBHosts.Host.5.  f0f0:0002 "EHCI Host Controller" (Alias "CPE-USB-Hosts-N" -> "CPE-USB-Hosts-N")
  same    Device.USB.USBHosts.Host.2. -> Device.USB.USBHosts.Host.6.  a1b2:0411 "USB 2.0 Hub" (Alias "CPE-USB-Hosts-N" -> "CPE-USB-Hosts-N")
WANT
if exits 0 && same "$work/want" "$work/got"; then ok; else bad "diff --all across two listings"; fi
sim --usb-devices "$fixtures/before.txt" usb-event --usb-devices "$fixtures/after.txt" usb-event diff
aliases "$work/out" >"$work/got"
grep -v '^  same ' "$work/want" >"$work/changed.want"
if exits 0 && same "$work/changed.want" "$work/got"; then ok; else bad "diff across two listings"; fi

# The same listing twice: nothing changed; before any request: nothing served.
sim diff usb-event usb-event diff
if exits 0 && [ "$(sed -n 1p "$work/out")" = "diff: no request served yet" ] &&
    has '^diff: 0 removed, 0 added, 0 changed, 6 unchanged$' "$work/out" && lacks '^  changed' "$work/out" &&
    lacks '^  same' "$work/out"; then
    ok
else
    bad "diff of an unchanged listing"
fi

# show PREFIX: whole path segments only (Host.1 is not Host.10), or one parameter.
sim usb-event usb-event show Device.USB.USBHosts.Host.1 show Device.USB.USBHosts.Host.10 \
    show Device.USB.USBHosts.Host.10.Name
sed -n '/^show Device.USB.USBHosts.Host.10: /,/^show /p' "$work/out" | sed '1d;$d' | sed '/^published otherwise/,$d' >"$work/host10"
# ... and below the values it shows, the one the listing has otherwise.
if exits 0 && has '^show Device.USB.USBHosts.Host.1: 0 objects$' "$work/out" &&
    has "^  Device.USB.USBHosts.Host.10.Device.1.X_QUERNA_COM_Type: leaves out the interfaces no driver is bound to; the listing's: option/qmi_wwan/(none)\$" "$work/out" &&
    has '^show Device.USB.USBHosts.Host.10: 2 objects$' "$work/out" &&
    [ "$(wc -l <"$work/host10")" -eq 19 ] && ! grep -qv '^Device\.USB\.USBHosts\.Host\.10\.' "$work/host10" &&
    [ "$(sed -n '/^show Device.USB.USBHosts.Host.10.Name: 1 objects$/,$p' "$work/out")" = "$(printf '%s\n%s' \
        'show Device.USB.USBHosts.Host.10.Name: 1 objects' 'Device.USB.USBHosts.Host.10.Name = "Sample LTE Stick"')" ]; then
    ok
else
    bad "show PREFIX"
fi

# A customer's bus: which hub is the disk behind, and at what speed does it
# run?  tree draws the bus as the listing gives it, each device with the Host
# it became: the disk is behind the four-port hub, at 480 Mbit/s, where its
# USB version gives the published Rate Super.
sim --usb-devices "$data/usb/customer_bus.txt" usb-event tree summary
cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 12 add
tree: 6 devices on 2 buses
/:  Bus 01.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/12p, 480M
    -> Host 1 "xHCI Host Controller", serial 0000:00:14.0
    |__ Port 3: Dev 2, Class=Hub, Driver=hub/4p, 480M -> Host 2 "Sample 4-Port Hub", no serial
        |__ Port 1: Dev 3, Class=Human Interface Device, Driver=usbhid, 1.5M
            -> Host 3 "Sample Keyboard", no serial
        |__ Port 2: Dev 4, Class=Mass Storage, Driver=usb-storage, 480M
            -> Host 4 "Sample Flash Disk 3.2", serial SMPL0002FLASH
        |__ Port 4: Dev 5, Class=Video/Audio, Driver=uvcvideo/snd-usb-audio, 480M
            -> Host 5 "Sample HD Webcam", serial 5C3F0A21
/:  Bus 02.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/6p, 5000M
    -> Host 6 "xHCI Host Controller", serial 0000:00:14.0
summary: 6 Host, 0 MountedDevice
Host  ID         Bus  Dev  Port  Speed  Rate    Type            Name                   Serial
1     f0f0:0002  01   1    00    480M   High    hub             xHCI Host Controller   0000:00:14.0
2     a1b2:0610  01   2    02    480M   High    hub             Sample 4-Port Hub      -
3     a2c4:2101  01   3    00    1.5M   Full*   usbhid          Sample Keyboard        -
4     a1e5:3002  01   4    01    480M   Super*  USB             Sample Flash Disk 3.2  SMPL0002FLASH
5     a3d6:0825  01   5    03    480M   High    uvcvideo/snd-…  Sample HD Webcam       5C3F0A21
6     f0f0:0003  02   1    00    5000M  Super   hub             xHCI Host Controller   0000:00:14.0
(Bus, Dev, Port, Speed: the kernel's listing, T: lines;
 Rate, Type: published, Rate from D: Ver=)
* published otherwise than the listing has it:
  Host 3 Rate: follows D: Ver=1.10, not the speed; the listing's: 1.5M
  Host 4 Rate: follows D: Ver=3.20, not the speed; the listing's: 480M
WANT
if exits 0 && same "$work/want" "$work/out" && quiet; then ok; else bad "tree and summary of a customer's bus"; fi

# The published values are the library's own: Type joins the driver of every
# interface line, Port is the listing's text.
sim --usb-devices "$data/usb/customer_bus.txt" usb-event show Device.USB.USBHosts.Host.5.Device.1.X_QUERNA_COM_Type \
    show Device.USB.USBHosts.Host.4.Device.1.Port
if exits 0 && has '^Device.USB.USBHosts.Host.5.Device.1.X_QUERNA_COM_Type = "uvcvideo/uvcvideo/uvcvideo/uvcvideo/snd-usb-audio/snd-usb-audio"$' "$work/out" &&
    has '^Device.USB.USBHosts.Host.4.Device.1.Port = "01"$' "$work/out"; then
    ok
else
    bad "published values beside the summary"
fi

# The same tree as JSON: hubs hold their devices; each device its place, the
# kernel's speed and drivers, and the Host it became.
sim --format json --usb-devices "$data/usb/customer_bus.txt" usb-event tree
# shellcheck disable=SC2016
if exits 0 && jqs '.[1] | .action == "tree" and .published and .devices == 6 and .unplaced == [] and
    (.buses | map(.bus)) == [1, 2] and (.buses[1].devices[0] | .speed == "5000" and .children == [] and .host.instance == 6) and
    (.buses[0].devices[0] | .controller_driver == "xhci-hcd" and .hub_port == 1) and
    (.buses[0].devices[0].children[0] | .device == 2 and .port == 2 and .hub_port == 3 and .host.path == "Device.USB.USBHosts.Host.2." and
        .host.serial == null and .drivers == ["hub"] and .ports == 4 and
        (.children | map(.device)) == [3, 4, 5] and
        (.children[1] == {"bus": 1, "level": 2, "port": 1, "hub_port": 2, "device": 4, "controller_driver": null,
            "interfaces": [{"number": 0, "class": "Mass Storage", "class_code": "08", "driver": "usb-storage"}],
            "parent": 2, "speed": "480",
            "class": "Mass Storage", "class_code": "00", "drivers": ["usb-storage"], "ports": 0,
            "vendor_id": "a1e5", "product_id": "3002",
            "host": {"instance": 4, "path": "Device.USB.USBHosts.Host.4.", "serial": "SMPL0002FLASH",
                     "name": "Sample Flash Disk 3.2"}, "children": []}) and
        .children[2].drivers == ["uvcvideo", "snd-usb-audio"])' "$work/out"; then
    ok
else
    bad "tree as JSON"
fi

# Before any usb-event, tree draws the listing in place, with no Host yet; a
# device whose hub the paste lacks stands on its own, marked.
sed '/Dev#=  2/,/^$/d' "$data/usb/customer_bus.txt" >"$work/no-hub"
sim --usb-devices "$work/no-hub" tree usb-event tree
cat >"$work/want" <<'WANT'
tree: 5 devices on 2 buses, not published yet (no usb-event served)
/:  Bus 01.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/12p, 480M
?:  Bus 01.Port 1: Dev 3, Class=Human Interface Device, Driver=usbhid, 1.5M
    (its hub, Dev 2, is not in the listing)
?:  Bus 01.Port 2: Dev 4, Class=Mass Storage, Driver=usb-storage, 480M
    (its hub, Dev 2, is not in the listing)
?:  Bus 01.Port 4: Dev 5, Class=Video/Audio, Driver=uvcvideo/snd-usb-audio, 480M
    (its hub, Dev 2, is not in the listing)
/:  Bus 02.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/6p, 5000M
usb-event: returned 0 result 0; 10 add
tree: 5 devices on 2 buses
/:  Bus 01.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/12p, 480M
    -> Host 1 "xHCI Host Controller", serial 0000:00:14.0
?:  Bus 01.Port 1: Dev 3, Class=Human Interface Device, Driver=usbhid, 1.5M
    -> Host 2 "Sample Keyboard", no serial (its hub, Dev 2, is not in the listing)
?:  Bus 01.Port 2: Dev 4, Class=Mass Storage, Driver=usb-storage, 480M
    -> Host 3 "Sample Flash Disk 3.2", serial SMPL0002FLASH (its hub, Dev 2, is not in the listing)
?:  Bus 01.Port 4: Dev 5, Class=Video/Audio, Driver=uvcvideo/snd-usb-audio, 480M
    -> Host 4 "Sample HD Webcam", serial 5C3F0A21 (its hub, Dev 2, is not in the listing)
/:  Bus 02.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/6p, 5000M
    -> Host 5 "xHCI Host Controller", serial 0000:00:14.0
WANT
if exits 0 && same "$work/want" "$work/out" &&
    has '^usbhosts-sim: warning: --usb-devices .*/no-hub: line 23: the hub of bus 01 device 4, device 2, is not in the listing: cut short?$' "$work/err" &&
    [ "$(wc -l <"$work/err")" -eq 3 ]; then
    ok
else
    bad "tree before and after a usb-event, a paste without a hub"
fi

# diff pairs Hosts by vendor:product, serial number and place, not by serial
# number alone: the two root hubs share their controller's address as serial.
# After a reboot that numbered the buses the other way round, with the disk
# moved to the USB 3 port, only the disk's Port changed.
sim --usb-devices "$data/usb/customer_bus.txt" usb-event --usb-devices "$data/usb/customer_bus_replugged.txt" usb-event diff
aliases "$work/out" >"$work/got"
cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 12 add
usb-event: returned 0 result 0; 6 delete, 12 add
diff: 0 removed, 0 added, 1 changed, 5 unchanged
  changed Device.USB.USBHosts.Host.4. -> Device.USB.USBHosts.Host.8.  a1e5:3002 "Sample Flash Disk 3.2" (Alias "CPE-USB-Hosts-N" -> "CPE-USB-Hosts-N")
    place: bus 01 root hub port 3 > hub Dev 2 port 2, 480M -> bus 01 root hub port 1, 5000M
    Device.1.Port: "01" -> "00"
WANT
if exits 0 && same "$work/want" "$work/got"; then ok; else bad "diff of two root hubs with one serial"; fi
sim --all --format json --usb-devices "$data/usb/customer_bus.txt" usb-event --usb-devices "$data/usb/customer_bus_replugged.txt" usb-event diff
if exits 0 && jqs '.[2] | .counts == {"removed": 0, "added": 0, "changed": 1, "unchanged": 5} and
    (.unchanged | map([.before, .after])) == [["Device.USB.USBHosts.Host.6.", "Device.USB.USBHosts.Host.7."],
        ["Device.USB.USBHosts.Host.1.", "Device.USB.USBHosts.Host.9."], ["Device.USB.USBHosts.Host.2.", "Device.USB.USBHosts.Host.10."],
        ["Device.USB.USBHosts.Host.3.", "Device.USB.USBHosts.Host.11."], ["Device.USB.USBHosts.Host.5.", "Device.USB.USBHosts.Host.12."]]' "$work/out"; then
    ok
else
    bad "diff --all of two root hubs with one serial, as JSON"
fi

# --help speaks of what the daemon asks and what the tables hold, every
# action named, in 80 columns; --help report gives the report's grammar and
# the built-in report as its example.
sim --help
if exits 0 && has '^  usb-event       refresh the Host table as after a USB plug or unplug$' "$work/out" &&
    [ "$(jq -R length <"$work/out" | sort -n | tail -n 1)" -le 80 ]; then
    for action in info init uninit get ops usb-event storage-event disable enable show summary tree diff; do
        has "^  $action \|^  .*| $action\( \|\$\)" "$work/out" || break
    done
fi
if [ ! -s "$notes" ] && exits 0; then ok; else bad "--help"; fi
sim --help report
tail -n "$(wc -l <"$here/../../host/sample/usb_info.txt")" "$work/out" >"$work/got"
if exits 0 && has '^  LABEL COUNT  *the number of disks$' "$work/out" &&
    has '^    LABEL SERIAL NAME  ' "$work/out" && has '^      LABEL PATH FS TOTAL USED FREE USE$' "$work/out" &&
    same "$here/../../host/sample/usb_info.txt" "$work/got"; then
    ok
else
    bad "--help report"
fi

# --format json: one JSON object per action and line, read back; the summary
# agrees with the data model it summarises.
sim --format json --usb-devices "$fixtures/before.txt" usb-event storage-event summary show \
    show Device.USB.X_QUERNA_COM_MountedDevice --usb-devices "$fixtures/after.txt" usb-event diff info
# shellcheck disable=SC2016
if exits 0 && [ "$(wc -l <"$work/out")" -eq 8 ] && jqs '
    def hex4: tonumber as $n | [4096, 256, 16, 1] | map((($n / .) | floor) % 16 | "0123456789abcdef"[.:. + 1]) | join("");
    (map(.action) == ["usb-event", "storage-event", "summary", "show", "show", "usb-event", "diff", "info"]) and
    (.[0].entries == {"request": 0, "delete": 0, "add": 8, "unknown": 0}) and
    (.[1].spawned == ["/opt/querna/etc/usb_automount_status.sh status"]) and (.[1].refused == []) and
    (.[3].objects | map(select(.path | test("^Device\\.USB\\.USBHosts\\.Host\\.[0-9]+\\.Device\\.[0-9]+\\.$")))) as $devices |
    (.[2].hosts | length) == 4 and ($devices | length) == 4 and
    ([.[2].hosts[] | "\(.vendor_id):\(.product_id)"] == [$devices[] | "\(.params.VendorID | hex4):\(.params.ProductID | hex4)"]) and
    (.[2].hosts[3] == {"instance": 4, "path": "Device.USB.USBHosts.Host.4.", "vendor_id": "19d2", "product_id": "1405",
                       "rate": "High", "type": "USB", "name": "Sample LTE Stick", "serial": "SLTE0001",
                       "kernel": {"bus": 1, "device": 4, "level": 2, "parent": 2, "port": 2, "speed": "480",
                                  "class": "Mass Storage", "drivers": ["usb-storage"]}, "marks": []}) and
    (.[2].hosts[2].marks == [{"path": "Device.USB.USBHosts.Host.3.Device.1.Rate", "parameter": "Rate",
                              "why": "follows D: Ver=1.10, not the speed", "listing": "1.5M"}]) and
    (.[2].hosts[2].kernel.speed == "1.5") and (.[2].hosts[2].rate == "Full") and
    (.[2].hosts[1].serial == null) and
    (.[2].mounted | map([.mount_path, .use]) == [["/mnt/usb1_1", "15"], ["/mnt/usb1_2", "40"], ["/mnt/sata1_1", "26"]]) and
    (.[4].prefix == "Device.USB.X_QUERNA_COM_MountedDevice") and (.[4].objects | length) == 4 and
    (.[4].objects[3].params.SerialNumber == "SMPLSATA0002") and
    (.[6] | (.removed | map(.what)) == ["abcd:00ff \"Tiny Keypad\""] and (.added | length) == 1 and
        (.changed[0].params | map(.name)) == ["Name", "Device.1.X_QUERNA_COM_Type", "Device.1.X_QUERNA_COM_Name"] and
        .counts == {"removed": 1, "added": 1, "changed": 1, "unchanged": 2} and (has("unchanged") | not)) and
    (.[7].notify == [142, 143])' "$work/out" >/dev/null; then
    ok
else
    bad "--format json"
fi

# Every command the library runs is in the trace, in order.
sim --trace "$work/s.jsonl" storage-event disable 1
if exits 0 && jqs 'map(.spawned) == [["/opt/querna/etc/usb_automount_status.sh status"],
        ["/opt/querna/etc/usb_automount_status.sh umount '"'"'SMPL0001FLASH'"'"'",
         "/opt/querna/etc/usb_automount_status.sh status"]] and map(.refused) == [[], []]' \
    "$work/s.jsonl"; then
    ok
else
    bad "spawned in the trace"
fi

# What the host refuses: after the result line, in the trace, and for --strict.
# The one Host the faulty service publishes cannot be the sample listing's
# six devices: no bus positions, and a warning that says why.
if [ -n "$faulty" ]; then
    sim --library "$faulty" --trace "$work/r.jsonl" usb-event summary tree
    cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 1 delete, 1 add
  spawn: true 'faulty service'
  refused: delete "Device.USB.USBHosts.Host.42." (entry 1): no such instance
  refused: add "Device.USB.USBHosts.Host." (entry 2): parameter "Colour" (id 99) is not a parameter of Device.USB.USBHosts.Host.{i}.
summary: 1 Host, 0 MountedDevice
Host  ID         Bus  Dev  Port  Speed  Rate  Type  Name  Serial
1     ----:----  -    -    -     -      -     -     -     -
(Bus, Dev, Port, Speed: the kernel's listing, T: lines;
 Rate, Type: published, Rate from D: Ver=)
tree: 6 devices on 2 buses, not paired with the Host table: the listing holds 6 devices, the library published 1 Host entries
/:  Bus 01.Port 1: Dev 1, Class=root_hub, Driver=ehci_hcd/2p, 480M
    |__ Port 1: Dev 2, Class=Hub, Driver=hub/4p, 480M
        |__ Port 1: Dev 3, Class=Printer, Driver=usblp, 12M
        |__ Port 2: Dev 4, Class=Vendor Specific Class, Driver=option/qmi_wwan/(none), 480M
/:  Bus 02.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/1p, 5000M
    |__ Port 1: Dev 2, Class=Mass Storage, Driver=usb-storage, 5000M
WANT
    if exits 0 && same "$work/want" "$work/out" &&
        jqs '.[0] | .spawned == ["true '"'"'faulty service'"'"'"] and (.refused | length) == 2 and
               (.refused[1] | test("parameter \"Colour\" \\(id 99\\)"))' "$work/r.jsonl" &&
        has '^usbhosts-sim: warning: usb-event: the listing holds 6 devices, the library published 1 Host entries: bus positions are not shown$' "$work/err"; then
        ok
    else
        bad "refused lines"
    fi
    sim --library "$faulty" --strict usb-event
    if exits 3 && has 'refused' "$work/out"; then ok; else bad "--strict after a refusal"; fi
else
    bad "refused lines: SIM_TEST_FAULTY_SERVICE names no service library"
fi

# Input that is not what it claims: a warning on standard error; --strict
# makes it, and a request answering non-zero, fail the run.
printf '%s\n' "# Notes from the customer" "The gateway has two USB ports." >"$work/readme"
sed 's/^C:\*/C: /; s/^I:\*/I: /' "$fixtures/before.txt" >"$work/script-output"
sed 's/$/\r/' "$fixtures/before.txt" >"$work/crlf"
printf '%s\n' "Disk1 SERIAL-A First Disk" "PartCount 1" "Part1 /mnt/a1 vfat 1.0G 0.5G 0.5G 50%" >"$work/no-count"
for case in "--usb-devices $work/readme usb-event|no \"T:\" line" \
    "--usb-devices $work/script-output usb-event|usb-devices script" \
    "--usb-devices $work/crlf usb-event|line ends" \
    "--storage-report $work/no-count storage-event|not a disk count" \
    "usb-event --usb-devices $fixtures/after.txt summary --usb-devices $fixtures/before.txt|after the last action" \
    "--usb-devices $work/empty usb-event|empty"; do
    args=${case%|*}
    want=${case##*|}
    : >"$work/empty"
    # shellcheck disable=SC2086
    sim $args
    warned=$(grep -c '^usbhosts-sim: warning: ' "$work/err")
    # shellcheck disable=SC2086
    sim --strict $args
    if exits 3 && [ "$warned" -eq 1 ] && has "warning: .*$want" "$work/err"; then
        ok
    else
        bad "warning: $args ($warned warnings)"
    fi
done
# ... and with --format json also as an object on standard output, naming
# the input it is about.
sim --format json --usb-devices "$work/readme" usb-event
export about="--usb-devices $work/readme"
# shellcheck disable=SC2016
if exits 0 && jqs '.[0] == {"warning": "no \"T:\" line: not a USB device listing", "about": $ENV.about} and .[1].action == "usb-event"' "$work/out"; then
    ok
else
    bad "a warning as a JSON object"
fi
for args in "--usb-devices $fixtures/before.txt usb-event" "--usb-devices $fixtures/after.txt summary" \
    "--storage-report $here/../../host/sample/usb_info.txt storage-event disable 1" "summary diff"; do
    # shellcheck disable=SC2086
    sim --strict $args
    if exits 0 && quiet; then ok; else bad "no warning: $args"; fi
done

# The interface view: a line per interface as lsusb -t draws them, ports
# from 1, the root hub with its controller's driver, an interface no driver
# took as "(none)".
sed 's/Driver=usb-storage/Driver=(none)/' "$fixtures/paste/clean.txt" >"$work/no-driver.txt"
sim --strict --usb-devices "$data/usb/customer_bus.txt" interfaces --usb-devices "$work/no-driver.txt" usb-event interfaces
cat >"$work/want" <<'WANT'
interfaces: 6 devices on 2 buses, not published yet (no usb-event served)
/:  Bus 01.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/12p, 480M
    |__ Port 3: Dev 2, If 0, Class=Hub, Driver=hub/4p, 480M
        |__ Port 1: Dev 3, If 0, Class=Human Interface Device, Driver=usbhid, 1.5M
        |__ Port 1: Dev 3, If 1, Class=Human Interface Device, Driver=usbhid, 1.5M
        |__ Port 2: Dev 4, If 0, Class=Mass Storage, Driver=usb-storage, 480M
        |__ Port 4: Dev 5, If 0, Class=Video, Driver=uvcvideo, 480M
        |__ Port 4: Dev 5, If 1, Class=Video, Driver=uvcvideo, 480M
        |__ Port 4: Dev 5, If 2, Class=Audio, Driver=snd-usb-audio, 480M
        |__ Port 4: Dev 5, If 3, Class=Audio, Driver=snd-usb-audio, 480M
/:  Bus 02.Port 1: Dev 1, Class=root_hub, Driver=xhci-hcd/6p, 5000M
usb-event: returned 0 result 0; 4 add
interfaces: 2 devices on 1 bus
/:  Bus 01.Port 1: Dev 1, Class=root_hub, Driver=ehci_hcd/2p, 480M
    -> Host 1 "EHCI Host Controller", serial 10100000.ehci
    |__ Port 2: Dev 2, If 0, Class=Mass Storage, Driver=(none), 480M
        -> Host 2 "Sample Flash Disk", serial SMPL0002FLASH
WANT
if exits 0 && same "$work/want" "$work/out"; then ok; else bad "the interface view"; fi

# A root hub shows its port count even when it has none ("/0p"), and a
# hub interface of its own that no driver took beside it.
sed '1s/MxCh= 2/MxCh= 0/; 8s/Driver=hub/Driver=(none)/' "$fixtures/paste/clean.txt" >"$work/root-unbound.txt"
sim --usb-devices "$work/root-unbound.txt" tree
if exits 0 && has '^/:  Bus 01.Port 1: Dev 1, Class=root_hub, Driver=ehci_hcd/0p, 480M (If 0: Driver=(none))$' "$work/out"; then
    ok
else
    bad "a root hub without ports, its interface unbound"
fi

# disable N names every partition the script will unmount, and warns when
# disks share the serial number it unmounts by (a card reader's slots).
sim --storage-report "$fixtures/paste/report_shared.txt" storage-event disable 1
if exits 0 && has "^  unmounts: /mnt/sd1 (MountedDevice 1), /mnt/cf1 (MountedDevice 2), /mnt/cf2 (MountedDevice 3)\$" "$work/out" &&
    has "^usbhosts-sim: warning: disable 1: serial number 058F63666433 is shared by 2 disks of the report (a card reader's slots?): the script unmounts the partitions of every one of them\$" "$work/err"; then
    ok
else
    bad "disable 1 of a shared serial number"
fi
sim --strict --format json storage-event disable 3
if exits 0 && jqs 'map(select(.action? == "disable 3"))[0].unmounts == ["/mnt/sata1_1 (MountedDevice 3)"]' "$work/out"; then
    ok
else
    bad "disable 3 in JSON: what it unmounts"
fi

# Output fits COLUMNS: summary and tree lines at most that wide (what a
# device became below it, a cut cell ending in "…"); a wide COLUMNS keeps
# each device on one line.
for width in 80 132; do
    rc=0
    COLUMNS=$width $emulator "$sim" --library "$lib" --usb-devices "$data/usb/customer_bus.txt" \
        --storage-report "$here/../../host/sample/usb_info.txt" usb-event storage-event summary tree interfaces \
        >"$work/out" 2>"$work/err" </dev/null || rc=$?
    widest=$(sed 's/\xe2\x80\xa6/./g' "$work/out" | awk '{ if (length($0) > w) w = length($0) } END { print w }')
    if exits 0 && [ "$widest" -le "$width" ] && { [ "$width" -lt 132 ] ||
        has '^        |__ Port 2: Dev 4, Class=Mass Storage, Driver=usb-storage, 480M -> Host 4 "Sample Flash Disk 3.2", serial SMPL0002FLASH$' "$work/out"; }; then
        ok
    else
        bad "COLUMNS=$width: the widest line has $widest characters"
    fi
done
rc=0
COLUMNS=80 $emulator "$sim" --library "$lib" --usb-devices "$data/usb/customer_bus.txt" usb-event summary \
    >"$work/out" 2>"$work/err" </dev/null || rc=$?
if exits 0 && has '^4     a1e5:3002  01   4    01    480M   Super\*  USB       Sample Fl…  SMPL0002F…$' "$work/out"; then
    ok
else
    bad "COLUMNS=80: Type and Name give way before Serial"
fi

# A published value that is not the listing's (a serial number cut at its
# width, a Type cut or with empty entries, blanks at either end, a Rate that
# is not the speed) is marked once, with the listing's own value beside it:
# summary within its width, show and JSON whole.
long=S012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789ABCDEFGHI
sim --strict --usb-devices "$fixtures/paste/published.txt" usb-event summary show Device.USB.USBHosts.Host.2
cat >"$work/want" <<'WANT'
* published otherwise than the listing has it:
  Host 2 Name: blanks at its start or end, as published; the listing's: " Long Serial Disk "
  Host 2 SerialNumber: cut at 63 of 100 characters; the listing's: "S012345678901234567890123456789…
  Host 3 X_QUERNA_COM_Type: lacks snd-usb-audio (cut at 63 characters?); the listing's: uvcvideo/sn…
  Host 4 X_QUERNA_COM_Type: empty entries (interfaces without a driver, of another configuration?)
    the listing's: r8152
published otherwise than the listing has it:
  Device.USB.USBHosts.Host.2.Name: blanks at its start or end, as published; the listing's: " Long Serial Disk "
  Device.USB.USBHosts.Host.2.Device.1.SerialNumber: cut at 63 of 100 characters; the listing's: "$long"
WANT
sed -i "s/\$long/$long/" "$work/want"
awk '/^\*? ?published otherwise/ { on = 1; print; next } on && /^  / { print; next } { on = 0 }' "$work/out" >"$work/got"
if exits 0 && same "$work/want" "$work/got" && has '^2     a1e5:3002  .*  USB\*\? .*S0123456789.*…\*$' "$work/out"; then
    ok
else
    bad "published values marked in summary and show"
fi
rc=0
COLUMNS=200 $emulator "$sim" --library "$lib" --usb-devices "$fixtures/paste/published.txt" usb-event tree \
    >"$work/out" 2>"$work/err" </dev/null || rc=$?
if exits 0 && has '^        -> Host 2 " Long Serial Disk " (blanks at its start or end, as published), serial S0123456789[0-9]* (cut at 63 of 100 characters)$' "$work/out"; then
    ok
else
    bad "a cut serial number in the tree"
fi
sim --format json --usb-devices "$fixtures/paste/published.txt" usb-event summary show
export long
# shellcheck disable=SC2016
if exits 0 && jqs '(.[1].hosts | map(.marks | map(.parameter))) == [[], ["Name", "SerialNumber"], ["X_QUERNA_COM_Type"], ["X_QUERNA_COM_Type"]] and
        (.[1].hosts[1].marks[1] == {"path": "Device.USB.USBHosts.Host.2.Device.1.SerialNumber", "parameter": "SerialNumber",
                                    "why": "cut at 63 of 100 characters", "listing": $ENV.long}) and
        (.[1].hosts[3].marks[0].listing == "r8152") and (.[2].marks | length) == 4' "$work/out"; then
    ok
else
    bad "published values marked in JSON"
fi

# A hub unplugged with three devices behind it: one removal, its devices
# under it, each with the place it had.
sed '/Dev#=  [2345] /,/^$/d' "$data/usb/customer_bus.txt" >"$work/hub-gone.txt"
sim --usb-devices "$data/usb/customer_bus.txt" usb-event --usb-devices "$work/hub-gone.txt" usb-event diff
cat >"$work/want" <<'WANT'
diff: 4 removed, 0 added, 0 changed, 2 unchanged
  removed Device.USB.USBHosts.Host.2.  a1b2:0610 "Sample 4-Port Hub"  (bus 01 root hub port 3, 480M)
      behind it: Device.USB.USBHosts.Host.3.  a2c4:2101 "Sample Keyboard"  (bus 01 root hub port 3 > hub Dev 2 port 1, 1.5M)
      behind it: Device.USB.USBHosts.Host.4.  a1e5:3002 "Sample Flash Disk 3.2"  (bus 01 root hub port 3 > hub Dev 2 port 2, 480M)
      behind it: Device.USB.USBHosts.Host.5.  a3d6:0825 "Sample HD Webcam"  (bus 01 root hub port 3 > hub Dev 2 port 4, 480M)
WANT
sed -n '/^diff:/,$p' "$work/out" >"$work/got"
if exits 0 && same "$work/want" "$work/got"; then ok; else bad "diff of a hub unplugged with its devices"; fi
sim --format json --usb-devices "$data/usb/customer_bus.txt" usb-event --usb-devices "$work/hub-gone.txt" usb-event diff
if exits 0 && jqs '(.[2].removed | map(.hub)) == ["Device.USB.USBHosts.Host.1.", "Device.USB.USBHosts.Host.2.", "Device.USB.USBHosts.Host.2.", "Device.USB.USBHosts.Host.2."] and
        .[2].removed[0].place == "bus 01 root hub port 3, 480M"' "$work/out"; then
    ok
else
    bad "diff of a hub unplugged, in JSON"
fi

# A paste checked before it is served: each fault named by its line and
# cause, on standard error and as a JSON object, and failing --strict.
paste=$fixtures/paste
printf '\357\273\277' | cat - "$paste/clean.txt" >"$work/bom.txt"
printf 'E:  Ad=81(I) Atr=03(Int.) MxPS=   4 Ivl=256ms\n\n' | cat - "$paste/clean.txt" >"$work/no-t.txt"
sed 's/$/\r/' "$paste/clean.txt" >"$work/crlf.txt"
printf '   \n' | cat "$paste/clean.txt" - "$paste/clean.txt" | sed '20,$s/Bus=01/Bus=02/' >"$work/blanks.txt"
# What reaches us in place of the kernel's own layout: each caught by the
# kernel's format for its line, whichever tool changed it.
sed 's/Driver=usb-storage/Driver=\x1b[01;31m\x1b[Kusb-storage\x1b[m\x1b[K/' "$paste/clean.txt" >"$work/colour.txt"
head -c "$(($(head -n 16 "$paste/clean.txt" | wc -c) + 40))" "$paste/clean.txt" >"$work/cut-i.txt"
{ head -n 12 "$paste/clean.txt"; printf 'P:  Vendor=a1e5 Prod'; } >"$work/cut-p.txt"
unexpand -a "$paste/clean.txt" >"$work/tabs.txt"
tr -s ' ' <"$paste/clean.txt" >"$work/squeezed.txt"
sed 's/Product=Sample Flash Disk/Product=Sample M\xfcller Disk/' "$paste/clean.txt" >"$work/cp1252.txt"
sed 's/Product=Sample Flash Disk/Product=Sample M\xc3\x83\xc2\xbcller Disk/' "$paste/clean.txt" >"$work/mojibake.txt"
sed 's/>/\&gt;/' "$paste/clean.txt" >"$work/html.txt"
sed '11s/Spd=480  //' "$paste/clean.txt" >"$work/no-spd.txt"
sed 's/SerialNumber=SMPL0002FLASH/SerialNumber=/' "$paste/clean.txt" >"$work/empty-serial.txt"
sed 's/^I:\*/I: /; s/Spd=480 /Spd=480/' "$paste/clean.txt" >"$work/older.txt"
sed 's/#EPs= 2 /#EPs=2 /' "$paste/clean.txt" >"$work/edited.txt"
cat -n "$paste/clean.txt" >"$work/numbered.txt"
for case in "$paste/prompt.txt|2|line 1: a shell prompt or command, not the listing's: left out" \
    "$paste/prompt.txt|2|line 21: a shell prompt or command, not the listing's: left out" \
    "$work/no-t.txt|1|line 1: a block without a T: line: the library publishes a Host of it with nothing known" \
    "$paste/wrapped.txt|1|line 17: not a tag line: the end of the line before it, wrapped (that line is 72 characters long)" \
    "$paste/dmesg.txt|1|line 11: a kernel log line (dmesg), not the listing's: left out" \
    "$paste/cut.txt|1|line 11: the block of bus 01 device 2 has no P: line: cut short?" \
    "$paste/twice.txt|2|line 20: a second root hub of bus 01 (the first at line 1): two listings pasted together?" \
    "$paste/twice.txt|2|line 30: bus 01 device 2 again (first at line 11): two listings pasted together?" \
    "$paste/quoted.txt|1|line 1: every line starts with \"> \" (a quoted or indented paste): taken off" \
    "$paste/indented.txt|1|line 1: every line starts with \"    \" (a quoted or indented paste): taken off" \
    "$work/bom.txt|1|line 1: starts with a byte order mark (an editor's, U+FEFF): taken off" \
    "$work/crlf.txt|1|line 1: 18 of 18 lines have \\r\\n line ends (a mail program's or Windows'): read with \\n, as the gateway writes them" \
    "$work/blanks.txt|3|line 19: blanks only: the library ends a block at an empty line, not here" \
    "$work/colour.txt|1|line 17: terminal colour codes (ESC [ ... m, as grep --color=always writes them): the library takes them for part of the text" \
    "$work/cut-i.txt|1|line 17: the line ends at column 40, short of the kernel's I: line: cut in the middle of a line?" \
    "$work/cut-p.txt|1|line 13: the line ends at column 20, short of the kernel's P: line: cut in the middle of a line?" \
    "$work/tabs.txt|1|line 1: a tab where the kernel writes blanks (blanks turned into tabs, as unexpand or an editor does?) (and 2 more lines)" \
    "$work/squeezed.txt|1|line 1: runs of blanks squeezed to one, where the kernel aligns its fields (a web form's or a chat's paste?): a device string loses its own blanks with them (and 14 more lines)" \
    "$work/cp1252.txt|1|line 14: a byte that is not UTF-8 (0xfc at column 21): re-encoded as Windows-1252 or Latin-1? The gateway writes UTF-8" \
    "$work/mojibake.txt|1|line 14: UTF-8 read as Windows-1252 and written out again (\"Ã¼\" at column 21)" \
    "$work/html.txt|1|line 12: HTML escapes (&gt; for >, &amp; for &): copied from a web page?" \
    "$work/no-spd.txt|1|line 11: not as the kernel writes a T: line at column 51 (\"MxCh= 0\" where it writes Spd=%-4s): edited, or cut and joined?" \
    "$work/edited.txt|1|line 17: not as the kernel writes a I: line at column 24 (\"2 Cls=08(sto\" where it writes #EPs=%2d): edited, or cut and joined?" \
    "$work/empty-serial.txt|1|line 15: an empty string, which the kernel never writes: trailing blanks taken off by an editor?" \
    "$work/older.txt|1|line 8: no interface marked active (\"I:*\"), as kernels before 3.x write it (the speed three wide too): readable, but the tool cannot tell the active alternate setting from the others" \
    "$work/numbered.txt|1|line 1: every line starts with its number and a tab (cat -n's output): taken off"; do
    file=${case%%|*}
    rest=${case#*|}
    count=${rest%%|*}
    want=${rest#*|}
    sim --usb-devices "$file" usb-event
    plain=$rc
    warned=$(grep -c '^usbhosts-sim: warning: ' "$work/err")
    cp "$work/err" "$work/plain.err"
    sim --strict --format json --usb-devices "$file" usb-event
    export about="--usb-devices $file" want
    # shellcheck disable=SC2016
    if [ "$plain" -eq 0 ] && exits 3 && [ "$warned" -eq "$count" ] &&
        grep -qF -- "usbhosts-sim: warning: --usb-devices $file: $want" "$work/plain.err" &&
        jqs 'map(select(.warning?)) | any(. == {"warning": $ENV.want, "about": $ENV.about})' "$work/out"; then
        ok
    else
        bad "a paste named: $want ($warned warnings, exit status $plain without --strict)"
        sed 's/^/  plain: /' "$work/plain.err"
    fi
done
# What a paste tool or the terminal added is taken off: the library is
# served the kernel's own text, and publishes what it publishes from the
# clean listing.
# (Aliases are drawn afresh on every run.)
sim --usb-devices "$paste/clean.txt" usb-event show
sed 's/CPE-USB-Hosts-[0-9]*/ALIAS/' "$work/out" >"$work/clean.out"
for file in "$paste/quoted.txt" "$paste/indented.txt" "$work/bom.txt" "$work/crlf.txt" "$paste/prompt.txt" \
    "$paste/dmesg.txt" "$work/numbered.txt"; do
    sim --usb-devices "$file" usb-event show
    sed -i 's/CPE-USB-Hosts-[0-9]*/ALIAS/' "$work/out"
    if exits 0 && same "$work/clean.out" "$work/out"; then ok; else bad "served as the clean listing: $file"; fi
done
sim --strict --usb-devices "$paste/clean.txt" --storage-report "$paste/report_clean.txt" usb-event storage-event
if exits 0 && quiet; then ok; else bad "a clean paste is quiet"; fi
# --as-given serves the bytes as they came, as a file copied off a gateway
# is what the library reads there: \r\n lines are no empty lines to it, and
# the whole listing is one block.
sim --as-given --usb-devices "$work/crlf.txt" usb-event
if exits 0 && has '^usb-event: returned 0 result 0; 2 add$' "$work/out" &&
    has "^usbhosts-sim: warning: --usb-devices $work/crlf.txt: line 1: 18 of 18 lines have .*: served as given (--as-given)\$" "$work/err"; then
    ok
else
    bad "--as-given serves a paste unrepaired"
fi
sed 's/^disk SMPL0002FLASH/disk /' "$paste/report_clean.txt" >"$work/report_no_serial.txt"
sed 's/SMPL0002FLASH/SMPL\x00002FLASH/' "$paste/report_clean.txt" >"$work/report_nul.txt"
sed 's/ Flash / Fl\x1b[1mash /' "$paste/report_clean.txt" >"$work/report_colour.txt"
for case in "report_blank_path.txt|line 4: 8 words where a partition has 7 (a blank in the mount path?): the library reads the records after it out of step" \
    "report_short.txt|line 5: the report ends after 1 of its 2 disks: cut short?" \
    "report_cut.txt|line 4: the report ends after 1 of the 2 partitions of disk 1: cut short?" \
    "$work/report_no_serial.txt|line 2: two blanks after the label: an empty serial number? The library reads \"Sample\" as the serial" \
    "$work/report_nul.txt|line 2: a NUL byte at column 10: the library's copy of the word ends at it" \
    "$work/report_colour.txt|line 2: terminal colour codes (ESC [ ... m, as grep --color=always writes them): the library takes them for part of the text"; do
    file=${case%%|*}
    case $file in /*) ;; *) file=$paste/$file ;; esac
    want=${case#*|}
    sim --strict --storage-report "$file" storage-event
    if exits 3 && [ "$(grep -c '^usbhosts-sim: warning: ' "$work/err")" -eq 1 ] &&
        grep -qF -- "usbhosts-sim: warning: --storage-report $file: $want" "$work/err"; then
        ok
    else
        bad "a report named: $want"
    fi
done

# Inputs opened as the library opens its files: a FIFO or a directory named
# on the command line, or a file beyond the library's bound, is refused with
# the reason, never waited on or read without end; so is a FIFO at the
# listing's own path, under --live.
mkfifo "$work/fifo"
head -c 4194305 /dev/zero | tr '\0' 'T' >"$work/huge"
for case in "--usb-devices $work/fifo usb-event|$work/fifo: not a regular file (a FIFO)" \
    "--storage-report $work storage-event|$work: not a regular file (a directory)" \
    "--usb-devices $work/huge usb-event|$work/huge: more than 4194304 bytes, the most the library reads"; do
    args=${case%|*}
    want=${case##*|}
    rc=0
    # shellcheck disable=SC2086
    timeout 60 $emulator "$sim" --library "$lib" $args >"$work/out" 2>"$work/err" </dev/null || rc=$?
    if exits 1 && fails && has "^usbhosts-sim: cannot read $want\$" "$work/err"; then ok; else bad "refused: $args"; fi
done
rc=0
# shellcheck disable=SC2086
unshare -m sh -c 'mount -t tmpfs sim-test /sys/kernel/debug && mkdir /sys/kernel/debug/usb &&
    mkfifo /sys/kernel/debug/usb/devices && exec timeout 60 "$@"' sh $emulator "$sim" --library "$lib" \
    --live --format json usb-event >"$work/out" 2>"$work/err" </dev/null || rc=$?
if exits 0 && has '^usbhosts-sim: warning: /sys/kernel/debug/usb/devices: not a regular file (a FIFO): not read$' "$work/err" &&
    jqs 'map(select(.action? == "usb-event")) | length == 1' "$work/out"; then
    ok
else
    bad "--live with a FIFO at the listing's path"
fi

# disable N and enable N of an instance that does not exist: said by number,
# with the instances there are; the library answers -1 to the disable, 0 to
# the enable; --strict fails the run for either.
for case in "storage-event disable 7|disable 7|-1|the table holds 1, 2, 3" \
    "storage-event enable 7|enable 7|0|the table holds 1, 2, 3" \
    "disable 2|disable 2|-1|the table is empty: storage-event fills it"; do
    args=${case%%|*}
    rest=${case#*|}
    label=${rest%%|*}
    rest=${rest#*|}
    result=${rest%%|*}
    held=${rest#*|}
    # shellcheck disable=SC2086
    sim $args
    plain=$rc
    cp "$work/err" "$work/plain.err"
    # shellcheck disable=SC2086
    sim --strict $args
    if [ "$plain" -eq 0 ] && exits 3 && has "^$label: returned $result result $result; 1 request\$" "$work/out" &&
        has "^usbhosts-sim: warning: $label: there is no MountedDevice instance ${label#* } ($held)\$" "$work/plain.err"; then
        ok
    else
        bad "$args: a missing instance (exit status $plain without --strict)"
    fi
done
sim --format json disable 3
if exits 0 && jqs '.[0] == {"warning": "there is no MountedDevice instance 3 (the table is empty: storage-event fills it)", "about": "disable 3"} and .[1].action == "disable 3" and .[1].result == -1' "$work/out"; then
    ok
else
    bad "a missing instance in JSON"
fi

# enable N of an instance that exists: answers 0, runs nothing, changes nothing.
sim --strict storage-event enable 1 diff
cat >"$work/want" <<'WANT'
storage-event: returned 0 result 0; 3 add
  spawn: /opt/querna/etc/usb_automount_status.sh status
enable 1: returned 0 result 0; 1 request
diff: 0 removed, 0 added, 0 changed, 0 unchanged
WANT
if exits 0 && same "$work/want" "$work/out" && quiet; then ok; else bad "enable 1"; fi

# --version; contradictory or wrong options are errors of their own.
sim --version
if exits 0 && grep -qx 'usbhosts-sim [0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*' "$work/out" &&
    [ "$(wc -l <"$work/out")" -eq 1 ]; then
    ok
else
    bad "--version"
fi
for args in "--live --usb-devices $fixtures/before.txt usb-event" "--storage-report $work/no-count --live" \
    "--format xml summary" "--format json --format text summary" "--usb-devices - --storage-report - usb-event" \
    "--usb-devices" "show --bogus" "--help=listing"; do
    # shellcheck disable=SC2086
    sim $args
    if exits 2 && fails && [ ! -s "$work/out" ]; then ok; else bad "error: $args"; fi
done

# On any listing, the summary has exactly one line per published Host, and
# its ids are the hexadecimal forms of the published decimal VendorID and
# ProductID; no line of it is wider than 100 characters: the fuzz corpus, the
# sample and the fixtures.
listings=0
for listing in "$corpus"/* "$here/../../host/sample/usb_devices.txt" "$fixtures"/*.txt "$data"/usb/*.txt; do
    [ -f "$listing" ] || continue
    listings=$((listings + 1))
    sim --usb-devices "$listing" usb-event summary show
    # jq counts characters, where awk may count bytes.
    widest=$(sed -n '/^summary: /,/^show: /p' "$work/out" | jq -R length | sort -n | tail -n 1)
    # shellcheck disable=SC2016
    verdict=$(awk '
        /^summary: / { part = "summary"; next }
        /^show: / { part = "show"; next }
        part == "summary" && /^Host / { next }
        part == "summary" && /^[0-9]+ / { rows++; id[$1] = $2; next }
        part == "show" && match($0, /^Device\.USB\.USBHosts\.Host\.[0-9]+\./) {
            n = substr($0, 26, RLENGTH - 26)
            if (!(n in host)) { host[n] = 1; hosts++ }
            rest = substr($0, RLENGTH + 1)
            if (rest ~ /^Device\.1\.(VendorID|ProductID) = "[0-9]+"$/) {
                split(rest, f, "\"")
                value[n, rest ~ /VendorID/ ? "v" : "p"] = sprintf("%04x", f[2])
            }
        }
        END {
            if (rows != hosts) { print "rows " rows + 0 ", hosts " hosts + 0; exit }
            for (n in host) {
                v = (n, "v") in value ? value[n, "v"] : "----"
                p = (n, "p") in value ? value[n, "p"] : "----"
                if (id[n] != v ":" p) { print "Host " n ": summary " id[n] ", published " v ":" p; exit }
            }
            print "ok"
        }' "$work/out")
    if exits 0 && [ "$verdict" = ok ] && [ "${widest:-0}" -le 100 ]; then
        ok
    else
        bad "summary of $listing: $verdict, $widest characters wide"
    fi
done
if [ "$listings" -ge 10 ]; then ok; else bad "only $listings listings in $corpus"; fi

# The same listings one after the other in one run, as JSON: every line is
# valid JSON whatever bytes a listing holds, and every summary's ids are
# four hexadecimal digits or null.
set --
for listing in "$corpus"/*; do
    [ -f "$listing" ] && set -- "$@" --usb-devices "$listing" usb-event summary
done
sim --format json "$@"
if exits 0 && jq -s -e --argjson n "$(($# / 4))" '
    (map(select(.action == "summary")) | length) == $n and
    all(.[] | select(.action == "summary") | .hosts[] | .vendor_id, .product_id; . == null or test("^[0-9a-f]{4}$"))' \
    "$work/out" >/dev/null; then
    ok
else
    bad "JSON of every corpus listing in one run"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
