// Bytes that neither the kernel's listing nor the status script's report
// holds, however the device names itself: a terminal's colour codes, other
// control bytes, text that is not UTF-8 or was read as Windows-1252 and
// written out again, a web page's HTML escapes.
#include <cstdio>
#include <cstring>

#include "paste.h"
#include "utf8.h"

namespace sim {

namespace {

std::string hexByte(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", byte);
    return text;
}

bool htmlEscaped(const std::string &line)
{
    for (const char *escape : {"&gt;", "&lt;", "&amp;", "&quot;", "&nbsp;", "&#"}) {
        if (line.find(escape) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string bytesFault(const std::string &line)
{
    for (size_t at = 0; at < line.size();) {
        const unsigned char byte = static_cast<unsigned char>(line[at]);
        if (byte == 0x1b && at + 1 < line.size() && line[at + 1] == '[') {
            return "terminal colour codes (ESC [ ... m, as grep --color=always writes them): "
                   "the library takes them for part of the text";
        }
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            return "a control byte (" + hexByte(byte) + " at column " + std::to_string(at + 1) +
                   ") that no listing or report holds";
        }
        const size_t length = usbtext::utf8Length(line.data() + at, line.size() - at);
        if (length == 0) {
            return "a byte that is not UTF-8 (" + hexByte(byte) + " at column " +
                   std::to_string(at + 1) +
                   "): re-encoded as Windows-1252 or Latin-1? The gateway writes UTF-8";
        }
        // "Ã¼" for "ü": the two bytes of a UTF-8 letter, each read as a
        // Windows-1252 character and written out as UTF-8 again.
        const unsigned char next = at + 1 < line.size() ? static_cast<unsigned char>(line[at + 1]) : 0;
        if (byte == 0xc3 && (next == 0x82 || next == 0x83) && at + 3 < line.size() &&
            static_cast<unsigned char>(line[at + 2]) == 0xc2 &&
            static_cast<unsigned char>(line[at + 3]) >= 0x80) {
            return "UTF-8 read as Windows-1252 and written out again (\"" + line.substr(at, 4) +
                   "\" at column " + std::to_string(at + 1) + ")";
        }
        at += length;
    }
    if (htmlEscaped(line)) {
        return "HTML escapes (&gt; for >, &amp; for &): copied from a web page?";
    }
    return "";
}

}  // namespace sim
