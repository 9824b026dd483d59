# Stand-in for OpenWrt's include/cmake.mk: configure with the target's
# compilers and flags on the command line (OpenWrt passes no toolchain
# file), Release with nothing but -DNDEBUG added, -DBUILD_TESTING=OFF,
# shared objects linked -Wl,-Bsymbolic-functions, build in PKG_BUILD_DIR
# itself unless the package names a CMAKE_BINARY_SUBDIR (with USE_SOURCE_DIR
# that is the checkout), install into PKG_INSTALL_DIR; with CMAKE_INSTALL=1
# the staging tree gets all of it.
CMAKE_SOURCE_DIR = $(PKG_BUILD_DIR)$(if $(CMAKE_SOURCE_SUBDIR),/$(CMAKE_SOURCE_SUBDIR))
CMAKE_BINARY_DIR = $(PKG_BUILD_DIR)$(if $(CMAKE_BINARY_SUBDIR),/$(CMAKE_BINARY_SUBDIR))
CMAKE_SHARED_LDFLAGS := -Wl,-Bsymbolic-functions
CMAKE_GENERATOR := $(if $(shell command -v ninja),Ninja,Unix Makefiles)
PKG_INSTALL:=1

define Build/Configure/Default
	mkdir -p $(CMAKE_BINARY_DIR)
	cd $(CMAKE_BINARY_DIR) && \
	CFLAGS="$(TARGET_CFLAGS) $(EXTRA_CFLAGS)" \
	CXXFLAGS="$(TARGET_CFLAGS) $(EXTRA_CFLAGS)" \
	LDFLAGS="$(TARGET_LDFLAGS) $(EXTRA_LDFLAGS)" \
	cmake -G "$(CMAKE_GENERATOR)" \
		-DCMAKE_SYSTEM_NAME=Linux \
		-DCMAKE_SYSTEM_VERSION=1 \
		-DCMAKE_SYSTEM_PROCESSOR=$(ARCH) \
		-DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" \
		-DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
		-DCMAKE_C_COMPILER="$(TARGET_CC)" \
		-DCMAKE_CXX_COMPILER="$(TARGET_CXX)" \
		-DCMAKE_EXE_LINKER_FLAGS:STRING="$(TARGET_LDFLAGS)" \
		-DCMAKE_MODULE_LINKER_FLAGS:STRING="$(TARGET_LDFLAGS) $(CMAKE_SHARED_LDFLAGS)" \
		-DCMAKE_SHARED_LINKER_FLAGS:STRING="$(TARGET_LDFLAGS) $(CMAKE_SHARED_LDFLAGS)" \
		-DCMAKE_AR="$(TARGET_CROSS)gcc-ar" \
		-DCMAKE_NM="$(TARGET_CROSS)gcc-nm" \
		-DCMAKE_RANLIB="$(TARGET_CROSS)gcc-ranlib" \
		-DCMAKE_FIND_ROOT_PATH="$(STAGING_DIR)/usr;$(TOOLCHAIN_DIR)" \
		-DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
		-DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
		-DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
		-DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH \
		-DCMAKE_STRIP=: \
		-DCMAKE_INSTALL_PREFIX=/usr \
		-DCMAKE_PREFIX_PATH=$(STAGING_DIR) \
		-DCMAKE_SKIP_RPATH=TRUE \
		-DCMAKE_EXPORT_PACKAGE_REGISTRY=FALSE \
		-DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=TRUE \
		-DCMAKE_FIND_USE_PACKAGE_REGISTRY=FALSE \
		-DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=FALSE \
		-DBUILD_TESTING=OFF \
		$(CMAKE_OPTIONS) \
		$(CMAKE_SOURCE_DIR)
endef
define Build/Configure
	$(call Build/Configure/Default)
endef

define Build/Compile/Default
	cmake --build $(CMAKE_BINARY_DIR) -j$(EMU_JOBS)
endef
define Build/Compile
	$(call Build/Compile/Default)
endef

define Build/Install/Default
	DESTDIR=$(PKG_INSTALL_DIR) cmake --build $(CMAKE_BINARY_DIR) --target install
endef
define Build/Install
	$(call Build/Install/Default)
endef

define Build/InstallDev/cmake
	$(INSTALL_DIR) $(1)
	$(CP) $(PKG_INSTALL_DIR)/* $(1)/
endef
ifeq ($(CMAKE_INSTALL),1)
  define Build/InstallDev
	$(call Build/InstallDev/cmake,$(1))
  endef
endif
