# shellcheck shell=sh
# The openwrt flavour: the recipe run by the stand-in of OpenWrt's machinery
# (packaging/emulate/openwrt), with OpenWrt's defaults for a 24Kc target;
# +musl against musl (scripts/musl-build) in place of Debian's glibc.
# Sourced by packaging/recipe-build.
flavour_openwrt() {
    top=$w/openwrt
    mkdir -p "$top/dl"
    cp -R "$emu/openwrt/." "$top/"
    place "$here/openwrt" "$top/package/$name"
    cp "$dist_dir/$archive" "$top/dl/"
    fix_hash "$(sed -n 's/^PKG_HASH:=//p' "$top/package/$name/Makefile")" \
        "$top/package/$name/Makefile" "s/^PKG_HASH:=.*/PKG_HASH:=$hash/"
    # OpenWrt's defaults for a 24Kc target.
    {
        echo CONFIG_PKG_CHECK_FORMAT_SECURITY=y
        echo CONFIG_PKG_ASLR_PIE_REGULAR=y
        echo CONFIG_PKG_CC_STACKPROTECTOR_REGULAR=y
        echo CONFIG_PKG_FORTIFY_SOURCE_1=y
        echo CONFIG_PKG_RELRO_FULL=y
        echo CONFIG_USE_MIPS16=y
        [ $status = 0 ] || echo CONFIG_LIBUSBHOSTS_STATUS_SCRIPT=y
    } >"$top/.config"
    # The toolchain: Debian's, with glibc, or the same compiler
    # with musl's headers, start files and libc (its wrapper and
    # the binutils under one prefix, as OpenWrt's toolchain has).
    ocross=$mips oroot=$mips_root consumer_toolchain=$root/cmake/mips-linux-gnu.cmake
    if [ $musl = 1 ]; then
        oroot=$(JOBS=$jobs "$root/scripts/musl-build") || fail "$wanted: scripts/musl-build"
        ocross=$oroot/bin/mips-linux-musl-
        consumer_toolchain=$root/cmake/mips-linux-musl.cmake
        check_libc=$oroot/usr/lib/libc.so
        export USBHOSTS_MUSL_ROOT="$oroot"
    fi
    set -- make -C "$top/package/$name" TOPDIR="$top" EMU_CROSS="$ocross" \
        EMU_TOOLCHAIN_DIR="$oroot" EMU_JOBS="$jobs"
    if [ $local_tree = 0 ]; then
        tampered "$top/dl/$archive"
        refused "$w/refused.log" "$@" download
        cp "$dist_dir/$archive" "$top/dl/"
    fi
    set -- "$@" compile
    if [ $local_tree = 1 ]; then
        # OpenWrt builds inside the tree USE_SOURCE_DIR names
        # (openwrt-build/, ipkg-install/): a copy of this checkout's
        # tracked files, so that the suite leaves the checkout alone.
        mkdir -p "$w/checkout"
        tar -C "$w/checkout" --strip-components=1 -xzf "$dist_dir/$archive"
        set -- "$@" USE_SOURCE_DIR="$w/checkout"
    fi
    [ $local_tree = 0 ] || (cd "$w/checkout" && find . -mindepth 1 -maxdepth 1 | LC_ALL=C sort) >"$w/checkout-before"
    run_logged "$log" "$@" || fail "$wanted: make package/$name/compile"
    if [ $local_tree = 1 ]; then
        # What the build left in the checkout: only folders its
        # .gitignore names, so that git status stays clean.
        (cd "$w/checkout" && find . -mindepth 1 -maxdepth 1 | LC_ALL=C sort) >"$w/checkout-after"
        for e in $(LC_ALL=C comm -13 "$w/checkout-before" "$w/checkout-after"); do
            grep -qxF "/${e#./}/" "$root/.gitignore" ||
                fail "$wanted: the build left ${e#./} in the checkout, which .gitignore does not name"
        done
        say "$wanted: the checkout holds only what .gitignore names: $(LC_ALL=C comm -13 "$w/checkout-before" "$w/checkout-after" | sed 's|^\./||' | tr '\n' ' ')"
    fi
    build=$top/build_dir/target/$name-$version/openwrt-build
    stage=$top/staging_dir/target
    shipped=$top/build_dir/target/ipkg/$name
    prefix=$ocross emulator="$qemu -L $oroot"
}
