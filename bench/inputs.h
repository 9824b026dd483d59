// The generated inputs of the benchmarks: a listing of n USB devices and a
// status report of n partitions, shared with the test that holds the fair
// floor's output against the library's.
#ifndef USBHOSTS_BENCH_INPUTS_H
#define USBHOSTS_BENCH_INPUTS_H

#include <cstdio>
#include <string>

namespace bench {

// A listing of n devices: a root hub, then external hubs of seven ports,
// each followed by its devices (storage, printer, modem, keypad in turn), as
// a fully populated tree on one bus would show them.
inline std::string largeListing(int n)
{
    // Grows by one block per device; n of zero or less leaves it empty.
    std::string out;
    int hubNumber = 0;
    int port = 0;
    for (int dev = 1; dev <= n; ++dev) {
        char block[1024];
        // After the root, every eighth device is a hub: 2, 10, 18 and so on, with seven devices
        // between. For n = 127 that makes the root, 16 hubs, which fill the root's 16 ports, and
        // 110 other devices.
        const bool hub = dev == 1 || (dev - 2) % 8 == 0;
        // The root block has no arguments but still goes through a format, so a percent sign in it
        // must be doubled.
        if (dev == 1) {
            std::snprintf(block, sizeof(block),
                          "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh=16\n"
                          "B:  Alloc=  0/800 us ( 0%%), #Int=  1, #Iso=  0\n"
                          "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=01 MxPS=64 #Cfgs=  1\n"
                          "P:  Vendor=f0f0 ProdID=0002 Rev= 5.10\n"
                          "S:  Manufacturer=Stand-in 5.10.0 ehci_hcd\n"
                          "S:  Product=EHCI Host Controller\n"
                          "S:  SerialNumber=1e000000.ehci\n"
                          "C:* #Ifs= 1 Cfg#= 1 Atr=e0 MxPwr=  0mA\n"
                          "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
                          "E:  Ad=81(I) Atr=03(Int.) MxPS=   4 Ivl=256ms\n");
        } else if (hub) {
            // Port numbers start again under each hub.
            port = 0;
            std::snprintf(block, sizeof(block),
                          "T:  Bus=01 Lev=01 Prnt=01 Port=%02d Cnt=%02d Dev#=%3d Spd=480  MxCh= 7\n"
                          "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=02 MxPS=64 #Cfgs=  1\n"
                          "P:  Vendor=b7a0 ProdID=0207 Rev= 1.01\n"
                          "S:  Product=Seven Port Hub\n"
                          "C:* #Ifs= 1 Cfg#= 1 Atr=e0 MxPwr=100mA\n"
                          "I:  If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=01 Driver=hub\n"
                          "I:* If#= 0 Alt= 1 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=02 Driver=hub\n"
                          "E:  Ad=81(I) Atr=03(Int.) MxPS=   1 Ivl=256ms\n",
                          hubNumber, hubNumber + 1, dev);
            // Raised after the print, which shows the port from zero and the count from one:
            // device 10, the second hub, prints Port=01 Cnt=02.
            ++hubNumber;
        } else {
            // The columns are interface class, manufacturer, product, driver and USB version. The
            // format below takes them in another order, and the class twice, so a new column needs
            // its argument list checked.
            static const char *const kKinds[][5] = {
                {"08(stor.)", "Tessel Memory", "Tessel Stick 64", "usb-storage", "2.10"},
                {"07(print)", "Marlow Imaging", "Marlow Jet 3", "usblp", "1.10"},
                {"ff(vend.)", "Corvid Wireless", "Corvid 4G Dongle", "option", "2.00"},
                {"03(HID  )", "Wren Peripherals", "Wren Keypad", "usbhid", "1.10"},
            };
            // Picked by device number: 3 is a keypad, 4 storage, 5 a printer and 6 a modem. Hubs
            // always fall on remainder 2, so each full group of seven holds one modem and two of
            // every other kind.
            const char *const *k = kKinds[dev % 4];
            // The device number makes product id and serial differ from block to block, while the
            // vendor's last digit repeats every 16: device 20 gets b7c4 and 0014. The second
            // interface has no driver, so a reader that skips "(none)" sees a single name.
            std::snprintf(
                block, sizeof(block),
                "T:  Bus=01 Lev=02 Prnt=%02d Port=%02d Cnt=%02d Dev#=%3d Spd=480  MxCh= 0\n"
                "D:  Ver= %s Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
                "P:  Vendor=b7c%x ProdID=%04x Rev= 1.00\n"
                "S:  Manufacturer=%s\n"
                "S:  Product=%s\n"
                "S:  SerialNumber=SN%08d\n"
                "C:* #Ifs= 2 Cfg#= 1 Atr=80 MxPwr=200mA\n"
                "I:* If#= 0 Alt= 0 #EPs= 2 Cls=%s Sub=06 Prot=50 Driver=%s\n"
                "E:  Ad=81(I) Atr=02(Bulk) MxPS= 512 Ivl=0ms\n"
                "E:  Ad=02(O) Atr=02(Bulk) MxPS= 512 Ivl=0ms\n"
                "I:* If#= 1 Alt= 0 #EPs= 1 Cls=%s Sub=00 Prot=00 Driver=(none)\n"
                "E:  Ad=83(I) Atr=03(Int.) MxPS=  10 Ivl=32ms\n",
                hubNumber, port, port + 1, dev, k[4], dev % 16, dev, k[1], k[2], dev, k[0], k[3],
                k[0]);
            ++port;
        }
        out += block;
        // Each block already ends in a newline, so one more makes the empty line that floor_usb
        // splits on. The last block gets none.
        out += dev == n ? "" : "\n";
    }
    return out;
}

// A status report of n partitions on disks of up to four partitions each.
inline std::string storageReport(int partitions)
{
    // Rounds up, so 5 partitions need 2 disks and 64 need 16; 0 gives a report that says "disks 0"
    // and nothing else.
    const int disks = (partitions + 3) / 4;
    std::string out = "disks " + std::to_string(disks) + "\n";
    for (int disk = 0, left = partitions; disk < disks; ++disk) {
        // Every disk but the last is full: 5 partitions are shared out as 4 and 1.
        const int parts = left < 4 ? left : 4;
        left -= parts;
        char line[160];
        // The serial counts disks from 0 but the mount path from 1, so disk TS64A0000000 holds
        // /mnt/usb1_1. The count on the second line must match the rows that follow, as
        // floor_storage reads exactly that many.
        std::snprintf(line, sizeof(line), "disk TS64A%07d Tessel Stick 64\npartitions %d\n", disk,
                      parts);
        out += line;
        for (int part = 1; part <= parts; ++part) {
            std::snprintf(line, sizeof(line),
                          "partition /mnt/usb%d_%d vfat 29.8G 4.2G 25.6G 14%%\n", disk + 1, part);
            out += line;
        }
    }
    return out;
}

// A status report in the grammar's smallest form: one disk, every word a
// single character, 14 bytes a partition; 4679 partitions are as many as the
// report's bound of 64 KiB holds.
inline std::string smallestReport(int partitions)
{
    std::string out = "d 1\nd s n\np " + std::to_string(partitions) + "\n";
    for (int part = 0; part < partitions; ++part) {
        out += "p a b c d e f\n";
    }
    return out;
}

}  // namespace bench

#endif
