# Stand-in for OpenWrt's include/package.mk: hardening, MIPS16, the
# download check against PKG_HASH, unpacking (or USE_SOURCE_DIR), and
# BuildPackage running the package's steps in OpenWrt's order:
# Build/Prepare, Build/Configure, Build/Compile, Build/Install,
# Build/InstallDev into the staging tree, Package/<name>/install into the
# package's root (what the .ipk holds), its ELF files stripped as
# OpenWrt's rstrip.sh does (strip --strip-all).
PKG_BUILD_DIR ?= $(BUILD_DIR)/$(PKG_NAME)-$(PKG_VERSION)
PKG_INSTALL_DIR ?= $(PKG_BUILD_DIR)/ipkg-install
PKG_BUILD_FLAGS ?=

include $(INCLUDE_DIR)/hardening.mk

ifdef CONFIG_USE_MIPS16
  ifeq ($(filter no-mips16,$(PKG_BUILD_FLAGS)),)
    TARGET_CFLAGS += -mips16 -minterlink-mips16
  endif
endif

define Download/check
	@test -f $(DL_DIR)/$(PKG_SOURCE) || { echo "$(PKG_SOURCE) is not in $(DL_DIR) (this stand-in does not download)"; exit 1; }
	@case "$(PKG_HASH)" in ""|skip) echo "PKG_HASH is $(if $(PKG_HASH),skip,empty): the archive is not checked"; exit 1;; esac
	@echo "$(PKG_HASH)  $(DL_DIR)/$(PKG_SOURCE)" | sha256sum -c --quiet - || { echo "Hash mismatch for file $(PKG_SOURCE): expected $(PKG_HASH)"; exit 1; }
endef

ifdef USE_SOURCE_DIR
define Build/Prepare/Default
	rm -rf $(PKG_BUILD_DIR)
	@test -f $(USE_SOURCE_DIR)/CMakeLists.txt || { echo "Error: USE_SOURCE_DIR=$(USE_SOURCE_DIR) path not found"; exit 1; }
	mkdir -p $(dir $(PKG_BUILD_DIR))
	ln -snf $(USE_SOURCE_DIR) $(PKG_BUILD_DIR)
endef
else
define Build/Prepare/Default
	$(call Download/check)
	rm -rf $(PKG_BUILD_DIR)
	mkdir -p $(BUILD_DIR)
	$(TAR) -C $(BUILD_DIR) -xzf $(DL_DIR)/$(PKG_SOURCE)
	@test -d $(PKG_BUILD_DIR) || { echo "$(PKG_SOURCE) does not unpack into $(notdir $(PKG_BUILD_DIR))/"; exit 1; }
endef
endif
define Build/Prepare
	$(call Build/Prepare/Default)
endef

define Build/InstallDev
endef

define BuildPackage
.PHONY: compile download
download:
	$$(call Download/check)
compile:
	$$(call Build/Prepare)
	$$(call Build/Configure)
	$$(call Build/Compile)
	$$(if $$(filter 1,$$(PKG_INSTALL)),$$(call Build/Install))
	mkdir -p $$(STAGING_DIR)
	$$(call Build/InstallDev,$$(STAGING_DIR))
	rm -rf $$(BUILD_DIR)/ipkg/$(1)
	mkdir -p $$(BUILD_DIR)/ipkg/$(1)
	$$(call Package/$(1)/install,$$(BUILD_DIR)/ipkg/$(1))
	find $$(BUILD_DIR)/ipkg/$(1) -type f -name '*.so*' -exec $$(TARGET_CROSS)strip --strip-all {} +
endef
