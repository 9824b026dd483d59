SUMMARY = "USB hosts and mounted storage service for the configuration daemon"
DESCRIPTION = "Service library loaded by the configuration daemon: publishes Device.USB.USBHosts.Host from the kernel's USB listing and the mounted USB partitions, and unmounts a disk whose instance is disabled."
HOMEPAGE = "https://releases.querna.example/libusbhosts/"
BUGTRACKER = "https://releases.querna.example/libusbhosts/issues/"
SECTION = "libs"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=232953198e9fd305c1ec36da2175b151"
# The name a CVE record would give the library.
CVE_PRODUCT = "libusbhosts"

# The release archive made by scripts/dist.  To build a local checkout
# instead, while working on it: devtool modify libusbhosts /path/to/checkout,
# or in local.conf
#   INHERIT += "externalsrc"
#   EXTERNALSRC:pn-libusbhosts = "/path/to/checkout"
SRC_URI = "https://releases.querna.example/libusbhosts/${BP}.tar.gz"
SRC_URI[sha256sum] = "3af9156ca2e0eaf31181a439b401e05b9616493cf9fbf5c79d9750cd50e87b11"

# cmake only: the build looks nothing up with pkg-config (it writes
# usbhosts.pc for others, which needs no pkg-config at build time).
inherit cmake

# No BBCLASSEXTEND: only the gateway's daemon loads the library, so a native
# or SDK build would be loaded by nothing.

EXTRA_OECMAKE = "-DBUILD_TESTING=OFF"

# The reference status script, /opt/querna/etc/usb_automount_status.sh, and
# its helper beside it: PACKAGECONFIG:append:pn-libusbhosts = " status-script"
# in local.conf.  It runs under /bin/sh (busybox ash or dash) with awk,
# chmod, mktemp, mv, rm, rmdir, tail, tr and umount, as oe-core's default
# busybox has them, and logger when there is one.
PACKAGECONFIG ??= ""
PACKAGECONFIG[status-script] = "-DUSBHOSTS_INSTALL_STATUS_SCRIPT=ON,-DUSBHOSTS_INSTALL_STATUS_SCRIPT=OFF"

# The daemon opens the library by its unversioned name, libusbhosts.so, the
# only file the build installs (no soname version, no link to it).  By
# default that name goes to ${PN}-dev, as a development link would, where
# the dev-elf check fails a real library and the main package stays empty:
# so nothing is a development .so here, and the library is in ${PN}.  With
# no .so link in ${PN}, dev-so has nothing to report.  ${PN}-dev keeps the
# headers, usbhosts.pc and the CMake package.
FILES_SOLIBSDEV = ""
FILES:${PN} += "${libdir}/libusbhosts.so /opt/querna/etc/usb_automount_status.sh \
                 /opt/querna/etc/usb_automount_status_helper"
