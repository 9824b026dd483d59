// The storage report's records, one a line as the status script writes
// them: a disk count, then for each disk its serial line, its partition
// count and one line of seven words per partition.  The library reads words,
// not lines, so a word too many (a blank in a mount path) or too long for
// its field puts every record after it out of step; each is named by its
// line.
#include <cstddef>
#include <cstdio>

#include "inventory/report_records.h"
#include "paste.h"

namespace sim {

namespace {

using Words = std::vector<std::string>;

Words wordsOf(const std::string &line)
{
    Words words;
    size_t at = line.find_first_not_of(" \t");
    while (at != std::string::npos) {
        const size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
    return words;
}

bool isCount(const std::string &word)
{
    return !word.empty() && word.size() <= 6 &&
           word.find_first_not_of("0123456789") == std::string::npos;
}

std::string lineRef(size_t number) { return "line " + std::to_string(number) + ": "; }

// The widths the library reads each word at; a longer word is read as two.
constexpr size_t kWordWidth = kReportWordWidth;
constexpr size_t kPathWidth = kReportPathWidth;
constexpr size_t kSerialWidth = kReportSerialWidth;

struct Field {
    const char *name;
    size_t width;
};
constexpr Field kPartition[] = {{"label", kWordWidth},       {"mount path", kPathWidth},
                                {"file system", kWordWidth}, {"total size", kWordWidth},
                                {"used size", kWordWidth},   {"free size", kWordWidth},
                                {"use", kWordWidth}};
constexpr size_t kPartitionWords = sizeof(kPartition) / sizeof(kPartition[0]);

const char kOutOfStep[] = ": the library reads the records after it out of step";

class Reader {
public:
    explicit Reader(const std::vector<std::string> &lines) : lines_(lines) {}
    // Each record in turn; false at the first one that breaks the report.
    bool run();
    std::vector<std::string> warnings;
    std::vector<ReportDisk> read;  // the disks read in step

private:
    // The next line that holds words, with its number; false at the end.
    bool next(Words *words, size_t *number);
    bool count(const char *what, const char *example, long *value);
    bool fits(const Words &words, size_t number, const Field *fields, size_t count);
    const std::vector<std::string> &lines_;
    size_t at_ = 0;
    size_t last_ = 0;
};

bool Reader::next(Words *words, size_t *number)
{
    while (at_ < lines_.size()) {
        *words = wordsOf(lines_[at_]);
        *number = ++at_;
        if (!words->empty()) {
            last_ = *number;
            return true;
        }
    }
    return false;
}

bool Reader::count(const char *what, const char *example, long *value)
{
    Words words;
    size_t number = 0;
    if (!next(&words, &number)) {
        warnings.push_back(lineRef(last_) + "the report ends before " + what + ": cut short?");
        return false;
    }
    if (words.size() != 2 || !isCount(words[1])) {
        warnings.push_back(lineRef(number) + "not " + what + " (a label and a number, like \"" +
                           example + "\")" + (number == 1 ? "" : kOutOfStep));
        return false;
    }
    *value = std::stol(words[1]);
    return true;
}

bool Reader::fits(const Words &words, size_t number, const Field *fields, size_t count)
{
    for (size_t i = 0; i < count && i < words.size(); ++i) {
        if (words[i].size() > fields[i].width) {
            warnings.push_back(lineRef(number) + "the " + fields[i].name + " is " +
                               std::to_string(words[i].size()) + " characters, the library reads " +
                               std::to_string(fields[i].width) +
                               " and the rest as a word of its own" + kOutOfStep);
            return false;
        }
    }
    return true;
}

bool Reader::run()
{
    long disks = 0;
    if (!count("a disk count", "disks 2", &disks)) {
        return false;
    }
    for (long disk = 0; disk < disks; ++disk) {
        Words words;
        size_t number = 0;
        if (!next(&words, &number)) {
            warnings.push_back(lineRef(last_) + "the report ends after " + std::to_string(disk) +
                               " of its " + std::to_string(disks) + " disks: cut short?");
            return false;
        }
        constexpr Field kDisk[] = {{"label", kWordWidth}, {"serial number", kSerialWidth}};
        if (words.size() < 2) {
            warnings.push_back(lineRef(number) + "a disk line without a serial number" +
                               kOutOfStep);
            return false;
        }
        // The script writes one blank between fields: two after the label
        // are a serial number left empty, and the name's first word is
        // read in its place.
        const std::string &raw = lines_[number - 1];
        const size_t gap = raw.find(' ', raw.find_first_not_of(" \t"));
        if (gap != std::string::npos && raw.compare(gap, 2, "  ") == 0) {
            warnings.push_back(lineRef(number) +
                               "two blanks after the label: an empty serial number? The library "
                               "reads \"" + words[1] + "\" as the serial");
        }
        if (!fits(words, number, kDisk, 2)) {
            return false;
        }
        read.push_back({words[1], {}, number, number});
        long partitions = 0;
        if (!count("a partition count", "partitions 1", &partitions)) {
            return false;
        }
        read.back().lastLine = last_;
        for (long partition = 0; partition < partitions; ++partition) {
            if (!next(&words, &number)) {
                warnings.push_back(lineRef(last_) + "the report ends after " +
                                   std::to_string(partition) + " of the " +
                                   std::to_string(partitions) + " partitions of disk " +
                                   std::to_string(disk + 1) + ": cut short?");
                return false;
            }
            if (words.size() != kPartitionWords) {
                warnings.push_back(
                    lineRef(number) + std::to_string(words.size()) +
                    " words where a partition has " + std::to_string(kPartitionWords) +
                    (words.size() > kPartitionWords ? " (a blank in the mount path?)" : "") +
                    kOutOfStep);
                return false;
            }
            if (!fits(words, number, kPartition, kPartitionWords)) {
                return false;
            }
            read.back().paths.push_back(words[1]);
            read.back().lastLine = number;
        }
    }
    Words words;
    size_t number = 0;
    if (next(&words, &number)) {
        warnings.push_back(lineRef(number) + "after the " + std::to_string(disks) +
                           " disks the report counts: not read");
        return false;
    }
    return true;
}

}  // namespace

std::vector<ReportDisk> disksOf(const std::string &report)
{
    // Read by the library's own reader, from a stream over the text as the
    // library reads its file: as far as its records can be read.
    std::vector<ReportDisk> disks;
    if (report.empty()) {
        return disks;
    }
    std::string text = report;
    FILE *const stream = fmemopen(text.data(), text.size(), "r");
    if (stream == nullptr) {
        return disks;
    }
    ReportRecords records(stream);
    for (ReportRecords::Record record; (record = records.next()) > ReportRecords::kEnd;) {
        if (record == ReportRecords::kDisk) {
            disks.push_back({records.serialNumber(), {}});
        } else if (record == ReportRecords::kPartition && !disks.empty()) {
            disks.back().paths.push_back(records.mountPath());
        }
    }
    std::fclose(stream);
    // cppcheck-suppress returnDanglingLifetime ; each serial is copied into a std::string
    return disks;
}

Paste checkedReport(const std::string &text)
{
    Paste paste = unwrapped(text);
    const std::vector<std::string> lines = linesOf(paste.served);
    bool words = false;
    for (const std::string &line : lines) {
        words = words || !wordsOf(line).empty();
    }
    if (!words) {
        paste.warnings.push_back("empty: the library publishes no MountedDevice from it");
        return paste;
    }
    Tally bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const size_t nul = line.find('\0');
        const std::string why =
            nul != std::string::npos
                ? "a NUL byte at column " + std::to_string(nul + 1) +
                      ": the library's copy of the word ends at it"
                : bytesFault(line);
        if (!why.empty()) {
            bytes.add(why, i + 1);
        }
    }
    bytes.into(paste.warnings);
    Reader reader(lines);
    reader.run();
    for (const std::string &warning : reader.warnings) {
        paste.warnings.push_back(warning);
    }
    return paste;
}

std::string withoutDisk(const std::string &report, const std::string &serial)
{
    const std::vector<std::string> lines = linesOf(report);
    Reader reader(lines);
    reader.run();
    std::vector<bool> dropped(lines.size(), false);
    long left = 0;
    for (const ReportDisk &disk : reader.read) {
        if (disk.serial != serial) {
            continue;
        }
        --left;
        for (size_t number = disk.firstLine; number <= disk.lastLine; ++number) {
            dropped[number - 1] = true;
        }
    }
    std::string out;
    bool counted = false;
    for (size_t at = 0; at < lines.size(); ++at) {
        const Words words = wordsOf(lines[at]);
        if (!counted && !words.empty()) {
            // The disk count, read before any disk was.
            counted = true;
            if (left != 0) {
                out += words[0] + " " + std::to_string(std::stol(words[1]) + left) + "\n";
                continue;
            }
        }
        if (!dropped[at]) {
            out += lines[at] + "\n";
        }
    }
    return out;
}

}  // namespace sim
