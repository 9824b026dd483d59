# Reads a BitBake recipe, after the defaults of bitbake.conf that packaging
# matters to, and prints every variable as NAME<TAB>VALUE, expanded.  The
# subset of the syntax a plain recipe uses: assignments (=, ?=, ??=, :=, +=,
# .=, :append), flags (VAR[flag]), inherit, continued lines and comments.
# Anything else (python, ${@...}, include, override conditionals other than
# :append) stops it, naming the line: the recipe must stay within what is
# checked here.
#
# usage: awk -v pn=NAME -v pv=VERSION -v workdir=DIR -f parse.awk RECIPE.bb
function set(n, v) { val[n] = v; if (!(n in seen)) { seen[n] = 1; order[++nv] = n } }
function expand(s, depth,    out, i, j, name) {
    if (depth > 20) { print "parse: recursive expansion in " s > "/dev/stderr"; bad = 1; exit 1 }
    out = ""
    while ((i = index(s, "${")) > 0) {
        out = out substr(s, 1, i - 1)
        s = substr(s, i + 2)
        j = index(s, "}")
        name = substr(s, 1, j - 1)
        s = substr(s, j + 1)
        if (substr(name, 1, 1) == "@") { print "parse: python expansion ${" name "} not supported" > "/dev/stderr"; bad = 1; exit 1 }
        if (!(name in val)) { print "parse: ${" name "} is not defined" > "/dev/stderr"; bad = 1; exit 1 }
        out = out expand(val[name], depth + 1)
    }
    return out s
}
BEGIN {
    set("PN", pn); set("BPN", pn); set("PV", pv); set("BP", "${BPN}-${PV}"); set("WORKDIR", workdir)
    set("prefix", "/usr"); set("exec_prefix", "/usr"); set("libdir", "/usr/lib"); set("base_libdir", "/lib")
    set("includedir", "/usr/include"); set("datadir", "/usr/share"); set("bindir", "/usr/bin")
    set("sbindir", "/usr/sbin"); set("libexecdir", "/usr/libexec"); set("sysconfdir", "/etc")
    set("docdir", "/usr/share/doc"); set("mandir", "/usr/share/man"); set("localstatedir", "/var")
    set("SOLIBS", ".so.*"); set("SOLIBSDEV", ".so"); set("S", "${WORKDIR}/${BP}")
    set("PACKAGE_BEFORE_PN", "")
    set("PACKAGES", "${PN}-src ${PN}-dbg ${PN}-staticdev ${PN}-dev ${PN}-doc ${PN}-locale ${PACKAGE_BEFORE_PN} ${PN}")
    set("FILES_SOLIBSDEV", "${base_libdir}/lib*${SOLIBSDEV} ${libdir}/lib*${SOLIBSDEV}")
    set("FILES:" pn, "${bindir}/* ${sbindir}/* ${libexecdir}/* ${libdir}/lib*${SOLIBS} ${sysconfdir} ${localstatedir} ${base_libdir}/*${SOLIBS} ${datadir}/${BPN} ${libdir}/${BPN}/*")
    set("FILES:" pn "-dev", "${includedir} ${FILES_SOLIBSDEV} ${libdir}/*.la ${libdir}/*.o ${libdir}/pkgconfig ${datadir}/pkgconfig ${datadir}/aclocal ${base_libdir}/*.o ${libdir}/cmake ${datadir}/cmake")
    set("FILES:" pn "-staticdev", "${libdir}/*.a ${base_libdir}/*.a ${libdir}/${BPN}/*.a")
    set("FILES:" pn "-dbg", "/usr/lib/debug /usr/src/debug ${libdir}/.debug")
    set("FILES:" pn "-doc", "${docdir} ${mandir} ${datadir}/gtk-doc")
    set("FILES:" pn "-src", "/usr/src/debug")
    set("FILES:" pn "-locale", "${datadir}/locale")
    set("INHERIT", "")
}
{
    line = $0
    while (line ~ /\\$/ && (getline more) > 0) { sub(/\\$/, "", line); line = line more }
    if (line ~ /^[ \t]*(#|$)/) next
    if (line ~ /^inherit[ \t]/) { sub(/^inherit[ \t]+/, "", line); set("INHERIT", val["INHERIT"] " " line); next }
    if (!match(line, /^[A-Za-z0-9_${}:.\-]+(\[[A-Za-z0-9_.\-]+\])?[ \t]*(\?\?=|\?=|:=|\+=|\.=|=)[ \t]*"/)) {
        print "parse: " FILENAME ":" NR ": not understood: " line > "/dev/stderr"; bad = 1; exit 1
    }
    head = substr(line, 1, RLENGTH)
    value = substr(line, RLENGTH + 1)
    if (value !~ /"[ \t]*$/) { print "parse: " FILENAME ":" NR ": unterminated value" > "/dev/stderr"; bad = 1; exit 1 }
    sub(/"[ \t]*$/, "", value)
    match(head, /(\?\?=|\?=|:=|\+=|\.=|=)/)
    op = substr(head, RSTART, RLENGTH)
    name = substr(head, 1, RSTART - 1); gsub(/[ \t]/, "", name)
    # Names are expanded as BitBake reads them (FILES:${PN}).
    name = expand(name, 0)
    if (name ~ /:append$/) { sub(/:append$/, "", name); appends[name] = appends[name] value; next }
    if (name ~ /:(prepend|remove)$/ || name ~ /:[a-z]/ && name !~ /^FILES:|^RDEPENDS:|^INSANE_SKIP:|^RRECOMMENDS:|^SUMMARY:|^DESCRIPTION:/) {
        print "parse: " FILENAME ":" NR ": override " name " not supported" > "/dev/stderr"; bad = 1; exit 1
    }
    if (op == "=" || op == ":=") set(name, value)
    else if (op == "?=") { if (!(name in user)) set(name, value) }
    else if (op == "??=") { weak[name] = value; next }
    else if (op == "+=") set(name, ((name in val) ? val[name] " " : "") value)
    else if (op == ".=") set(name, ((name in val) ? val[name] : "") value)
    user[name] = 1
}
END {
    if (bad) exit 1
    for (n in weak) if (!(n in user)) set(n, weak[n])
    for (n in appends) set(n, ((n in val) ? val[n] : "") appends[n])
    for (k = 1; k <= nv; k++) {
        n = order[k]
        v = expand(val[n], 0)
        gsub(/[ \t]+/, " ", v); sub(/^ /, "", v); sub(/ $/, "", v)
        printf "%s\t%s\n", n, v
    }
}
