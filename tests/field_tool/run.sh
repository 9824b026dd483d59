#!/bin/sh
# Runs the field tool's case files (cases/*.cases): each case runs
# usbhosts-sim as a user does (through the target's emulator in a cross
# build) and checks its exit status, its output and what it wrote.
#
# usage: run.sh SIMULATOR LIBRARY [EMULATOR...]
# Environment: SIM_TEST_FAULTY_SERVICE, a service library whose responses
# the host refuses in part (sim/faulty_service.cpp); SIM_TEST_USB_CORPUS, the
# fuzz corpus of USB listings (default: the tree's); SIM_TEST_CASES, the case
# files to run (default: every one).
#
# A case file holds cases, each from a line "== NAME" to the next; every
# other line is a directive, done in order:
#   % COMMAND      shell setup (files under $work), run as written
#   < FILE         standard input of the next run (default /dev/null)
#   @ NAME=VALUE   an environment variable of the next run
#   $ ARGS         runs the simulator with ARGS (split and expanded by the shell)
#   | COMMAND      the output so far, filtered through COMMAND, is the output
#   ? N            the run's exit status is N
#   > TEXT         standard output is exactly these lines (one per > line)
#   + RE / - RE    a line of standard output matches RE / none does (grep)
#   ~ TEXT         a line of standard output holds TEXT
#   !> !+ !- !~    the same for standard error
#   quiet          nothing on standard error
#   fails          a non-zero exit status and one line on standard error
#   warns N        N warnings on standard error
#   strict         the last run again with --strict --format json: exit
#                  status 3, and each warning of the last run as a JSON object
#   jq FILTER      standard output's JSON lines, read as one array, pass FILTER
#   sh COMMAND     COMMAND exits 0 ($out, $err, $rc are the last run's)
# In > + - ~ lines, ${work}, ${paste}, ${fixtures}, ${data} and ${sample}
# stand for those folders; nothing else is expanded.
set -u
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
lib=$2
shift 2
emulator="$*"
faulty=${SIM_TEST_FAULTY_SERVICE:-}
corpus=${SIM_TEST_USB_CORPUS:-$here/../../fuzz/corpus/usb}
fixtures=$here/sim
paste=$fixtures/paste
data=$here/../data
sample=$here/../../host/sample
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/.out
err=$work/.err
want=$work/.want
notes=$work/.notes
export work paste fixtures data sample corpus faulty lib sim emulator out err here
# Text output is laid out for 100 columns unless a case says otherwise.
unset COLUMNS
command -v jq >/dev/null 2>&1 || { echo "FAIL: jq is needed to read the JSON output back (scripts/setup installs it)"; exit 1; }

passed=0
failed=0
name=""
rc=0
input=/dev/null
runenv=""
args=""
block=""  # the exact block being collected: "out" or "err"

note() { echo "$*" >>"$notes"; }
expand() { # the folders' names in a line of text
    printf '%s\n' "$1" | sed "s|\${work}|$work|g; s|\${paste}|$paste|g; s|\${fixtures}|$fixtures|g; s|\${data}|$data|g; s|\${sample}|$sample|g"
}
run() { # run ARGS: the simulator with the library, the emulator, $runenv and $input
    rc=0
    # shellcheck disable=SC2086
    # (A run that waits on its input is cut short rather than hanging the suite.)
    eval "timeout 120 env $runenv \$emulator \"\$sim\" --library \"\$lib\" $1" >"$out" 2>"$err" <"$input" || rc=$?
    input=/dev/null
    runenv=""
}
close_block() { # compares the exact block collected with the output
    [ -n "$block" ] || return 0
    file=$out
    [ "$block" = err ] && file=$err
    if ! cmp -s "$want" "$file"; then
        note "expected standard $block:"
        sed 's/^/  = /' "$want" >>"$notes"
        note "difference (< expected, > got):"
        diff "$want" "$file" | sed 's/^/  /' >>"$notes"
    fi
    block=""
}
end_case() {
    close_block
    [ -n "$name" ] || return 0
    if [ -s "$notes" ]; then
        failed=$((failed + 1))
        echo "FAIL: $name"
        sed 's/^/  /' "$notes"
        echo "  last run: $args (exit status $rc)"
        sed 's/^/  | /' "$out" | head -40
        sed 's/^/  ! /' "$err" | head -20
    else
        passed=$((passed + 1))
    fi
    : >"$notes"
    name=""
}
collect() { # collect out|err TEXT: a line of an exact block
    [ "$block" = "$1" ] || { close_block; block=$1; : >"$want"; }
    expand "$2" >>"$want"
}
matches() { # matches out|err -e|-F PATTERN: a line of the output matches
    file=$out
    [ "$1" = err ] && file=$err
    grep -q "$2" "$(expand "$3")" "$file"
}

for cases in ${SIM_TEST_CASES:-"$here"/cases/*.cases}; do
    : >"$notes"
    : >"$out"
    : >"$err"
    while IFS= read -r line || [ -n "$line" ]; do
        directive=${line%% *}
        rest=${line#"$directive"}
        rest=${rest# }
        case $directive in
        '>') collect out "$rest"; continue ;;
        '!>') collect err "$rest"; continue ;;
        esac
        close_block
        case $directive in
        '' | '#'*) ;;
        ==) end_case; name=$rest ;;
        %) (cd "$work" && eval "$rest") </dev/null || note "setup failed: $rest" ;;
        '<') input=$(eval "printf '%s' \"$rest\"") ;;
        @) runenv="$runenv $rest" ;;
        '$') args=$rest; run "$rest" ;;
        '|')
            if (eval "$rest") <"$out" >"$out.f"; then mv "$out.f" "$out"; else note "filter failed: $rest"; fi ;;
        '?') [ "$rc" -eq "$rest" ] || note "expected exit status $rest, got $rc" ;;
        +) matches out -e "$rest" || note "expected a line matching '$rest' on standard output" ;;
        -) ! matches out -e "$rest" || note "expected no line matching '$rest' on standard output" ;;
        '~') matches out -Fe "$rest" || note "expected a line holding '$rest' on standard output" ;;
        '!+') matches err -e "$rest" || note "expected a line matching '$rest' on standard error" ;;
        '!-') ! matches err -e "$rest" || note "expected no line matching '$rest' on standard error" ;;
        '!~') matches err -Fe "$rest" || note "expected a line holding '$rest' on standard error" ;;
        quiet) [ ! -s "$err" ] || note "expected nothing on standard error" ;;
        fails)
            { [ "$rc" -ne 0 ] && [ "$(wc -l <"$err")" -eq 1 ]; } ||
                note "expected a non-zero exit status and one line on standard error" ;;
        warns)
            count=$(grep -c '^usbhosts-sim: warning: ' "$err")
            [ "$count" -eq "$rest" ] || note "expected $rest warnings on standard error, got $count" ;;
        strict)
            cp "$err" "$work/.plain"
            run "--strict --format json $args"
            [ "$rc" -eq 3 ] || note "expected exit status 3 with --strict, got $rc"
            sed -n 's/^usbhosts-sim: warning: //p' "$work/.plain" | while IFS= read -r warning; do
                # "ABOUT: TEXT", where ABOUT is an input ("--usb-devices FILE") or an action.
                about=${warning%%: line *}
                [ "$about" != "$warning" ] || about=${warning%%: *}
                text=${warning#"$about: "}
                jq -s -e --arg about "$about" --arg text "$text" \
                    'map(select(.warning?)) | any(. == {"warning": $text, "about": $about})' "$out" >/dev/null 2>&1 ||
                    echo "expected the warning as JSON: {\"warning\": \"$text\", \"about\": \"$about\"}"
            done >>"$notes" ;;
        jq) jq -s -e "$rest" "$out" >/dev/null 2>&1 || note "expected the JSON lines to pass: $rest" ;;
        sh) (eval "$rest") </dev/null || note "expected: $rest" ;;
        *) note "unknown directive: $line" ;;
        esac
    done <"$cases"
    end_case
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
