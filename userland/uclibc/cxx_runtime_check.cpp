// Run once on every C++ runtime scripts/libstdcxx-build makes, under
// qemu-mips with the C library's own loader, before the runtime is cached:
// the faults a runtime built outside the compiler's tree can have and still
// link.  A throw caught two frames up (the unwinder finding the tables
// through _dl_find_object), std::thread and std::mutex (gthreads built in,
// not silently left out), and iostreams and std::string in the C locale.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

[[gnu::noinline]] void thrower(int depth) {
    if (depth == 0) throw std::runtime_error("unwound");
    thrower(depth - 1);
}

bool unwinds() {
    try {
        thrower(2);
    } catch (const std::runtime_error& error) {
        return std::strcmp(error.what(), "unwound") == 0;
    }
    return false;
}

bool threads() {
    std::mutex lock;
    int counted = 0;
    std::thread workers[4];
    for (auto& worker : workers)
        worker = std::thread([&] {
            for (int i = 0; i < 1000; ++i) {
                std::lock_guard<std::mutex> held(lock);
                ++counted;
            }
        });
    for (auto& worker : workers) worker.join();
    return counted == 4000;
}

bool streams() {
    std::ostringstream out;
    out << "bus " << 3 << ' ' << 1.5;
    return out.str() == std::string("bus 3 1.5");
}

}  // namespace

int main() {
    const struct {
        const char* name;
        bool (*check)();
    } checks[] = {{"exceptions", unwinds}, {"threads", threads}, {"streams", streams}};
    int failed = 0;
    for (const auto& c : checks) {
        bool ok = c.check();
        std::printf("%s: %s\n", c.name, ok ? "ok" : "FAILED");
        failed += ok ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}
