/*
 * The least a program can do for one USB refresh, as the yardstick the
 * library's instruction counts are held against: one read of the listing,
 * the blocks split at their blank lines, the same fields cut out of each,
 * the same 19 parameter texts made, and a trivial append; with HELD, first a
 * delete entry for each of that many instances the database holds.  No
 * database read, no log, no checks beyond what keeps it from crashing on the
 * input it gets.
 *
 *   usbhosts-floor LISTING_FILE [HELD]
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long g_appends;
static unsigned long g_bytes;

static void floor_append(const char *pcPath, const char *pcName, const char *pcValue)
{
    (void)pcPath;
    (void)pcName;
    g_appends++;
    g_bytes += strlen(pcValue);
}

static char *floor_cut(char *pcBlock, const char *pcKey, const char *pcEnd)
{
    char *pcValue = strstr(pcBlock, pcKey);
    char *pcStop;
    if (pcValue == NULL) {
        return NULL;
    }
    pcValue += strlen(pcKey);
    pcStop = strstr(pcValue, pcEnd);
    if (pcStop != NULL) {
        *pcStop = '\0';
    }
    while (*pcValue == ' ') {
        pcValue++;
    }
    return pcValue;
}

static void floor_device(char *pcBlock, int iAlias)
{
    char sAlias[64], sDevice[256], sParent[256], sProduct[64], sVendor[64];
    char sDriver[64] = "";
    char *pcPort, *pcVer, *pcCls, *pcSub, *pcProt, *pcMan, *pcProd, *pcSerial, *pcVendor, *pcProdID;
    char *pcDriver = strstr(pcBlock, "Driver=");
    while (pcDriver != NULL) {
        char *pcName = pcDriver + 7;
        char *pcEol = strchr(pcName, '\n');
        if (pcEol != NULL) {
            *pcEol = '\0';
        }
        if (strcmp(pcName, "(none)") != 0 &&
            strlen(sDriver) + strlen(pcName) + 2 < sizeof(sDriver)) {
            if (sDriver[0] != '\0') {
                strcat(sDriver, "/");
            }
            strcat(sDriver, pcName);
        }
        pcDriver = pcEol != NULL ? strstr(pcEol + 1, "Driver=") : NULL;
    }
    pcMan = floor_cut(pcBlock, "Manufacturer=", "\n");
    pcProd = floor_cut(pcBlock, "Product=", "\n");
    pcSerial = floor_cut(pcBlock, "SerialNumber=", "\n");
    pcVendor = floor_cut(pcBlock, "Vendor=", " ProdID");
    pcProdID =
        floor_cut(pcVendor != NULL ? pcVendor + strlen(pcVendor) + 1 : pcBlock, "ProdID=", " Rev");
    pcPort = floor_cut(pcBlock, "Port=", " Cnt=");
    pcVer = floor_cut(pcPort != NULL ? pcPort + strlen(pcPort) + 1 : pcBlock, "Ver=", " Cls=");
    pcCls = floor_cut(pcVer != NULL ? pcVer + strlen(pcVer) + 1 : pcBlock, "Cls=", "(");
    pcSub = floor_cut(pcCls != NULL ? pcCls + strlen(pcCls) + 1 : pcBlock, "Sub=", " Prot");
    pcProt = floor_cut(pcSub != NULL ? pcSub + strlen(pcSub) + 1 : pcBlock, "Prot=", " MxPS");

    snprintf(sAlias, sizeof(sAlias), "CPE-USB-Hosts-%d", iAlias);
    floor_append("Device.USB.USBHosts.Host.", "Alias", sAlias);
    floor_append("Device.USB.USBHosts.Host.", "Enable", "1");
    floor_append("Device.USB.USBHosts.Host.", "Name", pcProd != NULL ? pcProd : "");
    floor_append("Device.USB.USBHosts.Host.", "USBVersion", pcVer != NULL ? pcVer : "");
    snprintf(sDevice, sizeof(sDevice), "Device.USB.USBHosts.Host.%s.Device.", sAlias);
    snprintf(sParent, sizeof(sParent), "Device.USB.USBHosts.Host.%s.", sAlias);
    snprintf(sProduct, sizeof(sProduct), "%lu",
             pcProdID != NULL ? strtoul(pcProdID, NULL, 16) : 0ul);
    snprintf(sVendor, sizeof(sVendor), "%lu", pcVendor != NULL ? strtoul(pcVendor, NULL, 16) : 0ul);
    floor_append(sDevice, "USBVersion", pcVer != NULL ? pcVer : "");
    floor_append(sDevice, "X_QUERNA_COM_IsWeb", "1");
    floor_append(sDevice, "X_QUERNA_COM_Type",
                 strcmp(sDriver, "usb-storage") == 0 ? "USB" : sDriver);
    floor_append(sDevice, "Port", pcPort != NULL ? pcPort : "");
    floor_append(sDevice, "Rate", pcVer != NULL && pcVer[0] == '2' ? "High" : "Full");
    floor_append(sDevice, "Parent", sParent);
    floor_append(sDevice, "DeviceClass", pcCls != NULL ? pcCls : "");
    floor_append(sDevice, "DeviceSubClass", pcSub != NULL ? pcSub : "");
    floor_append(sDevice, "DeviceProtocol", pcProt != NULL ? pcProt : "");
    floor_append(sDevice, "ProductID", sProduct);
    floor_append(sDevice, "VendorID", sVendor);
    floor_append(sDevice, "Manufacturer", pcMan != NULL ? pcMan : "");
    floor_append(sDevice, "ProductClass", pcMan != NULL ? pcMan : "");
    floor_append(sDevice, "SerialNumber", pcSerial != NULL ? pcSerial : "");
    floor_append(sDevice, "X_QUERNA_COM_Name", pcProd != NULL ? pcProd : "");
}

/* The one call counted (bench/run: callgrind --toggle-collect). */
__attribute__((noinline)) int usbhosts_floor_run(const char *pcPath, int iHeld)
{
    struct stat xStat;
    char *pcBuffer, *pcAt;
    char sName[64];
    ssize_t nGot;
    int iAlias = 0;
    int iDelete;
    for (iDelete = 1; iDelete <= iHeld; ++iDelete) {
        snprintf(sName, sizeof(sName), "Device.USB.USBHosts.Host.%d.", iDelete);
        floor_append(sName, NULL, "0");
    }
    const int iFd = open(pcPath, O_RDONLY);
    if (iFd < 0 || fstat(iFd, &xStat) != 0) {
        return 1;
    }
    pcBuffer = malloc((size_t)xStat.st_size + 1);
    if (pcBuffer == NULL) {
        close(iFd);
        return 1;
    }
    nGot = read(iFd, pcBuffer, (size_t)xStat.st_size);
    close(iFd);
    if (nGot <= 0) {
        free(pcBuffer);
        return 1;
    }
    pcBuffer[nGot] = '\0';
    for (pcAt = pcBuffer; *pcAt != '\0';) {
        char *pcPair = strstr(pcAt, "\n\n");
        if (pcPair != NULL) {
            *pcPair = '\0';
        }
        floor_device(pcAt, ++iAlias);
        if (pcPair == NULL) {
            break;
        }
        pcAt = pcPair + 2;
    }
    free(pcBuffer);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s LISTING_FILE [HELD]\n", argv[0]);
        return 2;
    }
    if (usbhosts_floor_run(argv[1], argc == 3 ? atoi(argv[2]) : 0) != 0) {
        fprintf(stderr, "floor: cannot read %s\n", argv[1]);
        return 1;
    }
    printf("%lu parameters, %lu bytes\n", g_appends, g_bytes);
    return 0;
}
