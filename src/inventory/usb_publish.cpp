// One pass over the kernel listing: a Host entry and its Device sub-object
// per device block, appended behind the deletes the refresher queued.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inventory/usb_reader.h"
#include "objlist/catalogue.h"
#include "objlist/objlist.h"
#include "service/log.h"
#include "text.h"

namespace {

// Fixed-size working storage of one pass.
struct UsbPass {
    char sAlias[64];
    char sHostPath[SL_NAME_SIZE];
    char sDevicePath[SL_NAME_SIZE];
    char sParent[SL_NAME_SIZE];
    char sProductID[64];
    char sVendorID[64];
    char sRate[6];
    // Cut copies of the text fields.  In a malformed listing one field's
    // view can lie inside another's, so cutting in place would change a
    // value already published.
    char sVer[4];
    char sManufacturer[64];
    char sProduct[64];
    char sSerialNumber[64];
    // Once an entry or parameter could not be queued, the pass queues
    // nothing more and ends with -12.
    int32_t iResult;
};

// A field cut to the size of its copy (null stays null: the key was absent).
template <size_t kSize>
const char *usb_publish_cut(char (&sCopy)[kSize], const char *pcValue)
{
    if (pcValue == nullptr) {
        return nullptr;
    }
    (void)usb_copyText(sCopy, pcValue);
    return sCopy;
}

const char *usb_publish_rate(const char *pcVer)
{
    if (pcVer == nullptr) {
        return "";
    }
    if (strncmp(pcVer, "1.", 2) == 0) {
        return "Full";
    }
    if (strncmp(pcVer, "2.", 2) == 0) {
        return "High";
    }
    if (strncmp(pcVer, "3.", 2) == 0) {
        return "Super";
    }
    return "";
}

// The value a 32-bit "%x" conversion gives the text, on every build: blanks,
// a sign, "0x", hexadecimal digits; a magnitude past 2^32 - 1 saturates, a
// minus sign negates modulo 2^32.  False without a digit.
bool usb_publish_readHex(const char *pcText, uint32_t *punValue)
{
    while (usbtext::isSpace(*pcText)) {
        ++pcText;
    }
    const bool bNegative = *pcText == '-';
    if (*pcText == '-' || *pcText == '+') {
        ++pcText;
    }
    // "0x" with no digit after it is the number 0 followed by an "x".
    if (pcText[0] == '0' && (pcText[1] == 'x' || pcText[1] == 'X') &&
        usbtext::hexDigit(pcText[2]) >= 0) {
        pcText += 2;
    }
    uint32_t unMagnitude = 0;
    bool bSaturated = false;
    bool bDigits = false;
    for (int iDigit; (iDigit = usbtext::hexDigit(*pcText)) >= 0; ++pcText) {
        bDigits = true;
        bSaturated = bSaturated || unMagnitude > 0x0fffffffu;
        unMagnitude = unMagnitude * 16u + static_cast<uint32_t>(iDigit);
    }
    if (bSaturated) {
        *punValue = 0xffffffffu;
    } else {
        *punValue = bNegative ? 0u - unMagnitude : unMagnitude;
    }
    return bDigits;
}

// A 16-bit id written as hexadecimal in the listing, into decimal text.
// False when the field holds no hexadecimal number or one too large.
bool usb_publish_hexId(const char *pcHex, char (&sDecimal)[64])
{
    uint32_t unValue = 0;
    if (!usb_publish_readHex(pcHex, &unValue) || unValue >= 65536u) {
        return false;
    }
    snprintf(sDecimal, sizeof(sDecimal), "%u", static_cast<unsigned>(unValue));
    return true;
}

bool usb_publish_portOk(const char *pcPort)
{
    const long lPort = strtol(pcPort, nullptr, 10);
    return lPort >= 0 && lPort < 256;
}

const char *usb_publish_type(const char *pcDriver)
{
    if (strcmp(pcDriver, cat::kDriverStorage) == 0) {
        return cat::kTypeStorage;
    }
    if (strcmp(pcDriver, cat::kDriverPrinter) == 0) {
        return cat::kTypePrinter;
    }
    return pcDriver;
}

void usb_publish_device(UsbPass &xPass, const UsbDeviceInfo &xInfo)
{
    const char *const pcVer = usb_publish_cut(xPass.sVer, xInfo.pcVer);
    const char *const pcManufacturer = usb_publish_cut(xPass.sManufacturer, xInfo.pcManufacturer);
    const char *const pcProduct = usb_publish_cut(xPass.sProduct, xInfo.pcProduct);
    const char *const pcSerialNumber = usb_publish_cut(xPass.sSerialNumber, xInfo.pcSerialNumber);

    const int32_t nInstance =
        usb_objlist_newAlias(cat::kHostTable, cat::kHostAlias, cat::kHostAliasPrefix, xPass.sAlias,
                             sizeof(xPass.sAlias)) +
        1;
    snprintf(xPass.sRate, sizeof(xPass.sRate), "%s", usb_publish_rate(pcVer));
    snprintf(xPass.sHostPath, sizeof(xPass.sHostPath), "%s", cat::kHostTable);

    usb_objlist_addParam(xPass.iResult, xPass.sHostPath, cat::kHostAlias, xPass.sAlias, nInstance,
                         0);
    usb_objlist_addParam(xPass.iResult, xPass.sHostPath, cat::kHostEnable, cat::kTrue, nInstance,
                         1);
    if (pcProduct != nullptr) {
        usb_objlist_addParam(xPass.iResult, xPass.sHostPath, cat::kHostName, pcProduct, nInstance,
                             1);
    }
    if (pcVer != nullptr) {
        usb_objlist_addParam(xPass.iResult, xPass.sHostPath, cat::kHostUSBVersion, pcVer, nInstance,
                             1);
    }

    snprintf(xPass.sDevicePath, sizeof(xPass.sDevicePath), "%s%s%s", cat::kHostTable, xPass.sAlias,
             cat::kDeviceSuffix);
    snprintf(xPass.sParent, sizeof(xPass.sParent), "%s%s.", cat::kHostTable, xPass.sAlias);
    const char *const pcDev = xPass.sDevicePath;

    if (pcVer != nullptr) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevUSBVersion, pcVer, 0, 0);
    }
    if (strcmp(xInfo.sDriver, cat::kDriverHub) != 0) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevIsWeb, cat::kTrue, 0, 1);
    }
    usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevType, usb_publish_type(xInfo.sDriver), 0,
                         1);
    if (xInfo.pcPort != nullptr && usb_publish_portOk(xInfo.pcPort)) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevPort, xInfo.pcPort, 0, 1);
    }
    usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevRate, xPass.sRate, 0, 1);
    usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevParent, xPass.sParent, 0, 1);
    if (xInfo.pcCls != nullptr) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevClass, xInfo.pcCls, 0, 1);
    }
    if (xInfo.pcSub != nullptr) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevSubClass, xInfo.pcSub, 0, 1);
    }
    if (xInfo.pcProt != nullptr) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevProtocol, xInfo.pcProt, 0, 1);
    }
    if (xInfo.pcProdID != nullptr && usb_publish_hexId(xInfo.pcProdID, xPass.sProductID)) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevProductID, xPass.sProductID, 0, 1);
    }
    if (xInfo.pcVendor != nullptr && usb_publish_hexId(xInfo.pcVendor, xPass.sVendorID)) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevVendorID, xPass.sVendorID, 0, 1);
    }
    if (pcManufacturer != nullptr) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevManufacturer, pcManufacturer, 0, 1);
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevProductClass, pcManufacturer, 0, 1);
    }
    if (pcSerialNumber != nullptr) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevSerialNumber, pcSerialNumber, 0, 1);
    }
    if (pcProduct != nullptr) {
        usb_objlist_addParam(xPass.iResult, pcDev, cat::kDevName, pcProduct, 0, 1);
    }
}

}  // namespace

int usb_utils_getUSBConnections()
{
    UsbPass xPass;
    memset(&xPass, 0, sizeof(xPass));
    UsbDeviceInfo xInfo;
    memset(&xInfo, 0, sizeof(xInfo));

    char *const pcListing = usb_utils_readUSBDevices();
    if (pcListing == nullptr) {
        return 0;
    }
    char *pcCursor = pcListing;
    for (char *pcBlock; (pcBlock = usb_utils_nextUSBBlock(&pcCursor)) != nullptr;) {
        // Runs of blank lines leave empty blocks; they are not devices.
        if (usb_utils_isBlankBlock(pcBlock)) {
            continue;
        }
        usb_utils_parseUSBBlock(pcBlock, &xInfo);
        usb_publish_device(xPass, xInfo);
        if (xPass.iResult != USBHOSTS_OK) {
            break;
        }
        memset(&xInfo, 0, sizeof(xInfo));
    }
    free(pcListing);
    if (xPass.iResult != USBHOSTS_OK) {
        return xPass.iResult;
    }
    USB_DEBUG(__func__, "Done with connection info.\n");
    return USBHOSTS_OK;
}
