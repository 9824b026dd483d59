// One pass over the kernel listing: a Host entry and its Device sub-object
// per device block, appended behind the deletes the refresher queued.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inventory/usb_reader.h"
#include "objlist/catalogue.h"
#include "objlist/objlist.h"
#include "service/log.h"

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
};

void usb_publish_add(const char *pcPath, const cat::ParamDef &xParam, const char *pcValue,
                     int32_t nInstance, uint32_t unObjExists)
{
    (void)usb_utils_addPxslObj(pcPath, xParam.pcName, xParam.unId, pcValue, nInstance, OBJ_OP_ADD,
                               unObjExists);
}

// Cuts a field in place to at most unMax characters, as later calls on the
// same view must see the same text.
void usb_publish_cut(char *pcText, size_t unMax)
{
    if (strlen(pcText) > unMax) {
        pcText[unMax] = '\0';
    }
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

// A 16-bit id written as hexadecimal in the listing, into decimal text.
// False when the field holds no hexadecimal number or one too large.
bool usb_publish_hexId(const char *pcHex, char (&sDecimal)[64])
{
    char *pcEnd = nullptr;
    const unsigned long ulValue = strtoul(pcHex, &pcEnd, 16);
    if (pcEnd == pcHex || ulValue >= 65536ul) {
        return false;
    }
    snprintf(sDecimal, sizeof(sDecimal), "%lu", ulValue);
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

void usb_publish_device(UsbPass &xPass, UsbDeviceInfo &xInfo)
{
    const int32_t nInstance =
        usb_objlist_newAlias(cat::kHostTable, cat::kHostAlias, cat::kHostAliasPrefix, xPass.sAlias,
                             sizeof(xPass.sAlias)) + 1;
    snprintf(xPass.sRate, sizeof(xPass.sRate), "%s", usb_publish_rate(xInfo.pcVer));
    snprintf(xPass.sHostPath, sizeof(xPass.sHostPath), "%s", cat::kHostTable);

    usb_publish_add(xPass.sHostPath, cat::kHostAlias, xPass.sAlias, nInstance, 0);
    usb_publish_add(xPass.sHostPath, cat::kHostEnable, cat::kTrue, nInstance, 1);
    if (xInfo.pcProduct != nullptr) {
        usb_publish_cut(xInfo.pcProduct, 63);
        usb_publish_add(xPass.sHostPath, cat::kHostName, xInfo.pcProduct, nInstance, 1);
    }
    if (xInfo.pcVer != nullptr) {
        usb_publish_cut(xInfo.pcVer, 3);
        usb_publish_add(xPass.sHostPath, cat::kHostUSBVersion, xInfo.pcVer, nInstance, 1);
    }

    snprintf(xPass.sDevicePath, sizeof(xPass.sDevicePath), "%s%s%s", cat::kHostTable, xPass.sAlias,
             cat::kDeviceSuffix);
    snprintf(xPass.sParent, sizeof(xPass.sParent), "%s%s.", cat::kHostTable, xPass.sAlias);
    const char *const pcDev = xPass.sDevicePath;

    if (xInfo.pcVer != nullptr) {
        usb_publish_add(pcDev, cat::kDevUSBVersion, xInfo.pcVer, 0, 0);
    }
    if (strcmp(xInfo.sDriver, cat::kDriverHub) != 0) {
        usb_publish_add(pcDev, cat::kDevIsWeb, cat::kTrue, 0, 1);
    }
    usb_publish_add(pcDev, cat::kDevType, usb_publish_type(xInfo.sDriver), 0, 1);
    if (xInfo.pcPort != nullptr && usb_publish_portOk(xInfo.pcPort)) {
        usb_publish_add(pcDev, cat::kDevPort, xInfo.pcPort, 0, 1);
    }
    usb_publish_add(pcDev, cat::kDevRate, xPass.sRate, 0, 1);
    usb_publish_add(pcDev, cat::kDevParent, xPass.sParent, 0, 1);
    if (xInfo.pcCls != nullptr) {
        usb_publish_add(pcDev, cat::kDevClass, xInfo.pcCls, 0, 1);
    }
    if (xInfo.pcSub != nullptr) {
        usb_publish_add(pcDev, cat::kDevSubClass, xInfo.pcSub, 0, 1);
    }
    if (xInfo.pcProt != nullptr) {
        usb_publish_add(pcDev, cat::kDevProtocol, xInfo.pcProt, 0, 1);
    }
    if (xInfo.pcProdID != nullptr && usb_publish_hexId(xInfo.pcProdID, xPass.sProductID)) {
        usb_publish_add(pcDev, cat::kDevProductID, xPass.sProductID, 0, 1);
    }
    if (xInfo.pcVendor != nullptr && usb_publish_hexId(xInfo.pcVendor, xPass.sVendorID)) {
        usb_publish_add(pcDev, cat::kDevVendorID, xPass.sVendorID, 0, 1);
    }
    if (xInfo.pcManufacturer != nullptr) {
        usb_publish_cut(xInfo.pcManufacturer, 63);
        usb_publish_add(pcDev, cat::kDevManufacturer, xInfo.pcManufacturer, 0, 1);
        usb_publish_add(pcDev, cat::kDevProductClass, xInfo.pcManufacturer, 0, 1);
    }
    if (xInfo.pcSerialNumber != nullptr) {
        usb_publish_cut(xInfo.pcSerialNumber, 63);
        usb_publish_add(pcDev, cat::kDevSerialNumber, xInfo.pcSerialNumber, 0, 1);
    }
    if (xInfo.pcProduct != nullptr) {
        usb_publish_add(pcDev, cat::kDevName, xInfo.pcProduct, 0, 1);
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
        memset(&xInfo, 0, sizeof(xInfo));
    }
    free(pcListing);
    USB_DEBUG(__func__, "Done with connection info.\n");
    return 0;
}
