#include "inventory/usb_reader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "inventory/checked_open.h"
#include "service/log.h"
#include "text.h"

namespace {

constexpr char kUsbDevices[] = "/sys/kernel/debug/usb/devices";
// Reader messages carry the name of the pass that uses the reader.
constexpr char kUsbReaderLogName[] = "usb_utils_getUSBConnections";
// A listing past this size is not a USB device listing this gateway can have.
constexpr size_t kUsbDevicesMaxSize = 4u << 20;

// The first buffer holds the listing of a gateway's few devices; later
// reads ask for the last listing's size with room for a few devices more.
// A buffer that fills is replaced by one four times as large, the last one
// a byte past the cap, so that a listing over the cap is seen.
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
    const size_t unSize = gunLastListing + gunLastListing / 4 + kRoomToGrow;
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

char *usb_utils_nextUSBBlock(char **ppcCursor)
{
    char *const pcBlock = *ppcCursor;
    if (*pcBlock == '\0') {
        return nullptr;
    }
    // The first "\n\n" from the cursor, found line end by line end so that
    // nothing past it is read: a checking build's strstr measures the whole
    // rest of the listing first, which made the split quadratic there.
    char *pcPair = strchr(pcBlock, '\n');
    while (pcPair != nullptr && pcPair[1] != '\n') {
        pcPair = strchr(pcPair + 1, '\n');
    }
    if (pcPair != nullptr) {
        *pcPair = '\0';
        *ppcCursor = pcPair + 1;
    } else {
        *ppcCursor = pcBlock + strlen(pcBlock);
    }
    return pcBlock;
}

bool usb_reader_isBlankBlock(const char *pcBlock)
{
    for (; *pcBlock != '\0'; ++pcBlock) {
        if (!usbtext::isSpace(*pcBlock)) {
            return false;
        }
    }
    return true;
}

namespace {

// Cuts trailing white space in place; returns the first non-space character.
char *usb_utils_trim(char *pcText)
{
    while (usbtext::isSpace(*pcText)) {
        ++pcText;
    }
    if (*pcText == '\0') {
        return pcText;
    }
    char *pcLast = pcText + strlen(pcText) - 1;
    while (pcLast > pcText && usbtext::isSpace(*pcLast)) {
        --pcLast;
    }
    pcLast[1] = '\0';
    return pcText;
}

// The keys of a block: the value fields, in the order they are cut, then the
// first driver's (no field: the names are joined from there).
struct FieldRule {
    char *UsbDeviceInfo::*pField;
    char acKey[14];
    char acTerminator[7];
    bool bTrim;
};

constexpr FieldRule kFieldRules[] = {
    {&UsbDeviceInfo::pcPort, "Port=", "Cnt=", true},
    {&UsbDeviceInfo::pcVer, "Ver=", "Cls=", true},
    {&UsbDeviceInfo::pcCls, "Cls=", "(", true},
    {&UsbDeviceInfo::pcSub, "Sub=", "Prot", true},
    {&UsbDeviceInfo::pcProt, "Prot=", "MxPS", true},
    {&UsbDeviceInfo::pcManufacturer, "Manufacturer=", "\n", false},
    {&UsbDeviceInfo::pcProduct, "Product=", "\n", false},
    {&UsbDeviceInfo::pcSerialNumber, "SerialNumber=", "\n", false},
    {&UsbDeviceInfo::pcVendor, "Vendor=", "ProdID", true},
    {&UsbDeviceInfo::pcProdID, "ProdID=", "Rev", true},
    {nullptr, "Driver=", "", false},
};
constexpr size_t kKeyCount = sizeof(kFieldRules) / sizeof(kFieldRules[0]);
constexpr size_t kDriverRule = kKeyCount - 1;

constexpr char kDriverKey[] = "Driver=";
constexpr char kNoDriver[] = "(none)";

// Where the first occurrence of each key ends, found on the intact block.
void usb_reader_findKeys(char *pcBlock, char *(&apcAfter)[kKeyCount])
{
    for (size_t unKey = 0; unKey < kKeyCount; ++unKey) {
        char *const pcKey = strstr(pcBlock, kFieldRules[unKey].acKey);
        apcAfter[unKey] = pcKey != nullptr ? pcKey + strlen(kFieldRules[unKey].acKey) : nullptr;
    }
}

// Appends a driver name to the join, cut at the field's last byte.
void usb_reader_joinDriver(char (&sDriver)[64], const char *pcName)
{
    size_t unLen = strnlen(sDriver, sizeof(sDriver));
    if (unLen > 0 && unLen + 1 < sizeof(sDriver)) {
        sDriver[unLen++] = '/';
    }
    while (*pcName != '\0' && unLen + 1 < sizeof(sDriver)) {
        sDriver[unLen++] = *pcName++;
    }
    sDriver[unLen] = '\0';
}

}  // namespace

void usb_utils_parseUSBBlock(char *pcBlock, UsbDeviceInfo *pxInfo)
{
    if (strlen(pcBlock) < 2) {
        return;
    }
    // Every key is found on the intact block, so no cut can hide one.
    char *apcValue[kKeyCount] = {};
    usb_reader_findKeys(pcBlock, apcValue);
    char *const pcFirstDriver = apcValue[kDriverRule] != nullptr
                                    ? apcValue[kDriverRule] - (sizeof(kDriverKey) - 1)
                                    : nullptr;

    for (size_t unField = 0; unField < kDriverRule; ++unField) {
        char *pcValue = apcValue[unField];
        if (pcValue == nullptr) {
            continue;
        }
        const FieldRule &xRule = kFieldRules[unField];
        char *const pcEnd = strstr(pcValue, xRule.acTerminator);
        if (pcEnd != nullptr) {
            *pcEnd = '\0';
            if (xRule.bTrim) {
                pcValue = usb_utils_trim(pcValue);
            }
        }
        pxInfo->*xRule.pField = pcValue;
    }

    // The walk starts where the first driver stood before the cuts (they end
    // the block's text on its first line); later searches see the cut text.
    for (char *pcWalk = pcFirstDriver; pcWalk != nullptr && *pcWalk != '\0';) {
        char *const pcKey = strstr(pcWalk, kDriverKey);
        if (pcKey == nullptr) {
            break;
        }
        char *const pcName = pcKey + strlen(kDriverKey);
        char *const pcEol = strchr(pcName, '\n');
        if (pcEol != nullptr) {
            *pcEol = '\0';
            pcWalk = pcEol + 1;
        } else {
            pcWalk = nullptr;
        }
        if (strcmp(pcName, kNoDriver) != 0) {
            usb_reader_joinDriver(pxInfo->sDriver, pcName);
        }
    }
    pxInfo->sDriver[sizeof(pxInfo->sDriver) - 1] = '\0';
}
