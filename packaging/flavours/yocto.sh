# shellcheck shell=sh
# The yocto-mips and yocto-host flavours: a Yocto build's flags and
# cmake.bbclass's options on the unpacked archive.  Sourced by
# packaging/recipe-build.
flavour_yocto() {
    [ $local_tree = 0 ] || fail "$wanted: a local tree is built with devtool modify or externalsrc"
    # The flags a Yocto build passes (security_flags.inc, the time64
    # flags of a glibc target, the machine's tune; relro and now from
    # SECURITY_LDFLAGS) and cmake.bbclass's options, on the unpacked
    # archive.  BitBake itself reads the recipe in scripts/test-yocto.
    top=$w/yocto
    mkdir -p "$top"
    tar -C "$top" -xzf "$dist_dir/$archive"
    src=$top/$name-$version
    build=$top/build
    if [ "$flavour" = yocto-mips ]; then
        # As bitbake -e gives them for qemumips (scripts/test-yocto
        # holds the file to it), in this tree's folders; less two
        # that Debian 12's cross compiler cannot take: the recipe
        # sysroot (its own target root stands in) and GCC 13's
        # -fcanon-prefix-map (the maps themselves stay).
        yflag() {
            sed -n "s/^$1=//p" "$emu/yocto/qemumips.flags" |
                sed -e "s|@S@|$src|g" -e "s|@B@|$build|g" -e "s|@WORKDIR@|$top|g" \
                    -e "s|@PN@|$name|g" -e "s|@PV@|$version|g" \
                    -e "s| --sysroot=$top/recipe-sysroot||; s| -fcanon-prefix-map||"
        }
        yc_c=$(yflag OECMAKE_C_FLAGS) yc_cxx=$(yflag OECMAKE_CXX_FLAGS)
        yc_clink=$(yflag OECMAKE_C_LINK_FLAGS) yc_cxxlink=$(yflag OECMAKE_CXX_LINK_FLAGS)
        yc_ld=$(yflag LDFLAGS)
        [ -n "$yc_c" ] && [ -n "$yc_ld" ] || fail "$wanted: no flags in $emu/yocto/qemumips.flags"
        ycross=$mips yproc=mips yroot=$mips_root
        prefix=$mips emulator="$qemu -L $mips_root" consumer_toolchain=$root/cmake/mips-linux-gnu.cmake
    else
        ycflags="-O2 -pipe -g -feliminate-unused-debug-types -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Wformat-security -Werror=format-security"
        ccarch="-m64 -march=core2 -mtune=core2 -msse3 -mfpmath=sse -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
        yld="-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed -Wl,-z,relro,-z,now"
        yc_c="$ccarch $ycflags" yc_cxx="$ccarch $ycflags"
        yc_clink="$ccarch $yld" yc_cxxlink="$ccarch $yld" yc_ld="$ccarch $yld"
        ycross="" yproc=x86_64 yroot=""
    fi
    cat >"$top/toolchain.cmake" <<EOT
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $yproc)
set(CMAKE_C_COMPILER ${ycross}gcc)
set(CMAKE_CXX_COMPILER ${ycross}g++)
set(CMAKE_C_FLAGS "$yc_c" CACHE STRING "CFLAGS")
set(CMAKE_CXX_FLAGS "$yc_cxx" CACHE STRING "CXXFLAGS")
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "Additional CFLAGS for release")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "Additional CXXFLAGS for release")
set(CMAKE_C_LINK_FLAGS "$yc_clink" CACHE STRING "LDFLAGS")
set(CMAKE_CXX_LINK_FLAGS "$yc_cxxlink" CACHE STRING "LDFLAGS")
set(CMAKE_FIND_ROOT_PATH $top/recipe-sysroot $yroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOT
    ygen="Unix Makefiles"
    ! command -v ninja >/dev/null 2>&1 || ygen=Ninja
    ystatus=OFF
    [ $status = 0 ] || ystatus=ON
    stage=$top/image
    # No CMAKE_BUILD_TYPE: the project's default applies, and the
    # debug info goes to the -dbg package.
    run_logged "$log" env LDFLAGS="$yc_ld" cmake -G "$ygen" -S "$src" -B "$build" \
        -DCMAKE_INSTALL_PREFIX:PATH=/usr -DCMAKE_INSTALL_BINDIR:PATH=bin \
        -DCMAKE_INSTALL_SBINDIR:PATH=sbin -DCMAKE_INSTALL_LIBEXECDIR:PATH=libexec \
        -DCMAKE_INSTALL_SYSCONFDIR:PATH=/etc -DCMAKE_INSTALL_LOCALSTATEDIR:PATH=/var \
        -DCMAKE_INSTALL_LIBDIR:PATH=lib -DCMAKE_INSTALL_INCLUDEDIR:PATH=include \
        -DCMAKE_INSTALL_DATAROOTDIR:PATH=share -DCMAKE_INSTALL_SO_NO_EXE=0 \
        -DCMAKE_TOOLCHAIN_FILE="$top/toolchain.cmake" -DCMAKE_NO_SYSTEM_FROM_IMPORTED=1 \
        -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
        -DUSBHOSTS_INSTALL_STATUS_SCRIPT=$ystatus -DBUILD_TESTING=OFF -Wno-dev ||
        fail "$wanted: do_configure"
    run_logged "$log.build" cmake --build "$build" -j"$jobs" || fail "$wanted: do_compile"
    cat "$log.build" >>"$log"
    run_logged "$log.install" env DESTDIR="$stage" cmake --build "$build" --target install ||
        fail "$wanted: do_install"
    # The recipe's FILES:${PN}: the library and the status script.
    shipped=$top/package
    mkdir -p "$shipped/usr/lib"
    cp "$stage/usr/lib/$name.so" "$shipped/usr/lib/"
    if [ $status = 1 ]; then
        mkdir -p "$shipped/opt/querna/etc"
        cp -p "$stage/opt/querna/etc/usb_automount_status.sh" \
            "$stage/opt/querna/etc/usb_automount_status_helper" "$shipped/opt/querna/etc/"
    fi
    shipped_strip="--remove-section=.comment --remove-section=.note --strip-unneeded"
    config=relwithdebinfo
}
