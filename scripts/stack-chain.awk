# The deepest chain of the library's own stack frames, from the compiler's
# call graphs (-fcallgraph-info=su: one .ci file in VCG text per object).
# Calls out of the library (C library, host calls, the callback table's
# indirect calls) end a chain: their frames are not the library's.
#
# usage: awk -f scripts/stack-chain.awk FILE.ci...
# prints "BYTES<TAB>f1 (n1) > f2 (n2) > ...", or "recursive<TAB>f" when
# the library's calls form a cycle (no bound on the depth).
function label_name(l,   s) { s = l; sub(/\\n.*/, "", s); return s }
function label_bytes(l,   s) {
    if (match(l, /\\n[0-9]+ bytes \((static|dynamic|dynamic,bounded)\)/) == 0) return -1
    s = substr(l, RSTART + 2, RLENGTH - 2); sub(/ .*/, "", s); return s + 0
}
function field(line, key,   i, s, c, out) {
    i = index(line, key ": \"")
    if (i == 0) return ""
    s = substr(line, i + length(key) + 3)
    # Labels escape their quotes; titles have none.
    while (length(s) > 0) {
        c = substr(s, 1, 1)
        if (c == "\\") { out = out substr(s, 1, 2); s = substr(s, 3); continue }
        if (c == "\"") break
        out = out c; s = substr(s, 2)
    }
    return out
}
FNR == 1 { unit = FILENAME }
/^node:/ {
    t = field($0, "title"); l = field($0, "label")
    b = label_bytes(l)
    if (b >= 0) {
        key = unit SUBSEP t
        bytes[key] = b; name[key] = label_name(l)
        # A variadic function is labelled ")": name it from its symbol.
        if (name[key] !~ /[A-Za-z_]/) {
            name[key] = t
            if (match(t, /^_Z[0-9]+/)) name[key] = substr(t, RLENGTH + 1, substr(t, 3, RLENGTH - 2) + 0)
        }
        defs[t]++; def_unit[t] = unit
    }
    next
}
/^edge:/ {
    n_edges++
    e_unit[n_edges] = unit; e_src[n_edges] = field($0, "sourcename"); e_dst[n_edges] = field($0, "targetname")
    next
}
# A callee defined in the caller's unit is that one (local functions share
# names across units); otherwise the one unit that defines it, if any.
function resolve(u, t) {
    if ((u SUBSEP t) in bytes) return u SUBSEP t
    if (defs[t] == 1) return def_unit[t] SUBSEP t
    return ""
}
function deepest(k,   i, c, d, best, bk) {
    if (k in depth) return depth[k]
    if (k in visiting) { cycle = k; return 0 }
    visiting[k] = 1
    best = 0; bk = ""
    for (i = 1; i <= n_out[k]; i++) {
        c = out_edge[k, i]
        d = deepest(c)
        if (cycle != "") { delete visiting[k]; return 0 }
        if (d > best) { best = d; bk = c }
    }
    delete visiting[k]
    depth[k] = bytes[k] + best; next_in_chain[k] = bk
    return depth[k]
}
END {
    for (i = 1; i <= n_edges; i++) {
        s = resolve(e_unit[i], e_src[i]); d = resolve(e_unit[i], e_dst[i])
        if (s == "" || d == "" || ((s, d) in seen)) continue
        seen[s, d] = 1
        out_edge[s, ++n_out[s]] = d
    }
    top = 0; tk = ""
    for (k in bytes) {
        v = deepest(k)
        if (cycle != "") { printf "recursive\t%s\n", name[cycle]; exit 0 }
        if (v > top || (v == top && name[k] < name[tk])) { top = v; tk = k }
    }
    chain = ""
    for (k = tk; k != ""; k = next_in_chain[k]) {
        fn = name[k]; sub(/\(.*/, "", fn); sub(/.* /, "", fn)
        chain = chain (chain == "" ? "" : " > ") fn " (" bytes[k] ")"
    }
    printf "%d\t%s\n", top, chain
}
