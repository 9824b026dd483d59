// The sandbox: a private mount namespace in which the library's fixed paths
// are the stand-in's own, and the files put there.
#ifndef USBHOSTS_HOST_SANDBOX_H
#define USBHOSTS_HOST_SANDBOX_H

#include <string>
#include <vector>

#include "whole_file.h"

namespace host {

// A private mount namespace with tmpfs at /tmp, /sys/kernel/debug and /opt
// (holding /opt/querna/etc), so that the library's fixed paths can be filled
// without touching the machine.  enter() is once per process, before any thread.
// Files under /tmp that the process needs from the machine (a trace file,
// inputs) must be opened before entering.  A build tree under one of the
// covered paths stays visible: the directory of defaultLibraryPath() and any
// directory given to keepVisible() are bound back at their own paths.
namespace sandbox {
inline constexpr char kUsbDevicesPath[] = "/sys/kernel/debug/usb/devices";
inline constexpr char kScriptPath[] = "/opt/querna/etc/usb_automount_status.sh";
inline constexpr char kReportPath[] = "/tmp/usb_info.txt";
// The report the script hands out on "status" (the script's state).
inline constexpr char kStatePath[] = "/opt/querna/etc/usb_automount_status.report";
// One file per "umount", named 1, 2, ..., holding the argument received.
inline constexpr char kUmountDir[] = "/opt/querna/etc/usb_automount_status.umount";
// The reports that successful unmounts make current, one after the other,
// in files named 1, 2, ...
inline constexpr char kNextDir[] = "/opt/querna/etc/usb_automount_status.next";
// One serial number a line: disks that stay mounted.
inline constexpr char kBusyPath[] = "/opt/querna/etc/usb_automount_status.busy";
bool enter(std::string *why);
bool entered();
// Before enter(): a directory of the machine's that must stay visible.
void keepVisible(const std::string &directory);
// Puts the kernel USB listing at its fixed path.
bool putUsbDevices(const std::string &text);
// Installs the stand-in status script (status_stand_in.h) with this
// starting report, and the reports that the unmounts which succeed make
// current in turn (the last one made current stays; none: the starting
// report stays whatever is unmounted).
bool putStorageReport(const std::string &report, const std::vector<std::string> &afterUmounts = {});
// The reports that the next unmounts which succeed make current in turn,
// in place of any still prepared.
bool putReportsAfterUmount(const std::vector<std::string> &reports);
// Only the reports (and no report or unmount of an earlier run): for a
// script already installed.
bool putStorageState(const std::string &report, const std::vector<std::string> &afterUmounts = {});
// The serial numbers whose disks are busy: the script's "umount" records
// them but keeps the disk and fails.  An empty list: no disk is busy.
bool putBusySerials(const std::vector<std::string> &serials);
// Arguments the stand-in script's "umount" received, byte for byte, in order.
std::vector<std::string> umountArgs();
// The report the script would hand out now.
std::string storageReport();
// While on, scapi_spawn serves the library's own two command lines,
// "<script> status" and "<script> umount '<serial>'", by calling the
// stand-in in process; any other line still goes to /bin/sh.  For fuzzing
// and the soak, where a shell per request costs more than the library does.
void serveScriptInProcess(bool on);
// The stand-in's result when serving in process took the line, else -2.
int runScriptInProcess(const char *command);
}  // namespace sandbox

}  // namespace host

#endif
