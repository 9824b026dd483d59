// The tests' stand-in for the gateway's storage status script: serves a
// prepared report and records the serial numbers it is asked to unmount.
// It is one program (status_stand_in_main.cpp), installed by the sandbox at
// the script's fixed path and run by /bin/sh; where the fuzz targets and the
// soak take a command line of the library's own form in process, they call
// the same function.
//
//   status          copy the current report to /tmp/usb_info.txt (0); without
//                   a current report, remove /tmp/usb_info.txt (1)
//   umount SERIAL   record SERIAL exactly as received, in the next free file
//                   1, 2, ... of usb_automount_status.umount/ (1 when it
//                   cannot); then 2 for more than one word after umount; 1,
//                   the disk kept, when a line of usb_automount_status.busy
//                   equals SERIAL (a busy disk that would not unmount); else
//                   the next prepared report, if any, becomes the current
//                   one (0): the test that prepares the reports says what
//                   an unmount leaves mounted
//   anything else   2, nothing done
#ifndef USBHOSTS_HOST_STATUS_STAND_IN_H
#define USBHOSTS_HOST_STATUS_STAND_IN_H

#include <string>
#include <vector>

namespace host::status_stand_in {

// Serves one run: args are the words after the script's path.  The result
// is the program's exit status; *why says what went wrong when it is not 0.
int serve(const std::vector<std::string> &args, std::string *why);

}  // namespace host::status_stand_in

#endif
