// The kernel's USB device listing read as the bus it describes: one record
// per device block, with the device's place on the bus (its T: line), its
// negotiated speed and the drivers of its active configuration.  The blocks
// and the values the library publishes are read by the library's own
// reader (src/inventory/usb_block.h); the place, which the library never
// reads, from the block's T:, C: and I: lines.
#ifndef USBHOSTS_TOOL_LISTING_H
#define USBHOSTS_TOOL_LISTING_H

#include <optional>
#include <string>
#include <vector>

#include "format.h"

namespace sim {

// An interface of the active configuration, as its current setting's I:
// line gives it.
struct ListedInterface {
    std::optional<long> number;  // If#=
    Value classCode;             // Cls=, two hexadecimal digits
    std::string driver;          // Driver= as written: "(none)" when none is bound
};

struct ListedDevice {
    // T: line, as numbers; absent when the line or the key is missing or
    // not a decimal number.
    std::optional<long> bus;     // Bus=
    std::optional<long> level;   // Lev=: 0 for a root hub
    std::optional<long> parent;  // Prnt=: the parent hub's device number
    std::optional<long> port;    // Port=: the parent hub's port, from 0
    std::optional<long> device;  // Dev#=
    std::optional<long> ports;   // MxCh=: a hub's ports
    Value portText;              // Port= as written ("00")
    Value speed;                 // Spd= as written, in Mbit/s: "1.5", "12", "480", "5000", "??"
    // As the library reads them, uncut: its first match of each key in the
    // block, up to the key's terminator.
    Value version;       // Ver=, trimmed: "2.00"
    Value classCode;     // Cls=, its two hexadecimal digits
    Value vendor;        // Vendor=, hexadecimal as written
    Value product;       // ProdID=
    Value name;          // Product=
    Value serial;        // SerialNumber=
    Value manufacturer;  // Manufacturer=: a root hub's ends with its controller's driver
    // The active configuration's interfaces (I:* lines below C:*): their
    // drivers and interface classes, each once, in listing order; "(none)"
    // stands for an interface no driver is bound to.
    std::vector<std::string> drivers;
    std::vector<std::string> interfaceClasses;
    bool hasInterfaces = false;               // at least one interface counted
    std::vector<ListedInterface> interfaces;  // those counted, each number once
};

// The device blocks of a listing, cut by the library's code: the text up to
// its first NUL byte, one block per run of lines ended by an empty line,
// blocks of white space only left out.
std::vector<ListedDevice> devicesOf(const std::string &listing);

// "Hub", "Mass Storage", ... for a class code ("09", "08"); the code itself
// for one this table does not name.
std::string className(const std::string &code);
// The device's class: its D: class, or for a device whose interfaces carry
// the class (D: Cls=00, or ef for a composite device) the interfaces'
// classes joined by "/"; "-" when unknown.
std::string classOf(const ListedDevice &device);
// The negotiated speed as the kernel's tools write it: "480M", "1.5M"; "-"
// when the listing gives none.
std::string speedOf(const ListedDevice &device);
// The drivers joined by "/", "(none)" among them for an interface without
// one; "-" when no interface was counted.
std::string driversOf(const ListedDevice &device);
// The driver of a root hub's controller: the last word of the root hub's
// manufacturer string, which the kernel makes "Linux 6.1.0 xhci-hcd"; "-"
// when there is none.
std::string controllerDriverOf(const ListedDevice &device);

}  // namespace sim

#endif
