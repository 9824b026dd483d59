// What both fuzz targets share: the process set-up (sandbox, library), one
// request served through the stand-in host, and the checks that every
// outcome must pass whatever the input was.  A failed check prints why and
// aborts, so that libFuzzer keeps the input and the replay fails loudly.
#ifndef USBHOSTS_FUZZ_HARNESS_H
#define USBHOSTS_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

// libFuzzer's entry points (the replay calls them too): the set-up, defined
// once in harness.cpp, and the input, defined by each target.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

// Name of the input being run, shown when a check fails (set by the replay).
extern std::string gCurrentInput;

// Once per process, before the first input: keeps the directories named on
// the command line visible, enters the sandbox and loads the library.  Exits
// with 77 when the machine cannot give the process a private mount namespace.
void setUp(int argc, char **argv);

const host::Library &library();

// An input is the target's own text, optionally followed by this marker and
// a description of the database the request starts from; without the
// marker the database is empty.
inline constexpr char kDbMarker[] = "\n==db==\n";
// The text before the marker, and the description after it ("" without).
std::pair<std::string, std::string> splitDb(const uint8_t *data, size_t size);

// Puts a described database into the fresh host, one object per line:
//   "!"                  the host hands names without their trailing dot
//   "H<n> <name>"        Host instance n (a Device sub-object with "D<n>")
//   "M<n> <serial>"      MountedDevice instance n with that SerialNumber
//   "O<id> <path>"       any object with any id at any path (raw: only when
//                        allowed; a host's catalogue gives ids by path)
// <n> is an instance number; anything else takes the table's next one.
// Other lines are ignored.
void putDatabase(const std::string &description, bool allowRaw);

// The objects a refresh reads with its instances' id, as the host hands
// them out (without their dot under "!").
std::vector<std::string> instancesRead(const char *dbPath, int16_t objId);

// A fresh host (nothing captured) with every log message formatted and the
// described database.
void resetHost(const std::string &database, bool allowRaw);

// One NOTIFY request with a "Product" parameter, applied.
host::Outcome notify(uint32_t id);

// "Device.USB." for "Device.USB" and "Device.USB.".
std::string withDot(const std::string &path);

// Checks that the response opens with exactly one delete entry per instance
// read (names compared with their trailing dot) and that none of those
// instances is left once it was applied; returns the index of the first
// entry after the deletes.
size_t checkDeletes(const host::Outcome &out, const std::vector<std::string> &read);

// Prints what went wrong, the input's name and the outcome, then aborts.
[[noreturn]] void fail(const std::string &why, const host::Outcome &out);

// Checks that hold for every pass: the handler's result, no node the host
// did not hand out, and every add entry's parameters known to the catalogue
// with the catalogue's id.
void checkCommon(const host::Outcome &out);

// True when text is the prefix followed by a decimal number from 0 to max.
bool isNumbered(const std::string &text, const char *prefix, long max);

}  // namespace fuzz

#endif
