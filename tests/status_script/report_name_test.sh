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
# a directory is swapped out (or, where the kernel refuses the exchange,
# moved aside) whole, with what he put in it, or removed when empty, and
# nothing of root's goes anywhere else.  Once with the helper as installed,
# once with a helper whose exchange the kernel refuses.
cp "$helper" "$helper.real"
refusing() {
    # shellcheck disable=SC2016 # the wrapper's own arguments
    printf '#!/bin/sh\n[ "$1" != put ] || { echo "exchange: Invalid argument" >&2; exit 3; }\nexec %s "$@"\n' \
        "$helper.real" >"$helper"
}
for exchange in helper refused; do
    [ "$exchange" = helper ] || refusing
    log_from=$(($(wc -l <"$logged") + 1))
    # shellcheck disable=SC2016 # each plant takes the name as its $1
    for plant in 'mkdir "$1"' 'mkdir "$1" && touch "$1/his"' 'touch "$1"' 'mkfifo "$1"' \
        "ln -s $root_only \"\$1\"" 'ln -s /tmp/his "$1"' 'ln -s /tmp/nowhere "$1"'; do
        rm -rf "$report"
        as_user sh -c "$plant" sh "$report"
        run status || fail "[$exchange] status over '$plant' exited $?"
        is_report || fail "[$exchange] after '$plant' the report is $(stat -c '%F %u %a %h' "$report")"
        [ "$(cat "$report")" = "$good" ] || fail "[$exchange] after '$plant' the report differs"
        [ -z "$(strays)" ] || fail "[$exchange] after '$plant' root's files elsewhere: $(strays)"
        [ ! -e /tmp/nowhere ] || fail "[$exchange] '$plant': the dangling link was followed"
    done
    # The one still there: an empty directory moved aside is removed.
    aside=$(tail -n +"$log_from" "$logged" | sed -n "s|.*moved the directory at $report aside to ||p" |
        while read -r d; do [ ! -e "$d" ] || echo "$d"; done)
    if [ "$(printf '%s\n' "$aside" | wc -l)" -ne 1 ] || [ ! -f "$aside/his" ] ||
        [ "$(stat -c %u "$aside")" != 65534 ]; then
        fail "[$exchange] the attacker's full directory was not moved aside whole: '$aside'"
    fi
    rm -rf "$aside"
    [ -z "$(find /tmp -maxdepth 1 -name 'usb_info.*' ! -path "$report")" ] ||
        fail "[$exchange] left in /tmp: $(find /tmp -maxdepth 1 -name 'usb_info.*' ! -path "$report")"
done
cp "$helper.real" "$helper"

# --- racing a run ----------------------------------------------------------
# Before every run the name is free again, as after boot.  The attacker
# cycles as fast as he can through what broke an earlier script (a
# directory of his own at the name, a plain file, a link to a root-only
# directory, a link to his own), then watches /tmp with inotify and makes a
# new directory at the name whenever it is free (which beat renaming his
# directory aside, in every run).  Every run lands root's report, and
# nothing of root's goes anywhere else.
stop=/mnt/t/stop
cp "$(dirname "$0")/watcher.py" /mnt/t/watcher.py
chmod 0644 /mnt/t/watcher.py
# shellcheck disable=SC2016 # perl's own variables
cycling='my ($n, $stop, $root_only) = @ARGV;
    until (-e $stop) {
        mkdir $n;
        rmdir $n; open(my $f, ">", $n) and close $f;
        unlink $n; symlink $root_only, $n;
        unlink $n; symlink "/tmp/his", $n;
        unlink $n;
    }'
for race in cycling watching; do
    rm -f "$stop"
    if [ "$race" = cycling ]; then
        as_user "$perl" -e "$cycling" "$report" "$stop" "$root_only" &
    else
        as_user "$python" /mnt/t/watcher.py mkdir "$report" "$stop" >/mnt/t/acted &
    fi
    attacker=$!
    won=0
    for i in $(seq "$runs"); do
        if [ -f "$report" ] && [ "$(stat -c %u "$report")" = 0 ]; then rm -f "$report"; fi
        if run status; then
            is_report || fail "$race race run $i: status succeeded, the report is $(stat -c '%F %u %a %h' "$report" 2>&1)"
            [ "$(cat "$report" 2>/dev/null)" = "$good" ] || fail "$race race run $i: the report differs"
            won=$((won + 1))
        fi
    done
    touch "$stop"
    wait "$attacker"
    [ -z "$(ls -A "$root_only")" ] || fail "$race race: the root-only directory received: $(ls -A "$root_only")"
    [ -z "$(find /tmp/his -mindepth 1)" ] || fail "$race race: the attacker's directory received: $(ls -A /tmp/his)"
    [ -z "$(strays)" ] || fail "$race race: root's files outside the report's name: $(strays)"
    [ "$won" -eq "$runs" ] || fail "$race race: $won of $runs runs wrote the report"
    extra=$([ "$race" = cycling ] || echo ", the attacker's directory at the name $(cat /mnt/t/acted) times")
    echo "report name race [$kind, $race]: $won of $runs runs wrote the report$extra"
    rm -rf /tmp/usb_info.* "$stop"
done

# --- a link to the fresh report ------------------------------------------------
# The watcher links a name of his to every report the moment it lands, as
# the kernel lets him where fs.protected_hardlinks is 0, its default (here
# CAP_FOWNER stands for that setting, which is the machine's, not the
# namespace's).  The library, running the script on each refresh, reads
# root's report all the same: one MountedDevice every time.
rm -f "$stop"
as_user_linking "$python" /mnt/t/watcher.py link "$report" /tmp/his/link "$stop" >/mnt/t/acted &
attacker=$!
published=0
for i in $(seq "$runs"); do
    out=$(sim_run --live --library "$library" storage-event summary 2>&1) || :
    case $out in
    *'summary: 0 Host, 1 MountedDevice'*) published=$((published + 1)) ;;
    esac
done
touch "$stop"
wait "$attacker"
[ "$published" -eq "$runs" ] || fail "linked report: the library published it in $published of $runs refreshes"
echo "linked report [$kind]: published in $published of $runs refreshes, $(cat /mnt/t/acted) links made"
rm -f /tmp/his/link* "$stop"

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
    out=$(sim_run --live --library "$library" storage-event summary 2>&1) || :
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
