/*
 * Fills each line greedily, word by word, and never splits a word, so one wider than the width
 * overruns it.
 */
#include "wrap.h"

#include "format.h"

namespace sim {

std::string wrapped(const std::string &text, size_t width)
{
    constexpr char kIndent[] = "    ";
    std::string out;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        // A word with the blank before it.
        const size_t blank = text.find(' ', at + 1);
        const std::string word = text.substr(at, blank == std::string::npos ? blank : blank - at);
        const size_t own = word.find_first_not_of(' ');
        // A piece of blanks alone never starts a line; at width 10, "alpha beta" just fits and "
        // gamma" breaks.
        if (own != std::string::npos && !line.empty() && line != kIndent &&
            widthOf(line + word) > width) {
            out += line + "\n";
            line = kIndent + word.substr(own);
        } else {
            line += word;
        }
        at = blank == std::string::npos ? text.size() : blank;
    }
    // Empty text still gives "\n".
    return out + line + "\n";
}

}  // namespace sim
