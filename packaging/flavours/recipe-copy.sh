# shellcheck shell=sh
# The recipe file in a scratch tree: copied or linked, its hash set to this
# tree's archive, and an altered archive refused.  Sourced by
# packaging/recipe-build.
# place SRC DEST: the recipe folder copied (or linked) into the tree.
place() {
    rm -rf "$2"
    mkdir -p "$(dirname "$2")"
    if [ "$link" = 1 ]; then
        ln -s "$1" "$2"
    else
        cp -R "$1" "$2"
    fi
}
# fix_hash RECIPE_HASH FILE SED_SCRIPT: the recipe's hash against the archive's.
fix_hash() {
    if [ "$1" = "$hash" ]; then
        say "$wanted: the recipe's hash is this tree's archive's"
        return
    fi
    if [ "${RECIPE_HASH_STRICT:-0}" = 1 ]; then
        fail "$wanted: the recipe's hash $1 is not this tree's archive's $hash (scripts/dist --update-recipes)"
    fi
    say "$wanted: note: the recipe's hash $1 is not this tree's archive's; the scratch copy gets $hash (scripts/dist --update-recipes writes it into packaging/)"
    fh_dir=$(dirname "$2")
    if [ -L "$fh_dir" ]; then
        # A linked recipe is the one in packaging/: the fixed copy goes
        # beside the tree, and the link points to it.
        cp -R "$(readlink "$fh_dir")" "$fh_dir.fixed"
        rm "$fh_dir"
        ln -s "$fh_dir.fixed" "$fh_dir"
    fi
    sed -i "$3" "$2"
}

# refused LOG COMMAND...: the recipe's source step must refuse an archive
# that is not the one its hash names.
refused() {
    rf_log=$1
    shift
    if "$@" >"$rf_log" 2>&1; then
        fail "$wanted: an archive with another hash was accepted"
    fi
    grep -qi 'hash\|checksum' "$rf_log" || { cat "$rf_log" >&2; fail "$wanted: the altered archive failed for another reason"; }
    say "$wanted: an altered archive is refused: $(grep -i -m 1 'hash\|checksum' "$rf_log")"
}
tampered() {
    cp "$dist_dir/$archive" "$1"
    printf 'x' >>"$1"
}
