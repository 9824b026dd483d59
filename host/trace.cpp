// The JSON trace line of a request served, the text helpers it is written
// with, and the same entries described for a reader.
#include <cstdio>

#include "host.h"
#include "utf8.h"

namespace host {

using namespace detail;

namespace {

// Appends the inside of a JSON string literal; the caller adds the quotes. ASCII is handled byte
// by byte, a longer sequence as a unit, and a length of 0 from utf8Length sends the byte to the
// escape at the end.
void appendUtf8Checked(std::string &out, const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        // Where plain char is signed, a byte such as 0xC3 would be negative, pass the test below
        // as ASCII and be printed sign-extended.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const size_t length = usbtext::utf8Length(text.data() + i, text.size() - i);
        if (length != 0 && usbtext::isC1(text.data() + i, text.size() - i)) {
            char escaped[7];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x",
                          static_cast<unsigned char>(text[i + 1]));
            out += escaped;
            i += length;
        } else if (length != 0) {
            out.append(text, i, length);
            i += length;
        } else {
            char escaped[7];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
            ++i;
        }
    }
}

}  // namespace

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    appendUtf8Checked(out, text);
    out += '"';
    return out;
}

// An empty list gives "[]".
std::string jsonStrings(const std::vector<std::string> &texts)
{
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(texts[i]);
    }
    return out + "]";
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        // For a last line without a line feed this lands one past the size, which ends the loop. A
        // final line feed adds no empty line.
        start = end + 1;
    }
    return lines;
}

// Builds the object by hand on a single line. Paths, parameter names and values go through
// jsonString, which escapes line feeds; the request and kind names are inserted as they are.
// notify_id is null unless servedAs gives "NOTIFY".
std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries)
{
    const std::string served = servedAs(data.iOps);
    std::string line =
        "{\"request\": \"" + served + "\", \"ops\": " + std::to_string(data.iOps) +
        ", \"notify_id\": " + (served == "NOTIFY" ? std::to_string(data.unNotifyId) : "null") +
        ", \"result\": " + std::to_string(data.iResult) +
        ", \"returned\": " + std::to_string(returned) + ", \"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        // The separator goes before every entry but the first, since JSON allows no trailing
        // comma.
        line += i == 0 ? "" : ", ";
        line += "{\"op\": \"" + std::string(kindName(entry.kind)) +
                "\", \"path\": " + jsonString(entry.path) +
                ", \"obj_id\": " + std::to_string(entry.objId) + ", \"params\": [";
        for (size_t k = 0; k < entry.params.size(); ++k) {
            const Param &param = entry.params[k];
            line += k == 0 ? "" : ", ";
            line += "{\"name\": " + jsonString(param.name) +
                    ", \"id\": " + std::to_string(param.id) +
                    ", \"value\": " + jsonString(param.value) + "}";
        }
        line += "]}";
    }
    line += "]}";
    return line;
}

// Extends the shorter form instead of repeating it, so the members they share stay the same in
// both.
std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries,
                      const std::vector<std::string> &spawned,
                      const std::vector<std::string> &refused)
{
    std::string line = traceLine(data, returned, entries);
    // Takes off the closing brace so that two more members fit into the same object; the shorter
    // form must therefore keep ending in "}".
    line.pop_back();
    return line + ", \"spawned\": " + jsonStrings(spawned) +
           ", \"refused\": " + jsonStrings(refused) + "}";
}

// Only the value is escaped; the name is printed raw. No parameters give an empty text.
std::string describe(const std::vector<Param> &params, const std::string &indent)
{
    std::string text;
    for (const Param &param : params) {
        text += indent + param.name + "#" + std::to_string(param.id) + " = " +
                jsonString(param.value) + "\n";
    }
    return text;
}

// An entry without parameters is just its heading line. The deeper indent passed on sets
// parameters apart from the next entry.
std::string describe(const std::vector<Entry> &entries, const std::string &indent)
{
    std::string text;
    for (const Entry &entry : entries) {
        text += indent + kindName(entry.kind) + " " + entry.path + "\n" +
                describe(entry.params, indent + "  ");
    }
    return text;
}

}  // namespace host
