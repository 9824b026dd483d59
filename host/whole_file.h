// Whole-file reads and writes, for the sandbox's files and the stand-in
// status script's state.  In the sandbox's namespace, beside the paths they
// are used with.
#ifndef USBHOSTS_HOST_WHOLE_FILE_H
#define USBHOSTS_HOST_WHOLE_FILE_H

#include <string>

namespace host::sandbox {

// Replaces the file with text (mode 0644 when made); false when it could not
// be opened or written in full.
bool writeFile(const std::string &path, const std::string &text);
// The whole file; *ok (when given) false when it could not be opened or
// read to its end.
std::string readFile(const std::string &path, bool *ok = nullptr);

}  // namespace host::sandbox

#endif
