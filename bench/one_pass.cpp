// One request and nothing else, for an instruction count under callgrind
// (bench/run counts only what runs inside the handler).
//
//   usbhosts-one-pass usb-gateway | usb-large N [empty] | storage [P [empty]]
//                     | storage-smallest P [empty] | modify K | listing N
//                     | report P | report-smallest P
//   usb-large N: a NOTIFY 142 over a generated listing of N devices; the
//                database holds the previous pass's table unless "empty".
//   storage P:   a NOTIFY 143 over a report of P partitions (default: the
//                2-disk seed), likewise.
//   storage-smallest P: the same over a report in the grammar's smallest
//                form (bench/inputs.h), 4679 partitions at its bound.
//   modify K:    a MODIFY disabling the first of K MountedDevice instances
//                (K disks of one partition each): one unmount, K deletes,
//                K - 1 fresh rows.
//   listing N:   writes the generated listing of N devices to stdout.
//   report P:    writes the generated status report of P partitions to stdout;
//                report-smallest P, the one in the smallest form.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "common.h"

// The one call counted: bench/run gives callgrind --toggle-collect with this
// name, so that the settling pass and the set-up are left out.
extern "C" int32_t usbhosts_measured_call(SlData *data);
extern "C" __attribute__((noinline)) int32_t usbhosts_measured_call(SlData *data)
{
    return bench::library().call(host::callbackTable(), data);
}

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "usb-gateway";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool empty = argc > 3 && std::strcmp(argv[3], "empty") == 0;
    if (what == "listing") {
        std::cout << bench::largeListing(n > 0 ? n : 127);
        return 0;
    }
    if (what == "report") {
        std::cout << bench::storageReport(n > 0 ? n : 64);
        return 0;
    }
    if (what == "report-smallest") {
        std::cout << bench::smallestReport(n > 0 ? n : 4679);
        return 0;
    }
    (void)bench::library();
    uint32_t id = SL_NOTIFY_USB_ADD_REMOVE;
    bool ok = true;
    if (what == "usb-gateway") {
        ok = host::sandbox::putUsbDevices(bench::readData(bench::kGatewayListing));
    } else if (what == "usb-large") {
        ok = host::sandbox::putUsbDevices(bench::largeListing(n > 0 ? n : 127));
    } else if (what == "storage") {
        ok = host::sandbox::putStorageReport(n > 0 ? bench::storageReport(n)
                                                   : bench::readData(bench::kStorageReport));
        id = SL_NOTIFY_USB_MOUNT_UNMOUNT;
    } else if (what == "storage-smallest") {
        ok = host::sandbox::putStorageReport(bench::smallestReport(n > 0 ? n : 4679));
        id = SL_NOTIFY_USB_MOUNT_UNMOUNT;
    } else if (what == "modify") {
        // The first disk is disabled: the script reports the others after.
        std::string disks;
        for (int disk = 0; disk < n; ++disk) {
            disks += "disk SER" + std::to_string(disk) +
                     " Tessel Stick 64\npartitions 1\n"
                     "partition /mnt/usb" +
                     std::to_string(disk) + " vfat 29.8G 4.2G 25.6G 14%\n";
        }
        const std::string report = "disks " + std::to_string(n) + "\n" + disks;
        const size_t second = disks.find("disk SER1");
        const std::string after = "disks " + std::to_string(n - 1) + "\n" +
                                  (second == std::string::npos ? "" : disks.substr(second));
        ok = n > 0 && host::sandbox::putStorageReport(report, {after});
        id = SL_NOTIFY_USB_MOUNT_UNMOUNT;
    } else {
        std::fprintf(stderr,
                     "usage: %s usb-gateway | usb-large N [empty] | storage [P [empty]] "
                     "| storage-smallest P [empty] | modify K | listing N | report P "
                     "| report-smallest P\n",
                     argv[0]);
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "one-pass: cannot put the input in place\n");
        return 1;
    }
    // The database holds the previous pass's table, as on a gateway.
    if (!empty) {
        bench::settle(id);
    }
    // With the heap probe preloaded (bench/run), its counts start again here,
    // so that its last line is the measured request's alone.
    using Mark = void (*)();
    if (const auto mark = reinterpret_cast<Mark>(dlsym(RTLD_DEFAULT, "heap_probe_mark"))) {
        mark();
    }
    int32_t result;
    {
        host::Request request(what == "modify" ? SL_OP_MODIFY : SL_OP_NOTIFY);
        if (what == "modify") {
            request.addObject("Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.1.", 83,
                              {{"Enable", "false", 84}});
        } else {
            request.notify(id, {{"Product", "x"}});
        }
        result = usbhosts_measured_call(request.data());
    }
    host::releaseAll();
    return result == 0 ? 0 : 1;
}
