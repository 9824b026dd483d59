# Stand-in for Buildroot's package/pkg-generic.mk and pkg-cmake.mk: the
# package named after its folder, its source from dl/<name>/ checked against
# <name>.hash (or rsynced from <NAME>_OVERRIDE_SRCDIR), extracted with the
# top folder stripped, configured with Buildroot's toolchain file and its
# standard options, built out of the source tree in buildroot-build/,
# installed into staging (<NAME>_INSTALL_STAGING) and target, and the
# target finalised: headers, pkg-config and CMake files removed, ELF files
# stripped.
pkgdir = $(dir $(lastword $(MAKEFILE_LIST)))
pkgname = $(lastword $(subst /, ,$(pkgdir)))
CMAKE_GENERATOR := Unix Makefiles

$(HOST_DIR)/share/buildroot/toolchainfile.cmake:
	mkdir -p $(dir $@)
	{ echo 'set(CMAKE_SYSTEM_NAME Linux)'; \
	  echo 'set(CMAKE_SYSTEM_PROCESSOR mips)'; \
	  echo 'set(CMAKE_C_FLAGS "$(TARGET_CFLAGS)" CACHE STRING "Buildroot CFLAGS")'; \
	  echo 'set(CMAKE_CXX_FLAGS "$(TARGET_CXXFLAGS)" CACHE STRING "Buildroot CXXFLAGS")'; \
	  echo 'set(CMAKE_EXE_LINKER_FLAGS "$(TARGET_LDFLAGS)" CACHE STRING "Buildroot LDFLAGS for executables")'; \
	  echo 'set(CMAKE_SHARED_LINKER_FLAGS "$(TARGET_LDFLAGS)" CACHE STRING "Buildroot LDFLAGS for shared libraries")'; \
	  echo 'set(CMAKE_MODULE_LINKER_FLAGS "$(TARGET_LDFLAGS)" CACHE STRING "Buildroot LDFLAGS for modules")'; \
	  echo 'set(CMAKE_C_FLAGS_RELEASE " -DNDEBUG" CACHE STRING "Release CFLAGS")'; \
	  echo 'set(CMAKE_CXX_FLAGS_RELEASE " -DNDEBUG" CACHE STRING "Release CXXFLAGS")'; \
	  echo 'set(CMAKE_INSTALL_SO_NO_EXE 0)'; \
	  echo 'set(CMAKE_FIND_ROOT_PATH "$(STAGING_DIR)" "$(EMU_TOOLCHAIN_DIR)")'; \
	  echo 'set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)'; \
	  echo 'set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)'; \
	  echo 'set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)'; \
	  echo 'set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)'; \
	  echo 'set(CMAKE_C_COMPILER "$(TARGET_CROSS)gcc")'; \
	  echo 'set(CMAKE_CXX_COMPILER "$(TARGET_CROSS)g++")'; \
	} >$@

define inner-cmake-package
$(2)_PKGDIR := $(pkgdir)
$(2)_SOURCE ?= $(1)-$$($(2)_VERSION).tar.gz
$(2)_DIR = $$(BUILD_DIR)/$(1)-$$($(2)_VERSION)
$(2)_BUILDDIR = $$($(2)_DIR)/buildroot-build
$(2)_INSTALL_STAGING ?= NO

.PHONY: $(1) $(1)-source $(1)-rebuild
ifneq ($$($(2)_OVERRIDE_SRCDIR),)
$(1)-source:
	@test -f $$($(2)_OVERRIDE_SRCDIR)/CMakeLists.txt || { echo "$(2)_OVERRIDE_SRCDIR=$$($(2)_OVERRIDE_SRCDIR): no sources"; exit 1; }
	mkdir -p $$($(2)_DIR)
	rsync -au --chmod=u=rwX,go=rX --exclude .svn --exclude .git --exclude .hg --exclude .bzr --exclude CVS \
		$$($(2)_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS) $$($(2)_OVERRIDE_SRCDIR)/ $$($(2)_DIR)
else
$(1)-source:
	@test -f $$(DL_DIR)/$(1)/$$($(2)_SOURCE) || { echo "$$($(2)_SOURCE) is not in $$(DL_DIR)/$(1) (this stand-in does not download)"; exit 1; }
	@test -f $$($(2)_PKGDIR)$(1).hash || { echo "no $(1).hash"; exit 1; }
	@grep -E '^sha256 +[0-9a-f]{64} +$$($(2)_SOURCE)$$$$' $$($(2)_PKGDIR)$(1).hash >/dev/null || { echo "$(1).hash has no sha256 for $$($(2)_SOURCE)"; exit 1; }
	@want=$$$$(awk '$$$$1 == "sha256" && $$$$3 == "$$($(2)_SOURCE)" {print $$$$2}' $$($(2)_PKGDIR)$(1).hash); \
	 have=$$$$(sha256sum $$(DL_DIR)/$(1)/$$($(2)_SOURCE) | cut -d ' ' -f 1); \
	 [ "$$$$want" = "$$$$have" ] || { echo "ERROR: $$($(2)_SOURCE) has wrong sha256 hash: expected $$$$want, got $$$$have"; exit 1; }
	rm -rf $$($(2)_DIR)
	mkdir -p $$($(2)_DIR)
	gzip -d -c $$(DL_DIR)/$(1)/$$($(2)_SOURCE) | tar --strip-components=1 -C $$($(2)_DIR) -xf -
endif

$(1): $$(HOST_DIR)/share/buildroot/toolchainfile.cmake
	$$(MAKE) -f $$(TOPDIR)/Makefile $(1)-source
	for f in $$($(2)_LICENSE_FILES); do \
		want=$$$$(awk -v f="$$$$f" '$$$$1 == "sha256" && $$$$3 == f {print $$$$2}' $$($(2)_PKGDIR)$(1).hash); \
		have=$$$$(sha256sum $$($(2)_DIR)/$$$$f | cut -d ' ' -f 1); \
		[ -n "$$$$want" ] && [ "$$$$want" = "$$$$have" ] || { echo "ERROR: license file $$$$f: hash $$$$have, $(1).hash says '$$$$want'"; exit 1; }; \
	done
	mkdir -p $$($(2)_BUILDDIR)
	cd $$($(2)_BUILDDIR) && rm -f CMakeCache.txt && \
	cmake $$($(2)_DIR) -G"$$(CMAKE_GENERATOR)" \
		-DCMAKE_TOOLCHAIN_FILE="$$(HOST_DIR)/share/buildroot/toolchainfile.cmake" \
		-DCMAKE_INSTALL_PREFIX="/usr" \
		-DCMAKE_COLOR_MAKEFILE=OFF \
		-DBUILD_DOC=OFF -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF \
		-DBUILD_TEST=OFF -DBUILD_TESTS=OFF -DBUILD_TESTING=OFF \
		-DBUILD_SHARED_LIBS=ON \
		-DCMAKE_BUILD_TYPE=Release \
		$$($(2)_CONF_OPTS)
	$$(MAKE) -C $$($(2)_BUILDDIR) -j$$(EMU_JOBS)
	$$(if $$(filter YES,$$($(2)_INSTALL_STAGING)),$$(MAKE) -C $$($(2)_BUILDDIR) DESTDIR=$$(STAGING_DIR) install/fast)
	$$(MAKE) -C $$($(2)_BUILDDIR) DESTDIR=$$(TARGET_DIR) install/fast
	rm -rf $$(TARGET_DIR)/usr/include $$(TARGET_DIR)/usr/lib/pkgconfig $$(TARGET_DIR)/usr/lib/cmake $$(TARGET_DIR)/usr/share/pkgconfig
	find $$(TARGET_DIR) -type d -empty -delete
	find $$(TARGET_DIR) -type f -name '*.so*' -exec $$(STRIPCMD) {} +

$(1)-rebuild:
	$$(MAKE) -f $$(TOPDIR)/Makefile $(1)
endef

cmake-package = $(call inner-cmake-package,$(pkgname),$(call UPPERCASE,$(pkgname)))
