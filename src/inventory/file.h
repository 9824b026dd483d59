// A stdio stream closed on every path out of its scope.
#ifndef USBHOSTS_INVENTORY_FILE_H
#define USBHOSTS_INVENTORY_FILE_H

#include <stdio.h>

namespace usbfile {

class File {
public:
    File(const char *pcPath, const char *pcMode) : pxFile_(fopen(pcPath, pcMode)) {}
    ~File()
    {
        if (pxFile_ != nullptr) {
            fclose(pxFile_);
        }
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    explicit operator bool() const { return pxFile_ != nullptr; }
    FILE *get() const { return pxFile_; }

private:
    FILE *pxFile_;
};

}  // namespace usbfile

#endif
