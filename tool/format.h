// Text and JSON pieces the simulator's outputs share.
#ifndef USBHOSTS_TOOL_FORMAT_H
#define USBHOSTS_TOOL_FORMAT_H

#include <optional>
#include <string>
#include <vector>

namespace sim {

using Value = std::optional<std::string>;  // a parameter's value, or absent

// A value as one terminal cell: control characters (C0, DEL and the C1
// controls U+0080 to U+009F) and bytes that are not UTF-8 as \xNN, one
// escape a byte, so that one value never spans lines or upsets the terminal.
std::string cell(const std::string &value);

// The characters a text takes on a terminal: every byte but UTF-8
// continuation bytes starts one (cell() leaves no other multi-byte text).
size_t widthOf(const std::string &text);

// Rows of cells as aligned columns, two blanks apart, each row one line; the
// last column is not padded.  Widths count characters, not bytes.
std::string table(const std::vector<std::vector<std::string>> &rows);

// A width for a table's lines: while they would be wider, the first of the
// columns named that is wider than its minimum gives up a character (a
// column may be named again with a smaller minimum, after others); a cell
// cut to its column ends with "…".
struct Fit {
    size_t limit;
    std::vector<std::pair<size_t, size_t>> columns;  // column, minimum width
};
std::string table(const std::vector<std::vector<std::string>> &rows, const Fit &fit);

// The width text output is laid out for: COLUMNS when it holds a number,
// else the terminal's on standard output, else 100.
size_t outputWidth();

// A line cut to WIDTH characters, "…" for what was cut.
std::string fitted(const std::string &line, size_t width);

// A JSON member "name": value, value already in JSON.
std::string member(const char *name, const std::string &json);
// A JSON object of members.
std::string object(const std::vector<std::string> &members);
// A JSON array of values already in JSON.
std::string array(const std::vector<std::string> &values);
// A JSON string, or null for an absent value.
std::string jsonValue(const Value &value);

}  // namespace sim

#endif
