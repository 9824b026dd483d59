// Benchmarks through the real libusbhosts.so in the sandbox: the two
// notification passes and the object list builder's append.
#include <benchmark/benchmark.h>

#include <string>

#include "common.h"

namespace {

// A NOTIFY 142 pass: read the listing, queue the deletes of the table the
// database holds (the previous pass's), publish a Host and a Device entry
// per device.
void usbPass(benchmark::State &state, const std::string &listing)
{
    (void)bench::library();
    host::resetHost();
    if (!host::sandbox::putUsbDevices(listing)) {
        state.SkipWithError("cannot write the listing");
        return;
    }
    bench::settle(SL_NOTIFY_USB_ADD_REMOVE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::notifyOnce(SL_NOTIFY_USB_ADD_REMOVE));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(listing.size()));
    host::resetHost();
}

void BM_UsbPassGateway(benchmark::State &state)
{
    usbPass(state, bench::readData(bench::kGatewayListing));
}
BENCHMARK(BM_UsbPassGateway)->Unit(benchmark::kMicrosecond);

void BM_UsbPassLarge(benchmark::State &state)
{
    usbPass(state, bench::largeListing(static_cast<int>(state.range(0))));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UsbPassLarge)->Arg(8)->Arg(32)->Arg(127)->Unit(benchmark::kMicrosecond)->Complexity();

// A NOTIFY 143 pass over 2 disks with 3 partitions.  Most of its time is the
// status script: every pass spawns /bin/sh, which runs the stand-in script
// (a shell line that starts the stand-in program) before the report is read.
void BM_StoragePass(benchmark::State &state)
{
    (void)bench::library();
    host::resetHost();
    if (!host::sandbox::putStorageReport(bench::readData(bench::kStorageReport))) {
        state.SkipWithError("cannot install the status script");
        return;
    }
    bench::settle(SL_NOTIFY_USB_MOUNT_UNMOUNT);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::notifyOnce(SL_NOTIFY_USB_MOUNT_UNMOUNT));
    }
    host::resetHost();
}
BENCHMARK(BM_StoragePass)->Unit(benchmark::kMillisecond);

// The type the public header gives it, so that a drift breaks the build.
using AddFn = decltype(&usb_utils_addPxslObj);

struct Builder {
    AddFn add;
    SlData **current;
};

Builder builder()
{
    const host::Library &lib = bench::library();
    Builder b{reinterpret_cast<AddFn>(lib.symbol("usb_utils_addPxslObj")),
              static_cast<SlData **>(lib.symbol("gpxSlData"))};
    if (b.add == nullptr || b.current == nullptr) {
        std::fprintf(stderr, "bench: the library lacks usb_utils_addPxslObj or gpxSlData\n");
        std::exit(1);
    }
    return b;
}

std::vector<std::string> names(int n, const char *stem)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(stem + std::to_string(i));
    }
    return v;
}

// One entry receiving N parameters: each append looks the entry up and
// checks the parameter is not there yet, as the builder must.
void BM_BuilderParams(benchmark::State &state)
{
    const Builder b = builder();
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> params = names(n, "Param");
    for (auto _ : state) {
        SlData data{};
        data.unServiceId = 7;
        *b.current = &data;
        b.add("Device.USB.USBHosts.Host.", params[0].c_str(), 42, "value", 1, OBJ_OP_ADD, 0);
        for (int i = 1; i < n; ++i) {
            b.add("Device.USB.USBHosts.Host.", params[i].c_str(), 43, "value", 1, OBJ_OP_ADD, 1);
        }
        benchmark::DoNotOptimize(data.pxObjList);
        *b.current = nullptr;
        host::releaseAll();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_BuilderParams)->RangeMultiplier(4)->Range(4, 1024)->Complexity();

// N entries of one table, each appended and then given a second parameter
// through its instance ordinal, as a pass over N devices does.
void BM_BuilderEntries(benchmark::State &state)
{
    const Builder b = builder();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SlData data{};
        data.unServiceId = 7;
        *b.current = &data;
        for (int i = 1; i <= n; ++i) {
            b.add("Device.USB.USBHosts.Host.", "Alias", 42, "CPE-USB-Hosts-1", i, OBJ_OP_ADD, 0);
            b.add("Device.USB.USBHosts.Host.", "Enable", 43, "1", i, OBJ_OP_ADD, 1);
        }
        benchmark::DoNotOptimize(data.pxObjList);
        *b.current = nullptr;
        host::releaseAll();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_BuilderEntries)->RangeMultiplier(4)->Range(4, 1024)->Complexity();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    (void)bench::library();  // sandbox and library before the first benchmark
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
