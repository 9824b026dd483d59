// A customer's paste checked before it is served: what a mail program, an
// editor or a terminal added to the file is taken off where that is
// unambiguous (a byte order mark, a prefix on every line, \r\n line ends, a
// shell prompt or a kernel log line in a listing), and everything else that
// the kernel's listing or the status script's report would never hold is
// named by its line.  The text served is what
// the library would read on the gateway.
#ifndef USBHOSTS_TOOL_PASTE_H
#define USBHOSTS_TOOL_PASTE_H

#include <string>
#include <vector>

namespace sim {

struct Paste {
    std::string served;                 // the text put at the library's path
    std::vector<std::string> warnings;  // "line 7: ...": the line, then the cause
};

// What a paste tool added, taken off: a byte order mark, \r\n line ends, a
// prefix every line carries ("> ", blanks).  Shared by both inputs.
Paste unwrapped(const std::string &text);

// A USB device listing: prompts and kernel log lines left out; lines that
// are no tag line or not in the kernel's layout for their tag, bytes no
// listing holds, blocks cut short or without a T: line, a second root hub
// of a bus, a device number repeated, a device whose hub is missing.
Paste checkedListing(const std::string &text);

// A storage report: records out of step (a word too many or too long), an
// empty serial number, bytes no report holds, a report cut short, lines
// after its last record.
Paste checkedReport(const std::string &text);

// A disk of a storage report, with the mount paths of its partitions, as
// far as the report can be read in step.
struct ReportDisk {
    std::string serial;
    std::vector<std::string> paths;
    size_t firstLine = 0;  // its serial line and its last partition line,
    size_t lastLine = 0;   // counted from 1
};
std::vector<ReportDisk> disksOf(const std::string &report);

// Why a line is not as the kernel writes a line of its tag ("T:", ...):
// empty when it is.  `squeezedPaste`: other lines of the paste had their
// runs of blanks squeezed (squeezedTag).  Sets *olderSpeed for a T: line
// with the speed three wide, as older kernels (2.6) wrote it.
std::string formatFault(const std::string &line, bool squeezedPaste, bool *olderSpeed);
// "T: Bus=...": one blank where the kernel writes two after the tag.
bool squeezedTag(const std::string &line);
// A tag letter the kernel writes and a colon, whatever follows.
bool isKernelTag(const std::string &line);

// Why a line holds bytes no listing or report holds (colour codes,
// control bytes, text that is not UTF-8, HTML escapes): empty when none.
std::string bytesFault(const std::string &line);

// Causes found on many lines, each named once: at its first line, with the
// number of lines that have it.
class Tally {
public:
    void add(const std::string &cause, size_t line);
    void into(std::vector<std::string> &warnings) const;

private:
    struct Count {
        std::string cause;
        size_t first;
        size_t lines;
    };
    std::vector<Count> counts_;
};

// The lines of a text, without their "\n"; a last line without one counts.
std::vector<std::string> linesOf(const std::string &text);

// The report the script writes once it has unmounted the disks of that
// serial number: their lines left out, the disk count lowered by them (of
// the disks read in step).
std::string withoutDisk(const std::string &report, const std::string &serial);

}  // namespace sim

#endif
