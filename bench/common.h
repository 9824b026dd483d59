// Shared by the benchmarks and the one-pass program: the sandbox and the
// library set up once per process, the inputs, and one request served the
// way the daemon serves it (without the stand-in's own snapshot, trace and
// response application, so that what is measured is the library's call and
// the host calls it makes).
#ifndef USBHOSTS_BENCH_COMMON_H
#define USBHOSTS_BENCH_COMMON_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host.h"
#include "inputs.h"

namespace bench {

// The inputs are files of tests/data/, which the tests and the fuzz seeds
// draw on too: an 8-device gateway listing and a report of 2 disks with 3
// partitions.
inline constexpr char kGatewayListing[] = "usb/gateway.txt";
inline constexpr char kStorageReport[] = "storage/two_disks.txt";

inline std::string readData(const char *name)
{
    const std::string path = std::string(USBHOSTS_BENCH_DATA) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Once per process: the sandbox (for the fixed paths) and the library.
inline const host::Library &library()
{
    static const host::Library &lib = []() -> const host::Library & {
        // Output written at exit (callgrind's) lands in the working folder,
        // which must survive the tmpfs laid over /tmp.
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) != nullptr) {
            host::sandbox::keepVisible(cwd);
        }
        return host::processLibraryOrExit("bench");
    }();
    return lib;
}

// One NOTIFY with a "Product" parameter, served by a direct call of the
// handler; every node made for or during it is released afterwards.
inline int32_t notifyOnce(uint32_t id)
{
    int32_t result;
    {
        host::Request request(SL_OP_NOTIFY);
        request.notify(id, {{"Product", "x"}});
        result = library().call(host::callbackTable(), request.data());
    }
    host::releaseAll();
    return result;
}

// Puts the table one pass publishes into the database, so that a measured
// pass also queues the deletes of the table it replaces, as on a gateway.
inline void settle(uint32_t id)
{
    host::Request request(SL_OP_NOTIFY);
    request.notify(id, {{"Product", "x"}});
    const host::Outcome out = request.run(library());
    if (out.result != 0 || !out.refused.empty()) {
        std::fprintf(stderr, "bench: the settling pass failed (result %d, %zu refused)\n",
                     out.result, out.refused.size());
        std::exit(1);
    }
}

}  // namespace bench

#endif
