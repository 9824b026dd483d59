#!/bin/sh
# Transcript tests of usbhosts-sim, the program a user runs: each case runs
# the simulator (through the target's emulator in a cross build) and checks
# its output, its trace and its exit status.
#
# usage: sim_test.sh SIMULATOR LIBRARY [EMULATOR...]
# Environment: SIM_TEST_FAULTY_SERVICE, a service library whose responses
# the host refuses in part (tests/sim/faulty_service.cpp); SIM_TEST_USB_CORPUS,
# the fuzz corpus of USB listings (default: the tree's).
set -u
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
lib=$2
shift 2
faulty=${SIM_TEST_FAULTY_SERVICE:-}
corpus=${SIM_TEST_USB_CORPUS:-$here/../fuzz/corpus/usb}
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
    ! has 'SerialNumber = "SERIAL-A"' "$work/out" && has 'MountPath = "/mnt/b2"' "$work/out" &&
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

fixtures=$here/sim
command -v jq >/dev/null 2>&1 || { echo "FAIL: jq is needed to read the JSON output back (scripts/setup installs it)"; failed=$((failed + 1)); }
# Random alias numbers, the one thing that differs between runs.
aliases() { sed 's/\(CPE-USB-[A-Za-z_-]*\)-[0-9]*/\1-N/g' "$@"; }

# summary: one aligned line per Host, ids in hexadecimal, absent values "-".
sim --usb-devices "$fixtures/before.txt" usb-event summary
cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 8 add
summary: 4 Host, 0 MountedDevice
      #  ID         Rate  Type    Name                  Serial
Host  1  f0f0:0002  High  hub     EHCI Host Controller  10100000.ehci
Host  2  a1b2:0411  High  hub     USB 2.0 Hub           -
Host  3  abcd:00ff  Full  usbhid  Tiny Keypad           -
Host  4  19d2:1405  High  USB     Sample LTE Stick      SLTE0001
WANT
if [ "$rc" -eq 0 ] && cmp -s "$work/want" "$work/out" && [ ! -s "$work/err" ]; then ok; else bad "summary"; fi
cp "$work/want" "$work/summary.want"

# The same listing from standard input.
simin "$fixtures/before.txt" --usb-devices - usb-event summary
if [ "$rc" -eq 0 ] && cmp -s "$work/summary.want" "$work/out"; then ok; else bad "listing on standard input"; fi

# A listing given once applies to every action, wherever it stands.
sim usb-event summary --usb-devices "$fixtures/before.txt"
if [ "$rc" -eq 0 ] && cmp -s "$work/summary.want" "$work/out" && [ ! -s "$work/err" ]; then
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
  spawn: /opt/querna/etc/usb_automount_status.sh umount 'SMPL0001FLASH'
  spawn: /opt/querna/etc/usb_automount_status.sh status
summary: 0 Host, 1 MountedDevice
       #  Mount path    File system  Used/Total     Use  Serial
Mount  4  /mnt/sata1_1  ntfs         120.4G/465.7G  26%  SMPLSATA0002
WANT
if [ "$rc" -eq 0 ] && cmp -s "$work/want" "$work/out"; then ok; else bad "summary of mounted devices, spawn lines"; fi

# diff across two listings: the keypad unplugged, a disk plugged in, the
# stick switched to its modem mode; aliases and numbers renewed, not counted.
sim --usb-devices "$fixtures/before.txt" usb-event --usb-devices "$fixtures/after.txt" usb-event diff
aliases "$work/out" >"$work/got"
cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 8 add
usb-event: returned 0 result 0; 4 delete, 8 add
diff: 1 removed, 1 added, 1 changed, 2 unchanged
  removed Device.USB.USBHosts.Host.3.  abcd:00ff "Tiny Keypad"
  added   Device.USB.USBHosts.Host.8.  0781:5567 "Sample Cruiser"
  changed Device.USB.USBHosts.Host.4. -> Device.USB.USBHosts.Host.7.  19d2:1405 "Sample LTE Modem" (Alias "CPE-USB-Hosts-N" -> "CPE-USB-Hosts-N")
    Name: "Sample LTE Stick" -> "Sample LTE Modem"
    Device.1.X_QUERNA_COM_Type: "USB" -> "option"
    Device.1.X_QUERNA_COM_Name: "Sample LTE Stick" -> "Sample LTE Modem"
  same    Device.USB.USBHosts.Host.1. -> Device.USB.USBHosts.Host.5.  f0f0:0002 "EHCI Host Controller" (Alias "CPE-USB-Hosts-N" -> "CPE-USB-Hosts-N")
  same    Device.USB.USBHosts.Host.2. -> Device.USB.USBHosts.Host.6.  a1b2:0411 "USB 2.0 Hub" (Alias "CPE-USB-Hosts-N" -> "CPE-USB-Hosts-N")
WANT
if [ "$rc" -eq 0 ] && cmp -s "$work/want" "$work/got"; then ok; else bad "diff across two listings"; diff "$work/want" "$work/got"; fi

# The same listing twice: nothing changed; before any request: nothing served.
sim diff usb-event usb-event diff
if [ "$rc" -eq 0 ] && [ "$(sed -n 1p "$work/out")" = "diff: no request served yet" ] &&
    has '^diff: 0 removed, 0 added, 0 changed, 6 unchanged$' "$work/out" && ! has '^  changed' "$work/out"; then
    ok
else
    bad "diff of an unchanged listing"
fi

# show PREFIX: whole path segments only (Host.1 is not Host.10), or one parameter.
sim usb-event usb-event show Device.USB.USBHosts.Host.1 show Device.USB.USBHosts.Host.10 \
    show Device.USB.USBHosts.Host.10.Name
sed -n '/^show Device.USB.USBHosts.Host.10: /,/^show /p' "$work/out" | sed '1d;$d' >"$work/host10"
if [ "$rc" -eq 0 ] && has '^show Device.USB.USBHosts.Host.1: 0 objects$' "$work/out" &&
    has '^show Device.USB.USBHosts.Host.10: 2 objects$' "$work/out" &&
    [ "$(wc -l <"$work/host10")" -eq 19 ] && ! grep -qv '^Device\.USB\.USBHosts\.Host\.10\.' "$work/host10" &&
    [ "$(sed -n '/^show Device.USB.USBHosts.Host.10.Name: 1 objects$/,$p' "$work/out")" = "$(printf '%s\n%s' \
        'show Device.USB.USBHosts.Host.10.Name: 1 objects' 'Device.USB.USBHosts.Host.10.Name = "Sample LTE Stick"')" ]; then
    ok
else
    bad "show PREFIX"
fi

# --format json: one JSON object per action and line, read back; the summary
# agrees with the data model it summarises.
sim --format json --usb-devices "$fixtures/before.txt" usb-event storage-event summary show \
    show Device.USB.X_QUERNA_COM_MountedDevice --usb-devices "$fixtures/after.txt" usb-event diff info
# shellcheck disable=SC2016
if [ "$rc" -eq 0 ] && [ "$(wc -l <"$work/out")" -eq 8 ] && jq -s -e '
    def hex4: tonumber as $n | [4096, 256, 16, 1] | map((($n / .) | floor) % 16 | "0123456789abcdef"[.:. + 1]) | join("");
    (map(.action) == ["usb-event", "storage-event", "summary", "show", "show", "usb-event", "diff", "info"]) and
    (.[0].entries == {"request": 0, "delete": 0, "add": 8, "unknown": 0}) and
    (.[1].spawned == ["/opt/querna/etc/usb_automount_status.sh status"]) and (.[1].refused == []) and
    (.[3].objects | map(select(.path | test("^Device\\.USB\\.USBHosts\\.Host\\.[0-9]+\\.Device\\.[0-9]+\\.$")))) as $devices |
    (.[2].hosts | length) == 4 and ($devices | length) == 4 and
    ([.[2].hosts[] | "\(.vendor_id):\(.product_id)"] == [$devices[] | "\(.params.VendorID | hex4):\(.params.ProductID | hex4)"]) and
    (.[2].hosts[3] == {"instance": 4, "path": "Device.USB.USBHosts.Host.4.", "vendor_id": "19d2", "product_id": "1405",
                       "rate": "High", "type": "USB", "name": "Sample LTE Stick", "serial": "SLTE0001"}) and
    (.[2].hosts[1].serial == null) and
    (.[2].mounted | map([.mount_path, .use]) == [["/mnt/usb1_1", "15"], ["/mnt/usb1_2", "40"], ["/mnt/sata1_1", "26"]]) and
    (.[4].prefix == "Device.USB.X_QUERNA_COM_MountedDevice") and (.[4].objects | length) == 4 and
    (.[4].objects[3].params.SerialNumber == "SMPLSATA0002") and
    (.[6] | (.removed | map(.what)) == ["abcd:00ff \"Tiny Keypad\""] and (.added | length) == 1 and
        (.changed[0].params | map(.name)) == ["Name", "Device.1.X_QUERNA_COM_Type", "Device.1.X_QUERNA_COM_Name"] and
        (.unchanged | length) == 2) and
    (.[7].notify == [142, 143])' "$work/out" >/dev/null; then
    ok
else
    bad "--format json"
fi

# Every command the library runs is in the trace, in order.
sim --trace "$work/s.jsonl" storage-event disable 1
if [ "$rc" -eq 0 ] && jq -s -e 'map(.spawned) == [["/opt/querna/etc/usb_automount_status.sh status"],
        ["/opt/querna/etc/usb_automount_status.sh umount '"'"'SMPL0001FLASH'"'"'",
         "/opt/querna/etc/usb_automount_status.sh status"]] and map(.refused) == [[], []]' \
    "$work/s.jsonl" >/dev/null; then
    ok
else
    bad "spawned in the trace"
    cat "$work/s.jsonl"
fi

# What the host refuses: after the result line, in the trace, and for --strict.
if [ -n "$faulty" ]; then
    sim --library "$faulty" --trace "$work/r.jsonl" usb-event
    cat >"$work/want" <<'WANT'
usb-event: returned 0 result 0; 1 delete, 1 add
  spawn: true 'faulty service'
  refused: delete "Device.USB.USBHosts.Host.42." (entry 1): no such instance
  refused: add "Device.USB.USBHosts.Host." (entry 2): parameter "Colour" (id 99) is not a parameter of Device.USB.USBHosts.Host.{i}.
WANT
    if [ "$rc" -eq 0 ] && cmp -s "$work/want" "$work/out" &&
        jq -e '.spawned == ["true '"'"'faulty service'"'"'"] and (.refused | length) == 2 and
               (.refused[1] | test("parameter \"Colour\" \\(id 99\\)"))' "$work/r.jsonl" >/dev/null; then
        ok
    else
        bad "refused lines"
    fi
    sim --library "$faulty" --strict usb-event
    if [ "$rc" -eq 3 ] && has 'refused' "$work/out"; then ok; else bad "--strict after a refusal (rc $rc)"; fi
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
    if [ "$rc" -eq 3 ] && [ "$warned" -eq 1 ] && has "warning: .*$want" "$work/err"; then
        ok
    else
        bad "warning: $args (rc $rc, $warned warnings)"
    fi
done
for args in "--usb-devices $fixtures/before.txt usb-event" "--usb-devices $fixtures/after.txt summary" \
    "--storage-report $here/../host/sample/usb_info.txt storage-event disable 1" "summary diff"; do
    # shellcheck disable=SC2086
    sim --strict $args
    if [ "$rc" -eq 0 ] && [ ! -s "$work/err" ]; then ok; else bad "no warning: $args (rc $rc)"; fi
done
sim disable 7
plain=$rc
sim --strict disable 7
if [ "$plain" -eq 0 ] && [ "$rc" -eq 3 ] && has '^disable 7: returned -1 result -1; 1 request$' "$work/out"; then
    ok
else
    bad "--strict after a non-zero result (rc $plain, then $rc)"
fi

# --version; contradictory or wrong options are errors of their own.
sim --version
if [ "$rc" -eq 0 ] && grep -qx 'usbhosts-sim [0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*' "$work/out" &&
    [ "$(wc -l <"$work/out")" -eq 1 ]; then
    ok
else
    bad "--version"
fi
for args in "--live --usb-devices $fixtures/before.txt usb-event" "--storage-report $work/no-count --live" \
    "--format xml summary" "--format json --format text summary" "--usb-devices - --storage-report - usb-event" \
    "--usb-devices" "show --bogus"; do
    # shellcheck disable=SC2086
    sim $args
    if [ "$rc" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/out" ]; then ok; else bad "error: $args (rc $rc)"; fi
done

# On any listing, the summary has exactly one line per published Host, and
# its ids are the hexadecimal forms of the published decimal VendorID and
# ProductID: the fuzz corpus, the sample and the fixtures.
listings=0
for listing in "$corpus"/* "$here/../host/sample/usb_devices.txt" "$fixtures"/*.txt; do
    [ -f "$listing" ] || continue
    listings=$((listings + 1))
    sim --usb-devices "$listing" usb-event summary show
    # shellcheck disable=SC2016
    verdict=$(awk '
        /^summary: / { part = "summary"; next }
        /^show: / { part = "show"; next }
        part == "summary" && /^Host / { rows++; id[$2] = $3; next }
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
    if [ "$rc" -eq 0 ] && [ "$verdict" = ok ]; then ok; else bad "summary of $listing: $verdict (rc $rc)"; fi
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
if [ "$rc" -eq 0 ] && jq -s -e --argjson n "$(($# / 4))" '
    (map(select(.action == "summary")) | length) == $n and
    all(.[] | select(.action == "summary") | .hosts[] | .vendor_id, .product_id; . == null or test("^[0-9a-f]{4}$"))' \
    "$work/out" >/dev/null; then
    ok
else
    bad "JSON of every corpus listing in one run"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
