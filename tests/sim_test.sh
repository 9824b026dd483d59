#!/bin/sh
# Transcript tests of usbhosts-sim, the program a user runs: each case runs
# the simulator (through the target's emulator in a cross build) and checks
# its output, its trace and its exit status.
#
# usage: sim_test.sh SIMULATOR LIBRARY [EMULATOR...]
set -u
sim=$1
lib=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

sim() { # sim ARGS...: runs the simulator with the library and the emulator
    rc=0
    # shellcheck disable=SC2068
    $emulator "$sim" --library "$lib" "$@" >"$work/out" 2>"$work/err" </dev/null || rc=$?
}
emulator="$*"
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; sed 's/^/  | /' "$work/out" "$work/err" | head -40; }
has() { grep -q -- "$1" "$2"; }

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
if [ "$rc" -eq 0 ] && cmp -s "$work/want" "$work/out"; then ok; else bad "info"; fi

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
if [ "$rc" -eq 0 ] && cmp -s "$work/want" "$work/out"; then ok; else bad "ops results"; fi
sed 's/.*"request": "\([A-Z]*\)", "ops": \([0-9]*\), "notify_id": null, "result": \(-*[0-9]*\), "returned": \(-*[0-9]*\).*/\1 \2 \3 \4/' \
    "$work/t.jsonl" >"$work/got"
printf '%s\n' "NONE 0 -10 -10" "NONE 32 -10 -10" "INIT 4 0 0" "INIT 20 0 0" "GET 1 0 0" "UNINIT 8 0 0" \
    "MODIFY 10 0 0" >"$work/want"
if cmp -s "$work/want" "$work/got"; then ok; else bad "ops trace"; cat "$work/t.jsonl"; fi

# The console record, coloured and time-stamped.
sim --log-level 7 --log-sinks 2 init
esc=$(printf '\033')
if grep -q "^${esc}\[0m<[0-9][0-9]-[0-9][0-9]-[0-9]\{4\} [0-9][0-9]:[0-9][0-9]:[0-9][0-9]> \[DEBUG\] libusbhosts{sl_usb_hosts_handler, [0-9]*}:USB Hosts >> HANDLER function: ops = 4$" "$work/out" &&
    has "libusbhosts{sl_usb_hosts_init, [0-9]*}:USB Hosts >> INIT function: ops = 4" "$work/out"; then
    ok
else
    bad "console log"
fi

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
if [ "$rc" -eq 0 ] && has 'usb-event: returned 0 result 0; 4 add' "$work/out" &&
    has 'Device.USB.USBHosts.Host.2.Device.1.X_QUERNA_COM_Type = "usbhid"' "$work/out" &&
    has 'Device.USB.USBHosts.Host.2.Device.1.VendorID = "43981"' "$work/out" &&
    has 'Device.USB.USBHosts.Host.1.Name = "Bus Four Root"' "$work/out" &&
    has '"notify_id": 142' "$work/u.jsonl" && ! has 'refused' "$work/out"; then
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
if [ "$rc" -eq 0 ] && has 'storage-event: returned 0 result 0; 3 add' "$work/out" &&
    has 'disable 1: returned 0 result 0; 1 request, 3 delete, 2 add' "$work/out" &&
    ! has 'SERIAL-A' "$work/out" && has 'MountPath = "/mnt/b2"' "$work/out" &&
    [ "$(grep -c 'SerialNumber = "SERIAL-B"' "$work/out")" -eq 2 ]; then
    ok
else
    bad "storage-event and disable"
fi

# The demo: every step answers 0 and the disabled disk leaves the table.
sim
if [ "$rc" -eq 0 ] && has '^usb-event: returned 0 result 0; ' "$work/out" &&
    has '^storage-event: returned 0 result 0; 3 add' "$work/out" &&
    has '^disable 1: returned 0 result 0; ' "$work/out" && ! has 'refused' "$work/out"; then
    ok
else
    bad "demo"
fi

# Errors: one line, non-zero exit.
for args in "bogus" "ops" "ops x" "disable" "disable 0" "--log-level" "--usb-devices /nonexistent usb-event" \
    "--no-such-option"; do
    # shellcheck disable=SC2086
    sim $args
    if [ "$rc" -ne 0 ] && [ "$(wc -l <"$work/err")" -eq 1 ]; then ok; else bad "error: $args (rc $rc)"; fi
done
rc=0
$emulator "$sim" --library /nonexistent/libusbhosts.so info >"$work/out" 2>"$work/err" </dev/null || rc=$?
if [ "$rc" -ne 0 ] && [ "$(wc -l <"$work/err")" -eq 1 ]; then ok; else bad "missing library"; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
