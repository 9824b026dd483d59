// One notification pass and nothing else, for an instruction count under
// callgrind (bench/run counts only what runs inside the handler).
//
//   usbhosts-one-pass usb-gateway | usb-large N | storage
#include <cstdlib>
#include <cstring>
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
    (void)bench::library();
    uint32_t id = SL_NOTIFY_USB_ADD_REMOVE;
    bool ok = true;
    if (what == "usb-gateway") {
        ok = host::sandbox::putUsbDevices(bench::readData(bench::kGatewayListing));
    } else if (what == "usb-large") {
        ok = host::sandbox::putUsbDevices(bench::largeListing(argc > 2 ? std::atoi(argv[2]) : 127));
    } else if (what == "storage") {
        ok = host::sandbox::putStorageReport(bench::readData(bench::kStorageReport));
        id = SL_NOTIFY_USB_MOUNT_UNMOUNT;
    } else {
        std::fprintf(stderr, "usage: %s usb-gateway | usb-large N | storage\n", argv[0]);
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "one-pass: cannot put the input in place\n");
        return 1;
    }
    // The database holds the previous pass's table, as on a gateway.
    bench::settle(id);
    int32_t result;
    {
        host::Request request(SL_OP_NOTIFY);
        request.notify(id, {{"Product", "x"}});
        result = usbhosts_measured_call(request.data());
    }
    host::releaseAll();
    return result == 0 ? 0 : 1;
}
