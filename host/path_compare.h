// Paths and names as the stand-in's database compares them: the trailing
// dot of an object path, and byte comparisons for its inner loops.
#ifndef USBHOSTS_HOST_PATH_COMPARE_H
#define USBHOSTS_HOST_PATH_COMPARE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace host::detail {

// "Device.USB." for "Device.USB" and "Device.USB."; "" stays "".
inline std::string withDot(const std::string &path)
{
    if (path.empty() || path.back() == '.') {
        return path;
    }
    return path + ".";
}

// Byte comparisons eight bytes at a time and without the C library, whose
// calls the fuzzing build's interceptors wrap and hand to the fuzzer; the
// stand-in is not what is being fuzzed.
inline size_t commonPrefix(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= common; at += sizeof(uint64_t)) {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, a.data() + at, sizeof(wa));
        std::memcpy(&wb, b.data() + at, sizeof(wb));
        if (wa != wb) {
            break;
        }
    }
    while (at < common && a[at] == b[at]) {
        ++at;
    }
    return at;
}
inline bool sameBytes(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && commonPrefix(a, b) == a.size();
}
inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && commonPrefix(text, prefix) == prefix.size();
}
// Digits only, at least one; a plain loop, for the same reason (a
// find_first_not_of looks each byte up with memchr).
inline bool isDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace host::detail

#endif
