# Stand-in for an OpenWrt tree's rules.mk, for packaging/recipe-build: the
# variables and helpers a package Makefile reads from it, with the values of
# a MIPS 24Kc target.  Not a build system: just enough of OpenWrt's to run
# the package Makefile as OpenWrt runs it.  The target's .config (hardening
# and MIPS16 choices) is written by recipe-build.
-include $(TOPDIR)/.config

INCLUDE_DIR:=$(TOPDIR)/include
DL_DIR:=$(TOPDIR)/dl
BUILD_DIR:=$(TOPDIR)/build_dir/target
STAGING_DIR:=$(TOPDIR)/staging_dir/target
TOOLCHAIN_DIR:=$(EMU_TOOLCHAIN_DIR)
TARGET_CROSS:=$(EMU_CROSS)
ARCH:=mips
# The target's own flags (target/linux/<target>, the 24Kc CPU type).
TARGET_OPTIMIZATION:=-Os -pipe -mno-branch-likely -mips32r2 -mtune=24kc -fno-caller-saves -fno-plt
TARGET_CFLAGS:=$(TARGET_OPTIMIZATION)
TARGET_CXXFLAGS=$(TARGET_CFLAGS)
TARGET_LDFLAGS:=-L$(STAGING_DIR)/usr/lib -L$(STAGING_DIR)/lib
FPIC:=-fPIC
TARGET_CC:=$(TARGET_CROSS)gcc
TARGET_CXX:=$(TARGET_CROSS)g++

INSTALL_DIR:=install -d -m0755
INSTALL_DATA:=install -m0644
INSTALL_BIN:=install -m0755
CP:=cp -fpR
TAR:=tar
