// Taking off what a paste tool adds around the file: a byte order mark, \r\n
// line ends and a prefix that every line carries.  Each is unambiguous: the
// kernel and the status script write none of them.
#include <algorithm>

#include "paste.h"

namespace sim {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Characters a quoting mail program or an indenting editor puts in front.
bool isQuoting(char c) { return c == ' ' || c == '\t' || c == '>'; }

// A line of quoting alone ("> ", ">") stands for an empty line.
bool quotingOnly(const std::string &line)
{
    return std::all_of(line.begin(), line.end(), isQuoting);
}

std::string visible(const std::string &prefix)
{
    std::string shown;
    for (const char c : prefix) {
        shown += c == '\t' ? std::string("\\t") : std::string(1, c);
    }
    return shown;
}

// "     7\tT:  Bus=...": cat -n's number of every line, counted from 1, and
// its tab; empty lines are numbered as well.
bool numbered(const std::vector<std::string> &lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const size_t digits = line.find_first_not_of(' ');
        const size_t tab = line.find('\t');
        if (digits == std::string::npos || tab == std::string::npos || tab <= digits ||
            line.find_first_not_of("0123456789", digits) != tab ||
            line.substr(digits, tab - digits) != std::to_string(i + 1)) {
            return false;
        }
    }
    return !lines.empty();
}

}  // namespace

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Paste unwrapped(const std::string &text)
{
    Paste paste;
    std::string body = text;
    if (body.rfind(kByteOrderMark, 0) == 0) {
        body.erase(0, sizeof(kByteOrderMark) - 1);
        paste.warnings.push_back(
            "line 1: starts with a byte order mark (an editor's, U+FEFF): taken off");
    }
    std::vector<std::string> lines = linesOf(body);
    size_t crlf = 0;
    size_t firstCrlf = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i].back() == '\r') {
            lines[i].pop_back();
            firstCrlf = crlf == 0 ? i + 1 : firstCrlf;
            ++crlf;
        }
    }
    if (crlf != 0) {
        paste.warnings.push_back("line " + std::to_string(firstCrlf) + ": " + std::to_string(crlf) +
                                 " of " + std::to_string(lines.size()) +
                                 " lines have \\r\\n line ends (a mail program's or Windows'): "
                                 "read with \\n, as the gateway writes them");
    }
    const bool counted = numbered(lines);
    if (counted) {
        for (std::string &line : lines) {
            line.erase(0, line.find('\t') + 1);
        }
        paste.warnings.push_back(
            "line 1: every line starts with its number and a tab (cat -n's output): taken off");
    }
    // The longest run of quoting characters that every line with more than
    // quoting begins with.
    std::string prefix;
    bool first = true;
    for (const std::string &line : lines) {
        if (quotingOnly(line)) {
            continue;
        }
        size_t own = 0;
        while (own < line.size() && isQuoting(line[own])) {
            ++own;
        }
        if (first) {
            prefix = line.substr(0, own);
            first = false;
            continue;
        }
        size_t common = 0;
        while (common < prefix.size() && common < own && prefix[common] == line[common]) {
            ++common;
        }
        prefix.resize(common);
    }
    if (!prefix.empty()) {
        for (std::string &line : lines) {
            line = quotingOnly(line) ? std::string() : line.substr(prefix.size());
        }
        paste.warnings.push_back("line 1: every line starts with \"" + visible(prefix) +
                                 "\" (a quoted or indented paste): taken off");
    }
    if (crlf == 0 && prefix.empty() && !counted) {
        paste.served = body;
        return paste;
    }
    for (const std::string &line : lines) {
        paste.served += line + "\n";
    }
    // A text that ended without a line end keeps ending without one.
    if (!body.empty() && body.back() != '\n') {
        paste.served.pop_back();
    }
    return paste;
}

}  // namespace sim
