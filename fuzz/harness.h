// What both fuzz targets share: the process set-up (sandbox, library), one
// request served through the stand-in host, and the checks that every
// outcome must pass whatever the input was.  A failed check prints why and
// aborts, so that libFuzzer keeps the input and the replay fails loudly.
#ifndef USBHOSTS_FUZZ_HARNESS_H
#define USBHOSTS_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

// libFuzzer's entry points, defined by each target (the replay calls them too).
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

// A fresh host (empty database, nothing captured) with every log message
// formatted, then one NOTIFY request with a "Product" parameter, applied.
host::Outcome notify(uint32_t id);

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
