// The kernel writes every line of its USB device listing with one fixed
// format per tag: fields of fixed width, blanks in fixed places, keys in a
// fixed order.  A line that is not so was changed on its way to us (tabs for
// blanks, blanks squeezed, a line cut, an HTML page's escapes, a hand's
// edit), whatever did it; the cause is guessed from what the line holds.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "paste.h"

namespace sim {

namespace {

// The formats, in the kernel's own printf notation.  Beside the standard
// conversions: %o is an endpoint's direction (I or O), %u the unit letter
// of an interval (m or u).  An older kernel (2.6) wrote the speed %3s wide;
// that form is read as well.
struct Format {
    const char *tag;
    const char *layout;
};
constexpr Format kFormats[] = {
    {"T:", "T:  Bus=%2.2d Lev=%2.2d Prnt=%2.2d Port=%2.2d Cnt=%2.2d Dev#=%3d Spd=%-4s MxCh=%2d"},
    {"T:", "T:  Bus=%2.2d Lev=%2.2d Prnt=%2.2d Port=%2.2d Cnt=%2.2d Dev#=%3d Spd=%-3s MxCh=%2d"},
    {"B:", "B:  Alloc=%3d/%3d us (%2d%%), #Int=%3d, #Iso=%3d"},
    {"D:", "D:  Ver=%2x.%02x Cls=%02x(%-5s) Sub=%02x Prot=%02x MxPS=%2d #Cfgs=%3d"},
    {"P:", "P:  Vendor=%04x ProdID=%04x Rev=%2x.%02x"},
    {"S:", "S:  Manufacturer=%.100s"},
    {"S:", "S:  Product=%.100s"},
    {"S:", "S:  SerialNumber=%.100s"},
    {"C:", "C:%c #Ifs=%2d Cfg#=%2d Atr=%02x MxPwr=%3dmA"},
    {"A:", "A:  FirstIf#=%2d IfCount=%2d Cls=%02x(%-5s) Sub=%02x Prot=%02x"},
    {"I:", "I:%c If#=%2d Alt=%2d #EPs=%2d Cls=%02x(%-5s) Sub=%02x Prot=%02x Driver=%s"},
    {"E:", "E:  Ad=%02x(%o) Atr=%02x(%-4s) MxPS=%4d Ivl=%d%us"},
};

bool isDigit(char c, bool hex)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return hex ? (std::isdigit(u) != 0 || (c >= 'a' && c <= 'f')) : std::isdigit(u) != 0;
}

// How far `line` follows `layout`: the column of the first byte that does
// not (the line's length when it ends early), or npos when all of it does;
// *where is the place in the layout it stopped at.  `squeezed` reads a run
// of blanks, literal or padding, as matched by a shorter run.
size_t followed(const std::string &line, const char *layout, bool squeezed, const char **where)
{
    size_t at = 0;
    const size_t size = line.size();
    for (const char *f = layout; *f != '\0';) {
        *where = f;
        if (*f == ' ' && squeezed) {
            size_t want = 0;
            for (; *f == ' '; ++f) {
                ++want;
            }
            size_t got = 0;
            for (; at < size && line[at] == ' '; ++at) {
                ++got;
            }
            if (got == 0 || got > want) {
                return at;
            }
            continue;
        }
        if (*f != '%') {
            if (at >= size || line[at] != *f) {
                return at;
            }
            ++at;
            ++f;
            continue;
        }
        ++f;
        const bool left = *f == '-';
        f += left ? 1 : 0;
        const bool zero = *f == '0';
        size_t width = 0;
        while (std::isdigit(static_cast<unsigned char>(*f)) != 0) {
            width = width * 10 + static_cast<size_t>(*f - '0');
            ++f;
        }
        size_t precision = 0;
        if (*f == '.') {
            ++f;
            while (std::isdigit(static_cast<unsigned char>(*f)) != 0) {
                precision = precision * 10 + static_cast<size_t>(*f - '0');
                ++f;
            }
        }
        const char conversion = *f++;
        const size_t start = at;
        switch (conversion) {
        case '%':
            if (at >= size || line[at] != '%') {
                return at;
            }
            ++at;
            break;
        case 'c':
            if (at >= size || (line[at] != ' ' && line[at] != '*')) {
                return at;
            }
            ++at;
            break;
        case 'o':
            if (at >= size || (line[at] != 'I' && line[at] != 'O')) {
                return at;
            }
            ++at;
            break;
        case 'u':
            if (at >= size || (line[at] != 'm' && line[at] != 'u')) {
                return at;
            }
            ++at;
            break;
        case 'd':
        case 'x': {
            // Right-aligned in its width: blanks, unless zero-padded, then
            // at least one digit; together exactly the width, or digits
            // alone when there are more.
            const bool hex = conversion == 'x';
            const size_t least = precision > 0 ? precision : 1;
            while (!zero && precision == 0 && at < size && line[at] == ' ') {
                ++at;
            }
            const size_t blanks = at - start;
            while (at < size && isDigit(line[at], hex)) {
                ++at;
            }
            const size_t digits = at - start - blanks;
            const size_t need = zero ? width : least;
            if (digits < need || digits < least) {
                return at;
            }
            if (blanks > 0 && (squeezed ? blanks + digits > width : blanks + digits != width)) {
                return start;
            }
            if (!squeezed && blanks + digits < width) {
                return start;
            }
            if (zero && digits < width) {
                return start;
            }
            break;
        }
        case 's':
            if (!left) {
                // The rest of the line: a string, which the kernel writes
                // only when there is one (%.100s), or a driver's name.
                if (precision > 0 && at >= size) {
                    return at;
                }
                if (precision > 0 && size - at > precision) {
                    return at + precision;
                }
                at = size;
                break;
            }
            // A word, left-aligned and padded with blanks to its width.
            while (at < size && line[at] != ' ' && line[at] != ')') {
                ++at;
            }
            if (at == start) {
                return at;
            }
            if (squeezed) {
                // Up to the width, leaving a blank that the layout goes on with.
                size_t word = at - start;
                const size_t from = at;
                for (; word < width && at < size && line[at] == ' '; ++word) {
                    ++at;
                }
                if (*f == ' ' && at > from && (at >= size || line[at] != ' ')) {
                    --at;
                }
                break;
            }
            for (size_t word = at - start; word < width; ++word) {
                if (at >= size || line[at] != ' ') {
                    return at;
                }
                ++at;
            }
            break;
        default:
            return at;
        }
    }
    return at == size ? std::string::npos : at;
}

}  // namespace

bool isKernelTag(const std::string &line)
{
    return line.size() >= 2 && line[0] != '\0' && std::strchr("TBDPSCIAE", line[0]) != nullptr &&
           line[1] == ':';
}

bool squeezedTag(const std::string &line)
{
    return line.size() >= 4 && std::strchr("TBDPSAE", line[0]) != nullptr && line[0] != '\0' &&
           line.compare(1, 2, ": ") == 0 && line[3] != ' ';
}

std::string formatFault(const std::string &line, bool squeezedPaste, bool *olderSpeed)
{
    size_t furthest = 0;
    const char *expected = nullptr;
    const char *layout = nullptr;
    bool known = false;
    bool squeezed = false;
    for (size_t i = 0; i < sizeof(kFormats) / sizeof(kFormats[0]); ++i) {
        const Format &format = kFormats[i];
        if (line.compare(0, 2, format.tag) != 0) {
            continue;
        }
        known = true;
        const char *where = nullptr;
        const size_t at = followed(line, format.layout, false, &where);
        if (at == std::string::npos) {
            // (The second T: format is read only when the first fails.)
            *olderSpeed = *olderSpeed || i == 1;
            return "";
        }
        if (at > furthest || expected == nullptr) {
            furthest = at;
            expected = where;
            layout = format.layout;
        }
        const char *ignored = nullptr;
        squeezed = squeezed || followed(line, format.layout, true, &ignored) == std::string::npos;
    }
    if (!known) {
        return "a tag the kernel does not write";
    }
    if (line.find('\t') != std::string::npos) {
        return "a tab where the kernel writes blanks (blanks turned into tabs, as unexpand or an "
               "editor does?)";
    }
    // C: and I: lines have no run of blanks of their own to lose: they are
    // taken as squeezed when the paste's other lines are.
    if (squeezed && line.find("  ") == std::string::npos &&
        (squeezedTag(line) || squeezedPaste)) {
        return "runs of blanks squeezed to one, where the kernel aligns its fields (a web form's "
               "or a chat's paste?): a device string loses its own blanks with them";
    }
    if (line[0] == 'S' && line.back() == '=') {
        return "an empty string, which the kernel never writes: trailing blanks taken off by an "
               "editor?";
    }
    if (furthest >= line.size()) {
        return "the line ends at column " + std::to_string(line.size()) +
               ", short of the kernel's " + line.substr(0, 2) +
               " line: cut in the middle of a line?";
    }
    // The field of the layout it stopped in, from the blank before it.
    std::string field;
    if (expected != nullptr) {
        const char *start = expected;
        while (start > layout && start[-1] != ' ' && start[-1] != '(') {
            --start;
        }
        const char *end = std::strpbrk(expected, " ()");
        field = end == nullptr ? std::string(start) : std::string(start, end);
    }
    const size_t shown = std::min<size_t>(line.size() - furthest, 12);
    return "not as the kernel writes a " + line.substr(0, 2) + " line at column " +
           std::to_string(furthest + 1) + " (\"" + line.substr(furthest, shown) + "\"" +
           (field.empty() ? std::string() : " where it writes " + field) +
           "): edited, or cut and joined?";
}

}  // namespace sim
