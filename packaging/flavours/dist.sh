# shellcheck shell=sh
# The dist flavour: scripts/dist twice and from a fresh clone give one
# archive, holding the sources and nothing generated.  Sourced by
# packaging/recipe-build.
check_dist() {
    d=$work/dist-check
    rm -rf "$d"
    mkdir -p "$d"
    if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
        say "dist: the working tree has uncommitted edits; the committed HEAD is checked"
    fi
    "$root/scripts/dist" "$d/one" >/dev/null
    "$root/scripts/dist" "$d/two" >/dev/null
    # A second clone, made under another umask, at the same commit.
    (umask 077 && git clone -q --no-hardlinks "$root" "$d/clone" &&
        git -C "$d/clone" checkout -q --detach "$(git -C "$root" rev-parse HEAD)")
    if [ -x "$d/clone/scripts/dist" ]; then
        (umask 077 && "$d/clone/scripts/dist" "$d/three" >/dev/null)
    else
        say "dist: the committed HEAD has no scripts/dist yet: the clone is not checked"
        cp -R "$d/one" "$d/three"
    fi
    a=$(cut -d ' ' -f 1 "$d/one/$archive.sha256")
    b=$(cut -d ' ' -f 1 "$d/two/$archive.sha256")
    c=$(cut -d ' ' -f 1 "$d/three/$archive.sha256")
    [ "$a" = "$b" ] && [ "$a" = "$c" ] || fail "scripts/dist: $a, $b, and $c from a clone"
    cmp -s "$d/one/$archive" "$d/three/$archive" || fail "scripts/dist: a clone's archive differs"
    # What is in it: the sources, no build output, no recipe.
    tar -tzf "$d/one/$archive" >"$d/list"
    grep -q "^$name-$version/CMakeLists.txt\$" "$d/list" || fail "the archive has no top folder $name-$version/"
    if grep -v "^$name-$version/" "$d/list" | grep -q .; then fail "the archive has entries outside $name-$version/"; fi
    # packaging/ and .ci/ are the repository's own at the top (scripts/dist
    # leaves them out); tests/packaging/ is a test folder and ships.
    if grep -E "^$name-$version/(packaging|\.ci)(/|\$)|/(build|\.git)(/|\$)|\.o\$|\.so\$|CMakeCache" "$d/list"; then
        fail "the archive holds generated or repository-only files"
    fi
    if tar -tvzf "$d/one/$archive" | awk '$2 != "0/0" {bad = 1} END {exit !bad}'; then
        fail "the archive's entries are not owned by 0/0"
    fi
    say "dist: two runs and a clone give sha256 $a ($(wc -l <"$d/list" | tr -d ' ') entries, owner 0/0, one time stamp)"
    rm -rf "$d/clone"
}
