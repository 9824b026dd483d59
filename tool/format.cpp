// Escaping, column layout and JSON assembly for the simulator's outputs.
#include "format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "utf8.h"

namespace sim {

namespace {

// A cell in at most WIDTH characters: cut, and "…" for what was cut.
std::string cut(const std::string &text, size_t width)
{
    // A width of 0 means no cut, not an empty cell.
    if (widthOf(text) <= width || width == 0) {
        return text;
    }
    std::string out;
    size_t kept = 0;
    for (const char c : text) {
        const bool starts = !usbtext::isUtf8Continuation(static_cast<unsigned char>(c));
        // Stops at the first byte of character number WIDTH, which leaves room for the "…" and
        // never splits a multi-byte character: "abcdef" at width 5 gives "abcd…".
        if (starts && ++kept == width) {
            break;
        }
        out += c;
    }
    return out + "\u2026";
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : ", ") + parts[i];
    }
    return text;
}

}  // namespace

size_t widthOf(const std::string &text)
{
    size_t width = 0;
    for (const char c : text) {
        width += usbtext::isUtf8Continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    }
    return width;
}

std::string cell(const std::string &value)
{
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        const auto byte = static_cast<unsigned char>(value[i]);
        // C1 controls (U+0080 to U+009F) are escaped as the C0 ones are: a
        // terminal may take U+009B as CSI.
        const size_t length = usbtext::shownLength(value.data() + i, value.size() - i);
        // A length of 0 marks a byte that cannot be shown as it stands. Only that byte is escaped
        // and passed over, so the next one is judged afresh.
        if (length == 0) {
            // Room for the backslash, the x, two hex digits and the closing null.
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            out += escaped;
            ++i;
        } else {
            out.append(value, i, length);
            i += length;
        }
    }
    return out;
}

std::string table(const std::vector<std::vector<std::string>> &rows)
{
    // A limit of 0 turns the narrowing off, so each column keeps its full width.
    return table(rows, Fit{0, {}});
}

std::string table(const std::vector<std::vector<std::string>> &rows, const Fit &fit)
{
    std::vector<size_t> widths;
    for (const auto &row : rows) {
        for (size_t k = 0; k < row.size(); ++k) {
            // Rows may differ in length; a column is added when the first row reaches it.
            if (widths.size() <= k) {
                widths.push_back(0);
            }
            widths[k] = std::max(widths[k], widthOf(row[k]));
        }
    }
    // The widest line: every column and two blanks between columns.
    auto total = [&widths]() {
        // Widths 5, 3 and 4 make 12 + 2 * 2 = 16. The test for no columns keeps the unsigned size
        // - 1 from wrapping round.
        size_t sum = widths.empty() ? 0 : 2 * (widths.size() - 1);
        for (const size_t width : widths) {
            sum += width;
        }
        return sum;
    };
    // One character goes per round and the total is taken anew: widths 20 and 10 make 32, so with
    // a limit of 30 and a minimum of 15 for column 0 that column ends at 18. Once no named column
    // can give more, the lines stay wider than the limit.
    while (fit.limit != 0 && total() > fit.limit) {
        size_t *next = nullptr;
        for (const auto &[column, minimum] : fit.columns) {
            if (column < widths.size() && widths[column] > minimum) {
                next = &widths[column];
                break;
            }
        }
        if (next == nullptr) {
            break;
        }
        --*next;
    }
    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t k = 0; k < row.size(); ++k) {
            // A cell's closing mark ("Full*") survives its cut: "Sample Fl…*".
            const std::string &whole = row[k];
            // The mark is taken off, the rest cut to one character less, and the mark put back.
            // The column must be wider than 1, because cut() would take the remaining 0 as no
            // limit.
            const bool marked = whole.size() > 1 && whole.back() == '*' && widths[k] > 1 &&
                                widthOf(whole) > widths[k];
            const std::string shown = marked
                                          ? cut(whole.substr(0, whole.size() - 1), widths[k] - 1) + "*"
                                          : cut(whole, widths[k]);
            line += shown;
            if (k + 1 < row.size()) {
                // Padding counts characters of the text as shown, so the "…", several bytes but
                // one character, does not shift the next column.
                line.append(widths[k] - widthOf(shown) + 2, ' ');
            }
        }
        out += line + "\n";
    }
    return out;
}

size_t outputWidth()
{
    constexpr size_t kDefault = 100;
    constexpr size_t kWidest = 1000;
    const char *columns = std::getenv("COLUMNS");
    // Digits only and at most four of them, so the conversion cannot overflow; "120x" is passed
    // over, and "0" or "1001" fails the range test below. Each falls through to the terminal's
    // width.
    if (columns != nullptr && *columns != '\0' && std::strlen(columns) <= 4 &&
        std::strspn(columns, "0123456789") == std::strlen(columns)) {
        const size_t width = std::strtoul(columns, nullptr, 10);
        if (width > 0 && width <= kWidest) {
            return width;
        }
    }
    struct winsize size;
    // A terminal that reports 0 columns does not know its width, so the default is used, as it is
    // for a pipe or a file.
    if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return size.ws_col;
    }
    return kDefault;
}

std::string fitted(const std::string &line, size_t width) { return cut(line, width); }

std::string member(const char *name, const std::string &json)
{
    return host::jsonString(name) + ": " + json;
}

std::string object(const std::vector<std::string> &members) { return "{" + joined(members) + "}"; }

std::string array(const std::vector<std::string> &values) { return "[" + joined(values) + "]"; }

std::string jsonValue(const Value &value) { return value ? host::jsonString(*value) : "null"; }

}  // namespace sim
