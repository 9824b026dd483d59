// A cause a whole paste shares (tabs for blanks on every line) is named
// once, at its first line, with the count of lines, not a hundred times.
#include "paste.h"

namespace sim {

void Tally::add(const std::string &cause, size_t line)
{
    for (Count &count : counts_) {
        if (count.cause == cause) {
            ++count.lines;
            return;
        }
    }
    counts_.push_back({cause, line, 1});
}

void Tally::into(std::vector<std::string> &warnings) const
{
    for (const Count &count : counts_) {
        warnings.push_back("line " + std::to_string(count.first) + ": " + count.cause +
                           (count.lines > 1 ? " (and " + std::to_string(count.lines - 1) +
                                                  " more lines)"
                                            : ""));
    }
}

}  // namespace sim
