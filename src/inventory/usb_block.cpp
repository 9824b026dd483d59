// One device block of the kernel's USB device listing: where a block ends
// and what its keys hold.  No file, no log: the field tool reads pastes with
// this same code, so that it sees each block as the library does.
#include "inventory/usb_block.h"

#include <string.h>

#include "text.h"

char *usb_utils_nextUSBBlock(char **ppcCursor)
{
    char *const pcBlock = *ppcCursor;
    if (*pcBlock == '\0') {
        return nullptr;
    }
    // A block ends at its first empty line.
    char *const pcPair = strstr(pcBlock, "\n\n");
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
void usb_reader_joinDriver(char (&sDriver)[kUsbDriverJoinSize], const char *pcName)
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
