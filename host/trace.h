// The JSON trace line of a request served (docs/trace.md), the text helpers
// it is written with (JSON string literals, UTF-8 sequences, lines), and the
// same entries described for a reader.
#ifndef USBHOSTS_HOST_TRACE_H
#define USBHOSTS_HOST_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "request.h"
#include "usbhosts/usbhosts.h"

namespace host {

// Builds the JSON trace line of a request served (docs/trace.md): without,
// then with what it spawned and what applying its response refused.
std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries);
std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries,
                      const std::vector<std::string> &spawned,
                      const std::vector<std::string> &refused);
// Text as a JSON string literal, quotes included; bytes that are not part of
// valid UTF-8 become \u00XX, and so do the C1 controls (U+0080 to U+009F),
// which a terminal showing the JSON may take as ESC sequences.
std::string jsonString(const std::string &text);
// Texts as a JSON array of string literals.
std::string jsonStrings(const std::vector<std::string> &texts);
// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string &text);

// Parameters for a reader, one a line after indent: "Alias#42 = \"a\"", the
// value as a JSON string literal so that every byte shows.
std::string describe(const std::vector<Param> &params, const std::string &indent = "");
// Entries for a reader: "add Device.USB.USBHosts.Host." after indent, then
// its parameters indented two more.
std::string describe(const std::vector<Entry> &entries, const std::string &indent = "");

}  // namespace host

#endif
