# Reads the output of "usb-event summary show" and prints "ok" when the
# summary has exactly one line per published Host and its ids are the
# hexadecimal forms of the published decimal VendorID and ProductID; else
# what differs.
/^summary: / { part = "summary"; next }
/^show: / { part = "show"; next }
part == "summary" && /^Host / { next }
part == "summary" && /^[0-9]+ / { rows++; id[$1] = $2; next }
part == "show" && match($0, /^Device\.USB\.USBHosts\.Host\.[0-9]+\./) {
    n = substr($0, 26, RLENGTH - 26)
    if (!(n in host)) { host[n] = 1; hosts++ }
    rest = substr($0, RLENGTH + 1)
    if (rest ~ /^Device\.1\.(VendorID|ProductID) = "[0-9]+"$/) {
        split(rest, f, "\"")
        value[n, rest ~ /VendorID/ ? "v" : "p"] = sprintf("%04x", f[2])
    }
}
END {
    if (rows != hosts) { print "rows " rows + 0 ", hosts " hosts + 0; exit }
    for (n in host) {
        v = (n, "v") in value ? value[n, "v"] : "----"
        p = (n, "p") in value ? value[n, "p"] : "----"
        if (id[n] != v ":" p) { print "Host " n ": summary " id[n] ", published " v ":" p; exit }
    }
    print "ok"
}
