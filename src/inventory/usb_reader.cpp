// The kernel's USB device listing, read whole in one consistent picture.
#include "inventory/usb_reader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "inventory/checked_open.h"
#include "inventory/input_limits.h"
#include "service/log.h"

namespace {

constexpr char kUsbDevices[] = "/sys/kernel/debug/usb/devices";
// Reader messages carry the name of the pass that uses the reader.
constexpr char kUsbReaderLogName[] = "usb_utils_getUSBConnections";

// The first buffer holds the listing of a gateway's few devices; later
// reads ask for the last listing's size with room for a few devices more
// (a device's block is 300 to 900 bytes), so that what the read holds stays
// near the listing's size.  A buffer that fills is replaced by one four
// times as large, the last one a byte past the cap, so that a listing over
// the cap is seen: the listing grown by more than the room since the last
// refresh costs one more read of it whole.
constexpr size_t kFirstBuffer = 16u << 10;
constexpr size_t kRoomToGrow = 4u << 10;
// Rounds after which a listing read whole, but changed by the time the
// second read should have found its end, is taken as the last read gave it.
constexpr int kRounds = 4;

// The size of the listing the last pass read (0: none yet).  Only a size to
// start from: each read still finds the listing's end itself.
size_t gunLastListing = 0;

size_t usb_reader_firstBuffer()
{
    if (gunLastListing == 0) {
        return kFirstBuffer;
    }
    const size_t unSize = gunLastListing + kRoomToGrow;
    return unSize < kUsbDevicesMaxSize ? unSize : kUsbDevicesMaxSize + 1;
}

// The buffer cut to the listing before the pass queues its entries, so that
// what the library holds while the host allocates is the listing's size.
char *usb_reader_fit(char *pcBuffer, size_t unGot)
{
    gunLastListing = unGot;
    pcBuffer[unGot] = '\0';
    char *const pcFitted = static_cast<char *>(realloc(pcBuffer, unGot + 1));
    // cppcheck-suppress memleak ; whichever block holds the listing is returned
    return pcFitted != nullptr ? pcFitted : pcBuffer;
}

}  // namespace

// Every read of the listing makes the kernel format it afresh from its first
// device, under the bus lock: it is read from its start in one call into a
// buffer that holds it all, so that the text is one consistent picture, and
// a second call must find its end.  A listing that fills the buffer is read
// again from the start into a larger one.
char *usb_utils_readUSBDevices()
{
    const usbfile::Fd xFd(usbfile::openChecked(kUsbDevices, kUsbReaderLogName, 0));
    if (!xFd) {
        USB_ERROR(kUsbReaderLogName, "unable to open %s .\n", kUsbDevices);
        return nullptr;
    }
    size_t unSize = usb_reader_firstBuffer();
    for (int iRound = 1;; ++iRound) {
        // One byte more than asked for: the terminator, so that the last
        // character survives even when the listing does not end with a newline.
        char *const pcBuffer = static_cast<char *>(malloc(unSize + 1));
        if (pcBuffer == nullptr) {
            USB_ERROR(kUsbReaderLogName, "malloc failed.\n");
            return nullptr;
        }
        const ssize_t nGot = pread(xFd.get(), pcBuffer, unSize, 0);
        const size_t unGot = nGot > 0 ? static_cast<size_t>(nGot) : 0;
        ssize_t nMore = 1;
        if (nGot >= 0 && unGot < unSize) {
            nMore = pread(xFd.get(), pcBuffer + unGot, unSize - unGot, nGot);
        }
        if (nGot < 0 || nMore < 0) {
            free(pcBuffer);
            USB_ERROR(kUsbReaderLogName, "Error in reading.\n");
            return nullptr;
        }
        if (unGot < unSize && (nMore == 0 || iRound >= kRounds)) {
            if (unGot > 0) {
                return usb_reader_fit(pcBuffer, unGot);
            }
            free(pcBuffer);
            USB_ERROR(kUsbReaderLogName, "File is empty.\n");
            return nullptr;
        }
        free(pcBuffer);
        if (unGot == unSize) {
            if (unSize > kUsbDevicesMaxSize) {
                USB_ERROR(kUsbReaderLogName, "File is larger than %u bytes.\n",
                          static_cast<unsigned>(kUsbDevicesMaxSize));
                return nullptr;
            }
            unSize = unSize >= kUsbDevicesMaxSize / 4 ? kUsbDevicesMaxSize + 1 : unSize * 4;
        }
    }
}
