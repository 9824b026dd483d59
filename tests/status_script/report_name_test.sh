#!/bin/sh
# The report's name in a /tmp that a second user (uid 65534) shares: what he
# puts at /tmp/usb_info.txt, before a run or racing it, is replaced or moved
# aside, never written through or into, and a report that cannot be written
# leaves no old one for the library to publish.
#
# usage: report_name_test.sh dash|busybox SCRIPT SIM LIBRARY [EMULATOR...]
set -eu

# shellcheck source-path=SCRIPTDIR source=env.sh
. "$(dirname "$0")/env.sh"
status_env_enter "$0" "$@"

kind=$1
script=$2
sim=$(host_path "$3")
library=$(host_path "$4")
shift 4
emulator="$*"
# A small /tmp, so that the attacker can fill it.
status_env_mounts "$script" size=512k,nr_inodes=256

runs=${STATUS_RACE_RUNS:-100}
report=/tmp/usb_info.txt

# One USB disk with one mounted partition: a report worth replacing.
mkdir /mnt/stick
mount -t tmpfs -o size=1m tmpfs /mnt/stick
usb_disk 1 sdb SERB Stick
partition sdb sdb1 /mnt/stick
status_env_shell

# Root's own report: a regular file of root's, 0644, one link, as written.
is_report() { [ "$(stat -c '%F %u %a %h' "$report" 2>/dev/null)" = "regular file 0 644 1" ]; }
run status || fail "the first status exited $?"
good=$(cat "$report")
case $good in *"Partition /mnt/stick tmpfs "*) ;; *) fail "first report: $good" ;; esac

# Whatever root has in /tmp but the report, its directories and the
# attacker's: nothing else may be root's.
root_only=/tmp/root-only
mkdir -m 0700 "$root_only"
mkdir -m 0755 /tmp/his
chown 65534:65534 /tmp/his
strays() {
    find /tmp -mindepth 1 -user 0 ! -path "$report" ! -path "$root_only" ! -path /tmp/his
}

# --- planted before a run --------------------------------------------------
# Each plant made by the attacker, then one run: the report takes the name,
# a directory is moved aside (whole, with what he put in it) or removed when
# empty, and nothing of root's goes anywhere else.
# shellcheck disable=SC2016 # each plant takes the name as its $1
for plant in 'mkdir "$1"' 'mkdir "$1" && touch "$1/his"' 'touch "$1"' 'mkfifo "$1"' \
    "ln -s $root_only \"\$1\"" 'ln -s /tmp/his "$1"' 'ln -s /tmp/nowhere "$1"'; do
    rm -rf "$report"
    as_user sh -c "$plant" sh "$report"
    run status || fail "status over '$plant' exited $?"
    is_report || fail "after '$plant' the report is $(stat -c '%F %u %a %h' "$report")"
    [ "$(cat "$report")" = "$good" ] || fail "after '$plant' the report differs"
    [ -z "$(strays)" ] || fail "after '$plant' root's files elsewhere: $(strays)"
    [ ! -e /tmp/nowhere ] || fail "'$plant': the dangling link was followed"
done
aside=$(find /tmp -maxdepth 1 -name 'usb_info.aside.*' -user 65534)
if [ "$(find /tmp -maxdepth 1 -name 'usb_info.aside.*' | wc -l)" -ne 1 ] || [ ! -f "$aside/his" ]; then
    fail "the attacker's full directory was not moved aside whole: '$aside'"
fi
grep -q "moved the directory at $report aside" "$logged" || fail "the move aside was not logged"
rm -rf /tmp/usb_info.aside.*

# --- racing a run ----------------------------------------------------------
# The attacker cycles as fast as he can through what broke the last script:
# a directory of his own at the name, so that an mv fails; a plain file;
# a link to a root-only directory; a link to his own.  Before every run the
# name is free again, as after boot.  Each run either leaves root's report
# at the name or fails; nothing of root's goes anywhere else.
stop=/mnt/t/stop
# shellcheck disable=SC2016 # perl's own variables
as_user "$perl" -e '
    my ($n, $stop, $root_only) = @ARGV;
    until (-e $stop) {
        mkdir $n;
        rmdir $n; open(my $f, ">", $n) and close $f;
        unlink $n; symlink $root_only, $n;
        unlink $n; symlink "/tmp/his", $n;
        unlink $n;
    }' "$report" "$stop" "$root_only" &
attacker=$!
won=0
for i in $(seq "$runs"); do
    if [ -f "$report" ] && [ "$(stat -c %u "$report")" = 0 ]; then rm -f "$report"; fi
    if run status; then
        is_report || fail "race run $i: status succeeded, the report is $(stat -c '%F %u %a %h' "$report" 2>&1)"
        [ "$(cat "$report" 2>/dev/null)" = "$good" ] || fail "race run $i: the report differs"
        won=$((won + 1))
    fi
done
touch "$stop"
wait "$attacker"
[ -z "$(ls -A "$root_only")" ] || fail "the root-only directory received: $(ls -A "$root_only")"
[ -z "$(find /tmp/his -mindepth 1)" ] || fail "the attacker's directory received: $(ls -A /tmp/his)"
[ -z "$(strays)" ] || fail "root's files outside the report's name: $(strays)"
echo "report name race [$kind]: $won of $runs runs wrote the report, the others failed cleanly"
rm -rf /tmp/usb_info.aside.* "$report" "$stop"

# --- a /tmp the attacker has filled ------------------------------------------
# Full of his data (no block left) or of his files (no inode left) once the
# disk is unplugged: the run that the library's refresh makes cannot write a
# report, and the old one, which still names the disk, must not survive for
# the library to publish.  Where an inode is left, an empty report of root's
# keeps the name.
sdb=$(readlink "$fs/block/sdb")
rm "$fs/block/sdb"
for fill in blocks inodes; do
    ln -s "$sdb" "$fs/block/sdb"
    run status || fail "status before filling /tmp with $fill exited $?"
    grep -q '^Partition /mnt/stick ' "$report" || fail "the report before filling /tmp with $fill"
    rm "$fs/block/sdb"
    if [ "$fill" = blocks ]; then
        as_user sh -c 'head -c 1048576 /dev/zero >/tmp/his/fill' 2>/dev/null || :
    else
        # shellcheck disable=SC2016 # perl's own variables
        as_user "$perl" -e 'for (my $i = 0; open(my $f, ">", "/tmp/his/f$i"); $i++) {}'
    fi
    # shellcheck disable=SC2086
    out=$($emulator "$sim" --live --library "$library" storage-event summary 2>&1) || :
    printf '%s\n' "$out" | grep -q 'summary: 0 Host, 0 MountedDevice' ||
        fail "/tmp full of $fill: the library published $out"
    if [ "$fill" = blocks ]; then
        [ "$(stat -c '%F %u %a %s' "$report")" = "regular empty file 0 644 0" ] ||
            fail "/tmp full of blocks: the report is $(stat -c '%F %u %a %s' "$report" 2>&1)"
    else
        [ ! -e "$report" ] || fail "/tmp full of inodes: the report is $(stat -c '%F %u %s' "$report")"
    fi
    { cat "$logged" && printf '%s\n' "$out"; } | grep -q 'report removed\|an empty one takes its place' ||
        fail "/tmp full of $fill: not logged"
    [ -z "$(strays)" ] || fail "/tmp full of $fill: root's files left: $(strays)"
    rm -rf /tmp/his/*
done

status_env_done usb_automount_status_report_name_test
