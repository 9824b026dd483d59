// The JSON trace line of a request served, the text helpers it is written
// with, and the same entries described for a reader.
#include <cstdio>

#include "internal.h"

namespace host {

using namespace detail;

namespace {

void appendUtf8Checked(std::string &out, const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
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
        const size_t length = utf8Length(text, i);
        if (length != 0 && isC1(text, i)) {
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

bool isC1(const std::string &text, size_t at)
{
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xc2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

size_t utf8Length(const std::string &text, size_t at)
{
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at >= text.size()) {
        return 0;
    }
    const unsigned char c = byteAt(at);
    if (c < 0x80) {
        return 1;
    }
    // The length of a well-formed sequence and the range of its second
    // byte, which excludes overlong forms, surrogates and values above
    // U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    }
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = byteAt(at + k);
        if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xbf)) {
            return 0;
        }
    }
    return length;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    appendUtf8Checked(out, text);
    out += '"';
    return out;
}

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
        start = end + 1;
    }
    return lines;
}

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

std::string traceLine(const SlData &data, int32_t returned, const std::vector<Entry> &entries,
                      const std::vector<std::string> &spawned,
                      const std::vector<std::string> &refused)
{
    std::string line = traceLine(data, returned, entries);
    line.pop_back();
    return line + ", \"spawned\": " + jsonStrings(spawned) +
           ", \"refused\": " + jsonStrings(refused) + "}";
}

std::string describe(const std::vector<Param> &params, const std::string &indent)
{
    std::string text;
    for (const Param &param : params) {
        text += indent + param.name + "#" + std::to_string(param.id) + " = " +
                jsonString(param.value) + "\n";
    }
    return text;
}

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
