# shellcheck shell=sh
# The debian flavour: debhelper's cmake build with dpkg-buildflags'
# hardening=+all on the build machine.  Sourced by packaging/recipe-build.
flavour_debian() {
    [ $local_tree = 0 ] || fail "debian+local: debhelper builds the unpacked archive"
    top=$w/debian
    mkdir -p "$top"
    tar -C "$top" -xzf "$dist_dir/$archive"
    src=$top/$name-$version
    multiarch=$(gcc -print-multiarch 2>/dev/null || true)
    [ -n "$multiarch" ] || multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
    libdir=lib/$multiarch
    config=none
    if command -v dpkg-buildflags >/dev/null 2>&1; then
        bf() { (cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
        dcflags="$(bf CFLAGS) $(bf CPPFLAGS)"
        dcxxflags="$(bf CXXFLAGS) $(bf CPPFLAGS)"
        dldflags=$(bf LDFLAGS)
        # Debian 13's dpkg (1.22) adds these to hardening=+all on
        # amd64; Debian 12's does not have them yet.
        for f in -fstack-clash-protection -fcf-protection; do
            case " $dcflags " in *" $f "*) ;; *) dcflags="$dcflags $f" dcxxflags="$dcxxflags $f" ;; esac
        done
    else
        say "debian: no dpkg-buildflags here: Debian 12's hardening=+all flags written out"
        dcflags="-g -O2 -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security -fcf-protection -Wdate-time -D_FORTIFY_SOURCE=2"
        dcxxflags=$dcflags
        dldflags="-Wl,-z,relro -Wl,-z,now"
    fi
    # debhelper's cmake build system (dh_auto_configure,
    # dh_auto_build, dh_auto_install); CMake reads no CPPFLAGS, so
    # debhelper appends them to CFLAGS and CXXFLAGS.
    build=$src/obj-$multiarch
    stage=$src/debian/tmp
    run_logged "$log" env CFLAGS="$dcflags" CXXFLAGS="$dcxxflags" LDFLAGS="$dldflags" \
        cmake -S "$src" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=None \
        -DCMAKE_INSTALL_SYSCONFDIR=/etc -DCMAKE_INSTALL_LOCALSTATEDIR=/var \
        -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
        -DCMAKE_INSTALL_RUNSTATEDIR=/run -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        "-GUnix Makefiles" -DCMAKE_VERBOSE_MAKEFILE=ON -DCMAKE_INSTALL_LIBDIR="$libdir" \
        -DBUILD_TESTING=OFF || fail "debian: dh_auto_configure"
    run_logged "$log.build" make -C "$build" -j"$jobs" || fail "debian: dh_auto_build"
    cat "$log.build" >>"$log"
    run_logged "$log.install" make -C "$build" install DESTDIR="$stage" || fail "debian: dh_auto_install"
    # dh_strip's command for a shared library, into the package.
    shipped=$top/package
    mkdir -p "$shipped/usr/$libdir"
    cp "$stage/usr/$libdir/$name.so" "$shipped/usr/$libdir/"
    shipped_strip="--remove-section=.comment --remove-section=.note --strip-unneeded"
}
