# shellcheck shell=sh
# shellcheck disable=SC2154,SC2034 # root, here, jobs, cross, build and rc: the caller's
# The steps the C library stages share (scripts/test-uclibc, scripts/test-musl):
# sourced by them after they set root, here, jobs, cross and build, and their own
# say and fail (whose prefix names the C library).

# install_missing: the Debian packages the caller's missing_packages names,
# installed when run as root; otherwise named, and the stage stops.
install_missing() {
    pkgs=$(missing_packages)
    [ -n "$pkgs" ] || return 0
    [ "$(id -u)" -eq 0 ] || fail "missing packages:$pkgs (as root: apt-get install$pkgs)"
    say "installing $pkgs"
    if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -60 2>/dev/null | head -n 1)" ]; then
        "$here/apt-get" update
    fi
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive "$here/apt-get" install -y \
        --no-install-recommends $pkgs
    pkgs=$(missing_packages)
    [ -z "$pkgs" ] || fail "still missing after installing: $pkgs"
}

# cache_outside_namespaces: the tests' private mount namespaces cover /tmp
# and /opt with empty file systems, and with them a tool cache below either:
# the loader would vanish.
cache_outside_namespaces() {
    cache=$(readlink -f "$("$here/cache-dir")")
    case $cache/ in
        /tmp/* | /opt/*) fail "the tool cache $cache is below /tmp or /opt, which the tests'" \
            "mount namespaces cover: set USBHOSTS_CACHE_DIR elsewhere" ;;
    esac
}

# configure_and_build DIR CMAKE_ARGS...: an optimised build without
# sanitizers or benchmarks, its logs beside DIR.
configure_and_build() {
    dir=$1; shift
    generator=""
    command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$dir" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DUSBHOSTS_SANITIZE=OFF -DUSBHOSTS_BENCH=OFF "$@" \
        >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; fail "configuring $dir"; }
    cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 ||
        { tail -n 40 "$dir.build.log" >&2; fail "building $dir"; }
}

# needed OBJECT: its NEEDED entries, each followed by a space.
needed() {
    "${cross}readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' '
}

# report_stripped SO...: each library's stripped size and what it needs.
report_stripped() {
    for so in "$@"; do
        "${cross}strip" --strip-all -o "$build/stripped.so" "$so"
        say "stripped $(wc -c <"$build/stripped.so" | tr -d ' ') bytes, needs $(needed "$so")($so)"
    done
    rm -f "$build/stripped.so"
}

# check_programs DIR LOADER LIBC: every program built in DIR has the C
# library's loader as its interpreter and needs its libc alone.  The C++
# runtime is linked in statically; Debian's libstdc++ or libgcc_s, or a
# loader of glibc's, would mean a program that runs here and not on the
# gateway.  Sets rc=1 on a fault.
check_programs() {
    dir=$1 loader=$2 libc=$3
    programs=0
    for exe in $(find "$dir" -name CMakeFiles -prune -o -type f -perm -u+x -print | sort); do
        "${cross}readelf" -h "$exe" 2>/dev/null | grep -q 'Type:.*EXEC\|Type:.*DYN' || continue
        interp=$("${cross}readelf" -l "$exe" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
        [ -n "$interp" ] || continue
        programs=$((programs + 1))
        uses=$(needed "$exe")
        if [ "$interp" != "$loader" ] || [ "$uses" != "$libc " ]; then
            say "FAILED: ${exe#"$dir"/}: interpreter $interp, needs $uses($loader and $libc alone)"
            rc=1
        fi
    done
    [ "$programs" -gt 0 ] || fail "no test programs in $dir"
    say "$programs test programs: interpreter $loader, NEEDED $libc alone"
}

# run_suite DIR LIB NAME: the whole suite built in DIR, against LIB, on the
# C library NAME.  As on the gateway build, nothing may skip, or the run
# proves less than it says; a machine without a private mount namespace for
# this user is the one excuse (USBHOSTS_ALLOW_SKIPS=1 accepts skips, as
# scripts/test-mips, the glibc gateway stage, runs its suite with this too).
# Returns 1 on a fault.
run_suite() {
    dir=$1 lib=$2 name=$3
    log=$dir/ctest.log
    suite_rc=0
    (cd "$dir" && USBHOSTS_LIBRARY="$lib" ctest --output-on-failure --no-tests=error -j "$jobs" \
        -O "$log") || suite_rc=1
    skipped=$(grep -c '(Skipped)' "$log" || true)
    if [ "$skipped" -ne 0 ]; then
        if unshare -m true 2>/dev/null && [ "${USBHOSTS_ALLOW_SKIPS:-0}" != 1 ]; then
            grep '(Skipped)' "$log" | while read -r line; do say "$line"; done
            say "FAILED: $skipped tests skipped on $name"
            suite_rc=1
        else
            say "warning: $skipped tests skipped (no private mount namespace here)"
        fi
    fi
    say "suite on $name: $(sed -n 's/.*tests passed, *\([0-9]*\) tests failed out of \([0-9]*\).*/\2 tests, \1 failed/p' "$log")"
    return $suite_rc
}

# replay GLIBC_DIR DIR LIB TREE: what the glibc build in GLIBC_DIR and the
# build in DIR (LIB, run with TREE as its root) publish for every sample,
# test listing, report and fuzz corpus file, compared (root: a mount
# namespace).  Sets rc=1 on a fault.
replay() {
    if [ "$(id -u)" -eq 0 ]; then
        "$root/tests/c_hosts/replay/run" \
            "$1/tests/c_hosts/replay/usbhosts_replay_host" "$1/src/libusbhosts.so" /usr/mips-linux-gnu \
            "$2/tests/c_hosts/replay/usbhosts_replay_host" "$3" "$4" || rc=1
    else
        say "replay skipped: it needs root for a private mount namespace"
    fi
}
