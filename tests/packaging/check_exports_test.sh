#!/bin/sh
# The interface check's C library names, on small libraries made for the
# purpose: the large-file names pass with any C library (unversioned, as
# uClibc-ng binds them, or bound to glibc), glibc's 64-bit time names only
# bound to a GLIBC_ version, musl's only unversioned, and a name of another
# library's version or of no list fails; with the C library itself named,
# its definitions decide.  The glibc bindings come from a stand-in libc.so.6
# with glibc's version nodes, so the cases run on any target.
#
# usage: check_exports_test.sh CC READELF CHECK_EXPORTS
set -eu
cc=$1
readelf=$2
check=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

printf '{ global: probe_entry; local: *; };\n' >"$tmp/probe.map"
# A stand-in C library: the names under the version node given.
stub() { # NODE NAME...
    node=$1
    shift
    : >"$tmp/stub.c"
    for n in "$@"; do printf 'int %s(void) { return 0; }\n' "$n" >>"$tmp/stub.c"; done
    printf '%s { global: %s local: *; };\n' "$node" "$(printf '%s; ' "$@")" >"$tmp/stub.map"
    "$cc" -shared -fPIC -nostdlib -Wl,-soname,libc.so.6 -Wl,--version-script="$tmp/stub.map" \
        -o "$tmp/libc.so.6" "$tmp/stub.c"
}
# A library exporting probe_entry and calling NAME, bound to the stand-in C
# library when NODE is given, left unversioned otherwise.
probe() { # NAME [NODE]
    printf 'extern int %s(void);\nint probe_entry(void) { return %s(); }\n' "$1" "$1" >"$tmp/probe.c"
    set -- "$1" "${2-}"
    if [ -n "$2" ]; then
        stub "$2" "$1"
        "$cc" -shared -fPIC -nostdlib -Wl,--version-script="$tmp/probe.map" -o "$tmp/probe.so" \
            "$tmp/probe.c" "$tmp/libc.so.6"
    else
        "$cc" -shared -fPIC -nostdlib -Wl,--version-script="$tmp/probe.map" -o "$tmp/probe.so" "$tmp/probe.c"
    fi
}

failed=0
# expect ok|fail NAME NODE [TEXT]: the verdict, and for a failure the
# reason it gives.
expect() {
    want=$1 name=$2 node=$3 text=${4-}
    probe "$name" "$node"
    if EXPORTS_MAP="$tmp/probe.map" READELF="$readelf" sh "$check" "$tmp/probe.so" >"$tmp/out" 2>&1; then
        got=ok
    else
        got=fail
    fi
    if [ "$got" != "$want" ] || { [ -n "$text" ] && ! grep -q -F -- "$text" "$tmp/out"; }; then
        echo "FAILED: $name${node:+@$node}: expected $want${text:+ ($text)}, got $got:"
        sed 's/^/  /' "$tmp/out"
        failed=1
    else
        echo "ok: $name${node:+@$node}: $got${text:+ ($text)}"
    fi
}

expect ok open64 ""
expect ok pread64 GLIBC_2.2
expect ok fstat64 GLIBC_2.33
expect ok __gettimeofday64 GLIBC_2.34
expect ok __localtime64 GLIBC_2.34
expect fail __gettimeofday64 "" "must be bound to glibc"
expect fail __fstat64_time64 OTHER_1.0 "must be bound to glibc"
expect fail open64 OTHER_1.0 "bound to OTHER_1.0, not to the C library"
# musl's 64-bit time names: unversioned, as musl defines them; __localtime64
# is glibc's too, and passes either way.
expect ok __gettimeofday_time64 ""
expect ok __fstatat_time64 ""
expect ok __localtime64 ""
expect fail __fstat_time64 GLIBC_2.34 "must be unversioned"

expect ok open ""
expect fail system "" "neither a host call nor a C library function"

# With the C library named (CHECK_EXPORTS_LIBC), what that library defines
# decides, not the list: a name it defines passes though the list lacks it,
# one it lacks fails though the list has it, and NEEDED must be its soname.
clib() { # FILE SONAME NAME...
    file=$1 soname=$2
    shift 2
    : >"$tmp/clib.c"
    for n in "$@"; do printf 'int %s(void) { return 0; }\n' "$n" >>"$tmp/clib.c"; done
    "$cc" -shared -fPIC -nostdlib -Wl,-soname,"$soname" -o "$file" "$tmp/clib.c"
}
# libc_expect ok|fail NAME LINKED_SONAME CHECKED_SONAME DEFINED [TEXT]: the
# probe calls NAME and is linked against a library of the first soname; the
# check reads one of the second that defines DEFINED.
libc_expect() {
    want=$1 name=$2 linked=$3 checked=$4 defined=$5 text=${6-}
    printf 'extern int %s(void);\nint probe_entry(void) { return %s(); }\n' "$name" "$name" >"$tmp/probe.c"
    clib "$tmp/linked.so" "$linked" "$name"
    clib "$tmp/checked.so" "$checked" "$defined"
    "$cc" -shared -fPIC -nostdlib -Wl,--version-script="$tmp/probe.map" -o "$tmp/probe.so" \
        "$tmp/probe.c" "$tmp/linked.so"
    if CHECK_EXPORTS_LIBC="$tmp/checked.so" EXPORTS_MAP="$tmp/probe.map" READELF="$readelf" \
        sh "$check" "$tmp/probe.so" >"$tmp/out" 2>&1; then
        got=ok
    else
        got=fail
    fi
    if [ "$got" != "$want" ] || { [ -n "$text" ] && ! grep -q -F -- "$text" "$tmp/out"; }; then
        echo "FAILED: $name against a C library defining $defined: expected $want${text:+ ($text)}, got $got:"
        sed 's/^/  /' "$tmp/out"
        failed=1
    else
        echo "ok: $name against a C library defining $defined: $got${text:+ ($text)}"
    fi
}
libc_expect ok system libc.so.0 libc.so.0 system
libc_expect fail open libc.so.0 libc.so.0 other "neither a host call nor defined by checked.so"
libc_expect fail open libc.so.0 libc.so.1 open "may depend on checked.so (libc.so.1) only"
# A C library without a SONAME, as musl's libc.so is: a library linked with
# -lc names the file the linker found, and that is what NEEDED must be.
mkdir "$tmp/nosoname"
printf 'int open(void) { return 0; }\n' >"$tmp/clib.c"
"$cc" -shared -fPIC -nostdlib -o "$tmp/nosoname/libc.so" "$tmp/clib.c"
printf 'extern int open(void);\nint probe_entry(void) { return open(); }\n' >"$tmp/probe.c"
"$cc" -shared -fPIC -nostdlib -Wl,--version-script="$tmp/probe.map" -o "$tmp/probe.so" "$tmp/probe.c" \
    -L"$tmp/nosoname" -lc
if CHECK_EXPORTS_LIBC="$tmp/nosoname/libc.so" EXPORTS_MAP="$tmp/probe.map" READELF="$readelf" \
    sh "$check" "$tmp/probe.so" >"$tmp/out" 2>&1; then
    echo "ok: open against a C library without a SONAME, NEEDED libc.so: ok"
else
    echo "FAILED: open against a C library without a SONAME, NEEDED libc.so: expected ok, got fail:"
    sed 's/^/  /' "$tmp/out"
    failed=1
fi
exit $failed
