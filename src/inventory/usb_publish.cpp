// One pass over the kernel listing: a Host entry and its Device sub-object
// per device block, appended behind the deletes the refresher queued.
#include <stdlib.h>
#include <string.h>

#include "inventory/publish.h"
#include "inventory/usb_reader.h"
#include "objlist/catalogue.h"
#include "objlist/objlist.h"
#include "service/log.h"
#include "text.h"

namespace {

// The Device path and the Parent text: the table, the alias, then a suffix.
constexpr size_t kAliasSize = 64;
constexpr size_t kDevicePathSize =
    sizeof(cat::kHostTable) + kAliasSize + sizeof(cat::kDeviceSuffix);

// What one device publishes, each value null when its parameter is left out.
struct UsbValues {
    const char *pcAlias;
    const char *pcEnable;
    const char *pcProduct;  // Host Name and Device X_QUERNA_COM_Name
    const char *pcVer;      // both USBVersion parameters
    const char *pcIsWeb;    // not for a hub
    const char *pcType;
    const char *pcPort;  // a port number below 256
    const char *pcRate;
    const char *pcParent;
    const char *pcCls;
    const char *pcSub;
    const char *pcProt;
    const char *pcProductID;  // decimal, when the id is below 65536
    const char *pcVendorID;
    const char *pcManufacturer;  // Manufacturer and ProductClass
    const char *pcSerialNumber;
};

constexpr ParamRule<UsbValues> kHostParams[] = {
    {cat::kHostAlias, &UsbValues::pcAlias},
    {cat::kHostEnable, &UsbValues::pcEnable},
    {cat::kHostName, &UsbValues::pcProduct},
    {cat::kHostUSBVersion, &UsbValues::pcVer},
};

constexpr ParamRule<UsbValues> kDeviceParams[] = {
    {cat::kDevUSBVersion, &UsbValues::pcVer},
    {cat::kDevIsWeb, &UsbValues::pcIsWeb},
    {cat::kDevType, &UsbValues::pcType},
    {cat::kDevPort, &UsbValues::pcPort},
    {cat::kDevRate, &UsbValues::pcRate},
    {cat::kDevParent, &UsbValues::pcParent},
    {cat::kDevClass, &UsbValues::pcCls},
    {cat::kDevSubClass, &UsbValues::pcSub},
    {cat::kDevProtocol, &UsbValues::pcProt},
    {cat::kDevProductID, &UsbValues::pcProductID},
    {cat::kDevVendorID, &UsbValues::pcVendorID},
    {cat::kDevManufacturer, &UsbValues::pcManufacturer},
    {cat::kDevProductClass, &UsbValues::pcManufacturer},
    {cat::kDevSerialNumber, &UsbValues::pcSerialNumber},
    {cat::kDevName, &UsbValues::pcProduct},
};

// Working storage of one pass.
struct UsbPass {
    EntryWriter xWriter;
    AliasSet xAliases;
    char sAlias[kAliasSize];
    char sDevicePath[kDevicePathSize];
    char sParent[kDevicePathSize];
    char sProductID[8];
    char sVendorID[8];
    // Cut copies of the text fields.  In a malformed listing one field's
    // view can lie inside another's, so cutting in place would change a
    // value already published.
    char sVer[4];
    char sManufacturer[64];
    char sProduct[64];
    char sSerialNumber[64];
};

// A field cut to the size of its copy (null stays null: the key was absent).
template <size_t kSize>
const char *usb_publish_cut(char (&sCopy)[kSize], const char *pcValue)
{
    if (pcValue == nullptr) {
        return nullptr;
    }
    usb_copyText(sCopy, pcValue);
    return sCopy;
}

const char *usb_publish_rate(const char *pcVer)
{
    if (pcVer != nullptr && pcVer[0] >= '1' && pcVer[0] <= '3' && pcVer[1] == '.') {
        static constexpr const char *kRates[] = {"Full", "High", "Super"};
        return kRates[pcVer[0] - '1'];
    }
    return "";
}

// The value a 32-bit "%x" conversion gives the text, on every build: blanks,
// a sign, "0x", hexadecimal digits; a magnitude past 2^32 - 1 saturates, a
// minus sign negates modulo 2^32.  False without a digit.
bool usb_publish_readHex(const char *pcText, uint32_t *punValue)
{
    if constexpr (sizeof(unsigned long) == sizeof(uint32_t)) {
        // Where a long has 32 bits (the gateway), strtoul in base 16 is that
        // conversion itself: the C library's own reader, no copy of it here.
        char *pcEnd = nullptr;
        *punValue = static_cast<uint32_t>(strtoul(pcText, &pcEnd, 16));
        return pcEnd != pcText;
    }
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

// A 16-bit id written as hexadecimal in the listing, into decimal text; null
// when the field is absent, holds no hexadecimal number or one too large.
const char *usb_publish_hexId(const char *pcHex, char (&sDecimal)[8])
{
    uint32_t unValue = 0;
    if (pcHex == nullptr || !usb_publish_readHex(pcHex, &unValue) || unValue >= 65536u) {
        return nullptr;
    }
    usbtext::Out(sDecimal).number(unValue);
    return sDecimal;
}

const char *usb_publish_port(const char *pcPort)
{
    if (pcPort == nullptr) {
        return nullptr;
    }
    const long lPort = strtol(pcPort, nullptr, 10);
    return (lPort >= 0 && lPort < 256) ? pcPort : nullptr;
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
    if (!usb_objlist_newAlias(xPass.xAliases, cat::kHostTable, cat::kHostAlias,
                              cat::kHostAliasPrefix, xPass.sAlias)) {
        xPass.xWriter.iResult = USBHOSTS_ERR_NO_MEMORY;
        return;
    }
    usbtext::Out(xPass.sParent).text(cat::kHostTable).text(xPass.sAlias).text(".");
    usbtext::Out(xPass.sDevicePath)
        .text(cat::kHostTable)
        .text(xPass.sAlias)
        .text(cat::kDeviceSuffix);

    const bool bHub = strcmp(xInfo.sDriver, cat::kDriverHub) == 0;
    const char *const pcVer = usb_publish_cut(xPass.sVer, xInfo.pcVer);
    const UsbValues xValues{
        xPass.sAlias,
        cat::kTrue,
        usb_publish_cut(xPass.sProduct, xInfo.pcProduct),
        pcVer,
        bHub ? nullptr : cat::kTrue,
        usb_publish_type(xInfo.sDriver),
        usb_publish_port(xInfo.pcPort),
        usb_publish_rate(pcVer),
        xPass.sParent,
        xInfo.pcCls,
        xInfo.pcSub,
        xInfo.pcProt,
        usb_publish_hexId(xInfo.pcProdID, xPass.sProductID),
        usb_publish_hexId(xInfo.pcVendor, xPass.sVendorID),
        usb_publish_cut(xPass.sManufacturer, xInfo.pcManufacturer),
        usb_publish_cut(xPass.sSerialNumber, xInfo.pcSerialNumber),
    };
    usb_objlist_startEntry(xPass.xWriter, cat::kHostTable, true);
    usb_objlist_putAll(xPass.xWriter, kHostParams, xValues);
    // Only the version makes the Device sub-object.
    usb_objlist_startEntry(xPass.xWriter, xPass.sDevicePath, xValues.pcVer != nullptr);
    usb_objlist_putAll(xPass.xWriter, kDeviceParams, xValues);
}

}  // namespace

int32_t usb_publish_hosts()
{
    UsbPass xPass{};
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
        if (xPass.xWriter.iResult != USBHOSTS_OK) {
            break;
        }
        memset(&xInfo, 0, sizeof(xInfo));
    }
    free(pcListing);
    if (xPass.xWriter.iResult != USBHOSTS_OK) {
        return xPass.xWriter.iResult;
    }
    USB_DEBUG("usb_utils_getUSBConnections", "Done with connection info.\n");
    return USBHOSTS_OK;
}

int usb_utils_getUSBConnections() { return usb_publish_hosts(); }
