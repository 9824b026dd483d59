// Every data-model path, name and numeric id the library writes or tests.
// The ids are the host data model's own constants, shared, never computed.
#ifndef USBHOSTS_OBJLIST_CATALOGUE_H
#define USBHOSTS_OBJLIST_CATALOGUE_H

#include <stdint.h>

namespace cat {

// A parameter the library publishes: its name and id on its object.
struct ParamDef {
    char acName[20];
    int16_t nId;
};

// Host instance: Device.USB.USBHosts.Host.{i}.
inline constexpr char kHostTable[] = "Device.USB.USBHosts.Host.";
inline constexpr int16_t kHostObjId = 41;
inline constexpr ParamDef kHostAlias{"Alias", 42};
inline constexpr ParamDef kHostEnable{"Enable", 43};
inline constexpr ParamDef kHostName{"Name", 44};
inline constexpr ParamDef kHostUSBVersion{"USBVersion", 48};
inline constexpr char kHostAliasPrefix[] = "CPE-USB-Hosts-";  // then the alias number
// The Device sub-object is addressed through its Host's alias: the table,
// the alias, then this.
inline constexpr char kDeviceSuffix[] = ".Device.";

// Device sub-object of a Host instance.
inline constexpr ParamDef kDevName{"X_QUERNA_COM_Name", 52};
inline constexpr ParamDef kDevType{"X_QUERNA_COM_Type", 53};
inline constexpr ParamDef kDevUSBVersion{"USBVersion", 54};
inline constexpr ParamDef kDevClass{"DeviceClass", 55};
inline constexpr ParamDef kDevSubClass{"DeviceSubClass", 56};
inline constexpr ParamDef kDevProtocol{"DeviceProtocol", 58};
inline constexpr ParamDef kDevProductID{"ProductID", 59};
inline constexpr ParamDef kDevVendorID{"VendorID", 60};
inline constexpr ParamDef kDevManufacturer{"Manufacturer", 61};
inline constexpr ParamDef kDevProductClass{"ProductClass", 62};
inline constexpr ParamDef kDevSerialNumber{"SerialNumber", 63};
inline constexpr ParamDef kDevPort{"Port", 64};
inline constexpr ParamDef kDevRate{"Rate", 66};
inline constexpr ParamDef kDevParent{"Parent", 67};
inline constexpr ParamDef kDevIsWeb{"X_QUERNA_COM_IsWeb", 71};

// MountedDevice instance: Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.{i}.
inline constexpr char kMountedTable[] = "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice.";
inline constexpr int16_t kMountedObjId = 83;
inline constexpr ParamDef kMntEnable{"Enable", 84};
inline constexpr ParamDef kMntAlias{"Alias", 85};
inline constexpr ParamDef kMntMountPath{"MountPath", 86};
inline constexpr ParamDef kMntFileSystem{"FileSystem", 87};
inline constexpr ParamDef kMntTotalSize{"TotalSize", 88};
inline constexpr ParamDef kMntUsedSpace{"UsedSpace", 89};
inline constexpr ParamDef kMntFreeSpace{"FreeSpace", 90};
inline constexpr ParamDef kMntSerialNumber{"SerialNumber", 91};
inline constexpr ParamDef kMntPercentageUsage{"PercentageUsage", 92};
inline constexpr char kMountedAliasPrefix[] = "CPE-USB-X_QUERNA_COM_MountedDevice-";

// Subtrees read from the database before a table is replaced.
inline constexpr char kHostsDbPath[] = "Device.USB.USBHosts.";
inline constexpr char kMountedDbPath[] = "Device.USB.X_QUERNA_COM_MountedDevice.";

// The notification parameter that starts a Host refresh.
inline constexpr char kNotifyProduct[] = "Product";

// Values the library publishes.
inline constexpr char kTrue[] = "1";
inline constexpr char kTypeStorage[] = "USB";
inline constexpr char kTypePrinter[] = "Printer";
inline constexpr char kDriverStorage[] = "usb-storage";
inline constexpr char kDriverPrinter[] = "usblp";
inline constexpr char kDriverHub[] = "hub";

// Paths the service registers, without trailing dots, in registration
// order: the initialiser of the exported list supported.
#define USBHOSTS_SUPPORTED_PATHS                                                                   \
    "Device.USB", "Device.USB.Interface", "Device.USB.Interface.Stats", "Device.USB.Port",         \
        "Device.USB.USBHosts", "Device.USB.USBHosts.Host", "Device.USB.USBHosts.Host.Device",      \
        "Device.USB.USBHosts.Host.Device.Configuration",                                           \
        "Device.USB.USBHosts.Host.Device.Configuration.Interface",                                 \
        "Device.USB.X_QUERNA_COM_MountedDevice",                                                   \
        "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice"

}  // namespace cat

#endif
