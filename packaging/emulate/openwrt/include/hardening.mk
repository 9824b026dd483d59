# Stand-in for OpenWrt's include/hardening.mk: a package opts out with
# PKG_CHECK_FORMAT_SECURITY, PKG_ASLR_PIE, PKG_SSP, PKG_FORTIFY_SOURCE,
# PKG_RELRO or PKG_DT_RELR set to 0 (and opts in to the regular PIE choice
# with PKG_ASLR_PIE_REGULAR:=1); otherwise the target's .config decides.
PKG_CHECK_FORMAT_SECURITY ?= 1
PKG_ASLR_PIE ?= 1
PKG_ASLR_PIE_REGULAR ?= 0
PKG_SSP ?= 1
PKG_FORTIFY_SOURCE ?= 1
PKG_RELRO ?= 1
PKG_DT_RELR ?= 1

ifdef CONFIG_PKG_CHECK_FORMAT_SECURITY
  ifeq ($(strip $(PKG_CHECK_FORMAT_SECURITY)),1)
    TARGET_CFLAGS += -Wformat -Werror=format-security
  endif
endif
# PIE for every package, or only for those that ask for the regular choice:
# the specs file adds -pie to links that are not -shared, -r or -static.
ifdef CONFIG_PKG_ASLR_PIE_ALL
  ifeq ($(strip $(PKG_ASLR_PIE)),1)
    TARGET_CFLAGS += $(FPIC)
    TARGET_LDFLAGS += $(FPIC) -specs=$(INCLUDE_DIR)/hardened-ld-pie.specs
  endif
endif
ifdef CONFIG_PKG_ASLR_PIE_REGULAR
  ifeq ($(strip $(PKG_ASLR_PIE_REGULAR)),1)
    TARGET_CFLAGS += $(FPIC)
    TARGET_LDFLAGS += $(FPIC) -specs=$(INCLUDE_DIR)/hardened-ld-pie.specs
  endif
endif
ifeq ($(strip $(PKG_SSP)),1)
  ifdef CONFIG_PKG_CC_STACKPROTECTOR_REGULAR
    TARGET_CFLAGS += -fstack-protector
  endif
  ifdef CONFIG_PKG_CC_STACKPROTECTOR_STRONG
    TARGET_CFLAGS += -fstack-protector-strong
  endif
  ifdef CONFIG_PKG_CC_STACKPROTECTOR_ALL
    TARGET_CFLAGS += -fstack-protector-all
  endif
endif
ifeq ($(strip $(PKG_FORTIFY_SOURCE)),1)
  ifdef CONFIG_PKG_FORTIFY_SOURCE_1
    TARGET_CFLAGS += -D_FORTIFY_SOURCE=1
  endif
  ifdef CONFIG_PKG_FORTIFY_SOURCE_2
    TARGET_CFLAGS += -D_FORTIFY_SOURCE=2
  endif
  ifdef CONFIG_PKG_FORTIFY_SOURCE_3
    TARGET_CFLAGS += -D_FORTIFY_SOURCE=3
  endif
endif
ifeq ($(strip $(PKG_RELRO)),1)
  ifdef CONFIG_PKG_RELRO_PARTIAL
    TARGET_CFLAGS += -Wl,-z,relro
    TARGET_LDFLAGS += -zrelro
  endif
  ifdef CONFIG_PKG_RELRO_FULL
    TARGET_CFLAGS += -Wl,-z,now -Wl,-z,relro
    TARGET_LDFLAGS += -znow -zrelro
  endif
endif
# Packed relative relocations (DT_RELR), where the target's linker has them.
ifdef CONFIG_PKG_DT_RELR
  ifeq ($(strip $(PKG_DT_RELR)),1)
    TARGET_LDFLAGS += -Wl,-z,pack-relative-relocs
  endif
endif
