# Stand-in for OpenWrt's include/hardening.mk: a package opts out with
# PKG_CHECK_FORMAT_SECURITY, PKG_SSP, PKG_FORTIFY_SOURCE or PKG_RELRO set to
# 0; otherwise the target's .config decides.
PKG_CHECK_FORMAT_SECURITY ?= 1
PKG_SSP ?= 1
PKG_FORTIFY_SOURCE ?= 1
PKG_RELRO ?= 1

ifdef CONFIG_PKG_CHECK_FORMAT_SECURITY
  ifeq ($(strip $(PKG_CHECK_FORMAT_SECURITY)),1)
    TARGET_CFLAGS += -Wformat -Werror=format-security
  endif
endif
ifeq ($(strip $(PKG_SSP)),1)
  ifdef CONFIG_PKG_CC_STACKPROTECTOR_REGULAR
    TARGET_CFLAGS += -fstack-protector
  endif
  ifdef CONFIG_PKG_CC_STACKPROTECTOR_STRONG
    TARGET_CFLAGS += -fstack-protector-strong
  endif
endif
ifeq ($(strip $(PKG_FORTIFY_SOURCE)),1)
  ifdef CONFIG_PKG_FORTIFY_SOURCE_1
    TARGET_CFLAGS += -D_FORTIFY_SOURCE=1
  endif
  ifdef CONFIG_PKG_FORTIFY_SOURCE_2
    TARGET_CFLAGS += -D_FORTIFY_SOURCE=2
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
