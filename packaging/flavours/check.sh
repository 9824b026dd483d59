# shellcheck shell=sh
# What every flavour's build is checked for: the interface check ran and no
# test was configured; the staging tree and the package hold exactly the
# library's files; the shipped .so passes scripts/check-exports and imports
# no fortified or stack protector name; a CMake and a pkg-config consumer
# against the staging tree, the consumer loading the shipped .so; its
# footprint.  Sourced by packaging/recipe-build.
check_flavour() {
    grep -q 'check-exports: OK' "$log" || fail "$wanted: the build did not check the library's interface"
    if grep -qi 'googletest\|gtest' "$log"; then fail "$wanted: a build with BUILD_TESTING=OFF looked for GoogleTest"; fi
    if [ -e "$build/CTestTestfile.cmake" ] || [ -e "$build/tests" ] || [ -e "$build/host" ] ||
        [ -e "$build/tool" ]; then
        fail "$wanted: a build with BUILD_TESTING=OFF configured tests, the stand-in host or the field tool"
    fi
    cflags=$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$build/CMakeCache.txt")
    ldflags=$(sed -n 's/^CMAKE_SHARED_LINKER_FLAGS:[A-Z]*=//p' "$build/CMakeCache.txt")
    say "$wanted: CXXFLAGS \"$cflags\", shared LDFLAGS \"$ldflags\""

    # The staging tree (what other packages build against), exactly.
    {
        echo usr/include/usbhosts/host_framework.h
        echo usr/include/usbhosts/usbhosts.h
        echo "usr/$libdir/cmake/usbhosts/usbhostsConfig.cmake"
        echo "usr/$libdir/cmake/usbhosts/usbhostsConfigVersion.cmake"
        echo "usr/$libdir/cmake/usbhosts/usbhostsTargets-$config.cmake"
        echo "usr/$libdir/cmake/usbhosts/usbhostsTargets.cmake"
        echo "usr/$libdir/$name.so"
        echo "usr/$libdir/pkgconfig/usbhosts.pc"
        [ $status = 0 ] || printf '%s\n' opt/querna/etc/usb_automount_status.sh \
            opt/querna/etc/usb_automount_status_helper
    } | LC_ALL=C sort >"$w/want-staging"
    (cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$w/have-staging"
    if ! cmp -s "$w/want-staging" "$w/have-staging"; then
        diff "$w/want-staging" "$w/have-staging" | sed 's/^/[recipe]   /'
        fail "$wanted: the staging tree is not the library, its headers, usbhosts.pc and the CMake package"
    fi
    # The package that goes on the gateway, exactly.
    { echo "usr/$libdir/$name.so"; [ $status = 0 ] || printf '%s\n' opt/querna/etc/usb_automount_status.sh \
        opt/querna/etc/usb_automount_status_helper; } |
        LC_ALL=C sort >"$w/want-shipped"
    (cd "$shipped" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$w/have-shipped"
    if ! cmp -s "$w/want-shipped" "$w/have-shipped"; then
        diff "$w/want-shipped" "$w/have-shipped" | sed 's/^/[recipe]   /'
        fail "$wanted: the package does not hold exactly the library${status:+ (and the status script)}"
    fi
    so=$shipped/usr/$libdir/$name.so
    if [ -n "$shipped_strip" ]; then
        "${prefix}strip" $shipped_strip "$so"
    fi
    bytes=$(wc -c <"$so" | tr -d ' ')
    # Against musl the names are read from its own libc.so, as the
    # gateway's loader will resolve them.
    # (Into a file first: a pipe's status is its last command's, and a
    # failed check must fail the flavour.)
    env ${check_libc:+CHECK_EXPORTS_LIBC="$check_libc"} "$root/scripts/check-exports" "$so" "$prefix" \
        >"$w/check-exports.log" 2>&1 || { sed 's/^/[recipe]   /' "$w/check-exports.log"; fail "$wanted: the shipped $name.so's interface"; }
    sed "s/^/[recipe] $wanted: /" "$w/check-exports.log"
    if LC_ALL=C "${prefix}readelf" --dyn-syms -W "$so" | grep -E ' UND .*(__[a-z0-9_]+_chk|__stack_chk_)'; then
        fail "$wanted: the shipped library imports fortified or stack protector names"
    fi
    relro=$(LC_ALL=C "${prefix}readelf" -lW "$so" | grep -c GNU_RELRO || true)
    now=$(LC_ALL=C "${prefix}readelf" -dW "$so" | grep -c 'BIND_NOW\|FLAGS.*NOW' || true)
    grep -q -a -F "libusbhosts version $version" "$so" || fail "$wanted: no version string $version in the library"

    # A CMake consumer against the staging tree, and the consumer loading
    # the shipped .so.
    consumer=$w/consumer
    set --
    [ -z "$consumer_toolchain" ] || set -- -DCMAKE_TOOLCHAIN_FILE="$consumer_toolchain"
    run_logged "$w/consumer.log" env CFLAGS="$(sed -n 's/^CMAKE_C_FLAGS:[A-Z]*=//p' "$build/CMakeCache.txt")" \
        LDFLAGS="$ldflags" cmake -S "$root/examples" -B "$consumer" -G "Unix Makefiles" "$@" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$stage" -DCMAKE_PREFIX_PATH="$stage/usr" ||
        fail "$wanted: find_package(usbhosts) in the staging tree"
    run_logged "$w/consumer-build.log" make -C "$consumer" || fail "$wanted: building the example against the package"
    found=$(sed -n 's/^usbhosts_DIR:PATH=//p' "$consumer/CMakeCache.txt")
    case $found in
        "$stage"/*) ;;
        *) fail "$wanted: find_package(usbhosts) found $found, not the staging tree" ;;
    esac
    (cd "$consumer" && ctest --output-on-failure) >>"$w/consumer.log" 2>&1 ||
        { cat "$w/consumer.log" >&2; fail "$wanted: running the example against the staged library"; }
    # shellcheck disable=SC2086
    $emulator "$consumer/usbhosts_example_host" "$so" >"$w/load.log" 2>&1 ||
        { cat "$w/load.log" >&2; fail "$wanted: the example host cannot load the shipped $name.so"; }
    grep -q 'INIT: 0' "$w/load.log" && grep -q 'NOTIFY 142: ' "$w/load.log" ||
        { cat "$w/load.log" >&2; fail "$wanted: the shipped $name.so did not serve INIT and NOTIFY 142"; }

    pc() { PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR="$stage/usr/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="" pkg-config "$@" usbhosts; }
    if command -v pkg-config >/dev/null 2>&1; then
        [ "$(pc --modversion)" = "$version" ] || fail "$wanted: usbhosts.pc gives version $(pc --modversion)"
        for unit in host host_calls; do
            # shellcheck disable=SC2046
            "${prefix}gcc" $(pc --cflags) -c "$root/examples/$unit.c" -o "$w/$unit.o" ||
                fail "$wanted: compiling with pkg-config --cflags usbhosts: $(pc --cflags)"
        done
        # shellcheck disable=SC2046
        "${prefix}gcc" -rdynamic -o "$w/host" "$w/host.o" "$w/host_calls.o" $(pc --libs) -ldl ||
            fail "$wanted: linking with pkg-config --libs usbhosts: $(pc --libs)"
    else
        say "$wanted: warning: no pkg-config here; usbhosts.pc not read"
    fi

    # The footprint of what ships, with the library's stack report.
    max=none
    [ "$flavour" != openwrt ] || max=${RECIPE_OPENWRT_MAX_SO:-none}
    objdir=$(find "$build" -type d -name usbhosts.dir | head -n 1)
    if ! FOOTPRINT_MAX_SO=$max "$root/scripts/footprint" "$so" "$objdir" "$prefix" >"$w/footprint.log" 2>&1; then
        sed 's/^/[recipe]   /' "$w/footprint.log"
        fail "$wanted: the footprint of the shipped $name.so"
    fi
    sed -n 's/^| stripped .so *| \([^|]*[^ |]\) *| *\([^|]*[^ |]\) *|$/\1, goal \2/p' "$w/footprint.log" |
        sed "s/^/[recipe] $wanted: footprint, stripped .so: /"
    if [ -n "$paged_bytes" ]; then
        [ "$relro" -gt 0 ] || fail "$wanted: the wrapper's relro did not reach the library's link"
        [ "$bytes" -le $((paged_bytes + 1024)) ] ||
            fail "$wanted: $bytes bytes, more than 1 KiB over the USBHOSTS_MAX_PAGE_SIZE=4096 build's $paged_bytes"
        say "$wanted: $bytes bytes; with USBHOSTS_MAX_PAGE_SIZE=4096 $paged_bytes"
        paged_bytes=""
    fi
    say "$wanted: shipped usr/$libdir/$name.so: $bytes bytes as the distribution strips it; relro $([ "$relro" -gt 0 ] && echo on || echo off), bind now $([ "$now" -gt 0 ] && echo on || echo off); loads and serves INIT and NOTIFY 142; PASSED"
    printf '%s\t%s\t%s\t%s\n' "$wanted" "$bytes" "$cflags" "$ldflags" >>"$work/summary.tsv"
}
