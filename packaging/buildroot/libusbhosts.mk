################################################################################
#
# usbhosts
#
################################################################################

# The library alone, from this repository: copy or link this folder as
# package/usbhosts (or into a BR2_EXTERNAL tree).  The source is the
# checkout this file sits in; USBHOSTS_OVERRIDE_SRCDIR in local.mk points
# elsewhere.  The build checks the library's dynamic interface itself.
USBHOSTS_VERSION = 1.1.0
USBHOSTS_SITE = $(realpath $(USBHOSTS_PKGDIR)/../..)
USBHOSTS_SITE_METHOD = local
USBHOSTS_LICENSE = MIT
USBHOSTS_LICENSE_FILES = LICENSE
USBHOSTS_INSTALL_STAGING = YES
USBHOSTS_CONF_OPTS = -DBUILD_TESTING=OFF -DCMAKE_INSTALL_LIBDIR=lib

$(eval $(cmake-package))
