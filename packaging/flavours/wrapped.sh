# shellcheck shell=sh
# The wrapped flavour: Buildroot's default hardening added by a compiler
# wrapper, as its toolchain wrapper adds it, and cmake-package's steps on the
# unpacked archive.  Sourced by packaging/recipe-build.

# write_hardening_wrapper COMPILER: a driver that adds Buildroot's default
# hardening as its toolchain wrapper does: the stack protector always;
# -fPIE (unless position independence is asked already) and -pie (unless
# -shared) when nothing turns PIE off; full relro (-z now, -z relro) when
# there is an input.
write_hardening_wrapper() {
    cat <<WRAPPER
#!/bin/sh
pie=1 pic=0 shared=0 input=0
for a in "\$@"; do
    case \$a in
        -r|-Wl,-r|-static|-D__KERNEL__|-D__UBOOT__|-fno-pie|-fno-PIE|-no-pie) pie=0 ;;
    esac
    case \$a in
        -shared) shared=1 ;;
        -fpie|-fPIE|-fpic|-fPIC) pic=1 ;;
        -*) ;;
        *) input=1 ;;
    esac
done
set -- -fstack-protector-strong "\$@"
if [ \$pie = 1 ]; then
    [ \$shared = 1 ] || set -- -pie "\$@"
    [ \$pic = 1 ] || set -- -fPIE "\$@"
fi
[ \$input = 0 ] || set -- -Wl,-z,now -Wl,-z,relro "\$@"
exec "$1" "\$@"
WRAPPER
}

flavour_wrapped() {
    [ $local_tree = 0 ] || fail "wrapped+local: the unpacked archive is built"
    # Buildroot's hardening never shows in the flags a package gets:
    # its toolchain wrapper adds it to every call of the compiler.
    # The same wrapper's rules, around Debian's MIPS compiler, with
    # Buildroot's defaults (BR2_SSP_STRONG, BR2_PIC_PIE,
    # BR2_RELRO_FULL; BR2_FORTIFY_SOURCE_1 and the large-file flags
    # in TARGET_CFLAGS), and the library built by cmake-package's
    # steps from the unpacked archive.  The real Buildroot runs in
    # scripts/test-buildroot.
    top=$w/wrapped
    mkdir -p "$top/bin"
    for tool in gcc g++; do
        write_hardening_wrapper "$(command -v "$mips$tool")" >"$top/bin/$mips$tool"
        chmod 755 "$top/bin/$mips$tool"
    done
    tar -C "$top" -xzf "$dist_dir/$archive"
    src=$top/$name-$version
    build=$src/buildroot-build
    stage=$top/staging
    shipped=$top/target
    bcflags="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -O2 -g0 -D_FORTIFY_SOURCE=1"
    wrapped_configure() {
        cmake -S "$src" -B "$1" -G "Unix Makefiles" -DCMAKE_SYSTEM_NAME=Linux \
            -DCMAKE_SYSTEM_PROCESSOR=mips -DCMAKE_C_COMPILER="$top/bin/${mips}gcc" \
            -DCMAKE_CXX_COMPILER="$top/bin/${mips}g++" -DCMAKE_C_FLAGS="$bcflags" \
            -DCMAKE_CXX_FLAGS="$bcflags" -DCMAKE_C_FLAGS_RELEASE=" -DNDEBUG" \
            -DCMAKE_CXX_FLAGS_RELEASE=" -DNDEBUG" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_COLOR_MAKEFILE=OFF -DBUILD_DOC=OFF \
            -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TEST=OFF \
            -DBUILD_TESTS=OFF -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=ON \
            -DCMAKE_INSTALL_LIBDIR=lib -DUSBHOSTS_INSTALL_STATUS_SCRIPT=OFF "$@"
    }
    run_logged "$log" wrapped_configure "$build" || fail "$wanted: configure"
    run_logged "$log.build" cmake --build "$build" -j"$jobs" || fail "$wanted: build"
    cat "$log.build" >>"$log"
    run_logged "$log.install" env DESTDIR="$stage" cmake --install "$build" ||
        fail "$wanted: install"
    mkdir -p "$shipped/usr/lib"
    cp "$stage/usr/lib/$name.so" "$shipped/usr/lib/"
    shipped_strip="--remove-section=.comment --remove-section=.note"
    # The same build told the page size: the layout the link's relro
    # asks for, whatever brought it.
    run_logged "$w/paged.log" wrapped_configure "$w/paged" -DUSBHOSTS_MAX_PAGE_SIZE=4096 ||
        fail "$wanted: configure with USBHOSTS_MAX_PAGE_SIZE=4096"
    run_logged "$w/paged-build.log" cmake --build "$w/paged" -j"$jobs" --target usbhosts ||
        fail "$wanted: build with USBHOSTS_MAX_PAGE_SIZE=4096"
    # shellcheck disable=SC2086
    "${mips}strip" $shipped_strip -o "$w/paged.so" "$w/paged/src/$name.so"
    paged_bytes=$(wc -c <"$w/paged.so" | tr -d ' ')
    prefix=$mips emulator="$qemu -L $mips_root" consumer_toolchain=$root/cmake/mips-linux-gnu.cmake
}
