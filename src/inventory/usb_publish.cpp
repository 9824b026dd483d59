// One pass over the kernel listing: a Host entry and its Device sub-object
// per device block, appended behind the deletes the refresher queued.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "inventory/publish.h"
#include "inventory/usb_reader.h"
#include "objlist/alias.h"
#include "objlist/catalogue.h"
#include "objlist/entry_writer.h"
#include "service/log.h"
#include "service/serving.h"
#include "text.h"

namespace {

// The Device path and the Parent text: the table, the alias, then a suffix.
constexpr size_t kAliasSize = 64;
constexpr size_t kDevicePathSize =
    sizeof(cat::kHostTable) + kAliasSize + sizeof(cat::kDeviceSuffix);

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
    char sManufacturer[kUsbTextSize];
    char sProduct[kUsbTextSize];
    char sSerialNumber[kUsbTextSize];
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

// The value a 32-bit "%x" conversion gives the text, as the gateway reads
// it: blanks, a sign, "0x", hexadecimal digits; a magnitude past 2^32 - 1
// saturates, a minus sign negates modulo 2^32.  False without a digit.
bool usb_publish_readHex(const char *pcText, uint32_t *punValue)
{
    char *pcEnd = nullptr;
    errno = 0;
    const unsigned long ulValue = strtoul(pcText, &pcEnd, 16);
    if (pcEnd == pcText) {
        return false;
    }
    if constexpr (sizeof(unsigned long) == sizeof(uint32_t)) {
        // Where a long has 32 bits, as on the gateway, that is the reading.
        *punValue = static_cast<uint32_t>(ulValue);
        return true;
    }
    // A wider long reads the same text modulo 2^64: its magnitude, brought
    // to the 32-bit reading.
    const bool bNegative = pcText[strspn(pcText, " \t\n\v\f\r")] == '-';
    const unsigned long ulMagnitude = bNegative ? 0ul - ulValue : ulValue;
    if (errno == ERANGE || ulMagnitude > 0xffffffffu) {
        *punValue = 0xffffffffu;
    } else {
        const uint32_t unMagnitude = static_cast<uint32_t>(ulMagnitude);
        *punValue = bNegative ? 0u - unMagnitude : unMagnitude;
    }
    return true;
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
    const char *const pcProduct = usb_publish_cut(xPass.sProduct, xInfo.pcProduct);
    const char *const pcManufacturer = usb_publish_cut(xPass.sManufacturer, xInfo.pcManufacturer);
    usb_objlist_startEntry(xPass.xWriter, cat::kHostTable, true);
    usb_objlist_put(xPass.xWriter, cat::kHostAlias, xPass.sAlias);
    usb_objlist_put(xPass.xWriter, cat::kHostEnable, cat::kTrue);
    usb_objlist_put(xPass.xWriter, cat::kHostName, pcProduct);
    usb_objlist_put(xPass.xWriter, cat::kHostUSBVersion, pcVer);

    // Only the version makes the Device sub-object.
    usb_objlist_startEntry(xPass.xWriter, xPass.sDevicePath, pcVer != nullptr);
    usb_objlist_put(xPass.xWriter, cat::kDevUSBVersion, pcVer);
    usb_objlist_put(xPass.xWriter, cat::kDevIsWeb, bHub ? nullptr : cat::kTrue);
    usb_objlist_put(xPass.xWriter, cat::kDevType, usb_publish_type(xInfo.sDriver));
    usb_objlist_put(xPass.xWriter, cat::kDevPort, usb_publish_port(xInfo.pcPort));
    usb_objlist_put(xPass.xWriter, cat::kDevRate, usb_publish_rate(pcVer));
    usb_objlist_put(xPass.xWriter, cat::kDevParent, xPass.sParent);
    usb_objlist_put(xPass.xWriter, cat::kDevClass, xInfo.pcCls);
    usb_objlist_put(xPass.xWriter, cat::kDevSubClass, xInfo.pcSub);
    usb_objlist_put(xPass.xWriter, cat::kDevProtocol, xInfo.pcProt);
    usb_objlist_put(xPass.xWriter, cat::kDevProductID,
                    usb_publish_hexId(xInfo.pcProdID, xPass.sProductID));
    usb_objlist_put(xPass.xWriter, cat::kDevVendorID,
                    usb_publish_hexId(xInfo.pcVendor, xPass.sVendorID));
    usb_objlist_put(xPass.xWriter, cat::kDevManufacturer, pcManufacturer);
    usb_objlist_put(xPass.xWriter, cat::kDevProductClass, pcManufacturer);
    usb_objlist_put(xPass.xWriter, cat::kDevSerialNumber,
                    usb_publish_cut(xPass.sSerialNumber, xInfo.pcSerialNumber));
    usb_objlist_put(xPass.xWriter, cat::kDevName, pcProduct);
}

}  // namespace

int32_t usb_publish_connections()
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
        if (usb_reader_isBlankBlock(pcBlock)) {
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

int usb_utils_getUSBConnections() { return usb_serving_entry(__func__, usb_publish_connections); }
