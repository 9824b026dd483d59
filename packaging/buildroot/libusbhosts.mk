################################################################################
#
# libusbhosts
#
################################################################################

# The library alone, from the release archive made by scripts/dist and
# checked against libusbhosts.hash.  Copy or link this folder as
# package/libusbhosts (and source its Config.in from package/Config.in), or
# put it in a BR2_EXTERNAL tree; then
#
#   make libusbhosts
#
# To build a local checkout instead, while working on it, name it in
# local.mk (BR2_PACKAGE_OVERRIDE_FILE):
#
#   LIBUSBHOSTS_OVERRIDE_SRCDIR = /path/to/libusbhosts
#
# and run make libusbhosts-rebuild after an edit.  The build checks the
# library's dynamic interface itself.
LIBUSBHOSTS_VERSION = 1.1.0
LIBUSBHOSTS_SITE = https://releases.querna.example/libusbhosts
LIBUSBHOSTS_LICENSE = MIT
LIBUSBHOSTS_LICENSE_FILES = LICENSE
LIBUSBHOSTS_INSTALL_STAGING = YES
# cmake-package passes -DBUILD_TESTING=OFF itself.
LIBUSBHOSTS_CONF_OPTS = -DCMAKE_INSTALL_LIBDIR=lib
# What a checkout holds besides the sources: its build folders.
LIBUSBHOSTS_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude /build --exclude '/build-*'

ifeq ($(BR2_PACKAGE_LIBUSBHOSTS_STATUS_SCRIPT),y)
LIBUSBHOSTS_CONF_OPTS += -DUSBHOSTS_INSTALL_STATUS_SCRIPT=ON
else
LIBUSBHOSTS_CONF_OPTS += -DUSBHOSTS_INSTALL_STATUS_SCRIPT=OFF
endif

$(eval $(cmake-package))
