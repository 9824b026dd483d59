"""The figures of a run: the guest's own timings of the listing and of a
refresh, and the report of all the run measured (figures.json).
"""

import json
import os

from report import say


def scenario_figures(guest, figures):
    _, text = guest.run("probe time-listing 200", timeout=300)
    values = dict(line.split("=", 1) for line in text.split() if "=" in line)
    figures["listing_bytes"] = int(values["listing_bytes"])
    figures["listing_ms"] = int(values["listing_ns"]) / 1e6
    _, text = guest.run("probe time-refresh 20", timeout=300)
    values = dict(line.split("=", 1) for line in text.split() if "=" in line)
    figures["refresh_ms"] = int(values["refresh_ns"]) / 1e6


def report_figures(figures, work):
    with open(os.path.join(work, "figures.json"), "w") as out:
        json.dump(figures, out, indent=1, sort_keys=True)
    f = figures.get
    say("figures of this run (also in %s):" % os.path.join(work, "figures.json"))
    say("  boot: the guest's command server answers %.1f s after the emulator starts"
        " (init ran at %.1f s of guest uptime); every boot device enumerated at %.1f s" % (
            f("boot_s"), f("guest_uptime_s"), f("enumerated_s")))
    if f("add_to_table_OHCI") is not None:
        say("  QMP device_add of a keyboard to the first NOTIFY 142 table holding it:"
            " OHCI %.2f s, EHCI %.2f s, xHCI %.2f s" % (
                f("add_to_table_OHCI"), f("add_to_table_EHCI"), f("add_to_table_XHCI")))
    if f("listing_ms") is not None:
        say("  in the guest: the kernel renders its %d-byte listing in %.2f ms; one NOTIFY 142"
            " (the library's refresh, reading that listing, and the stand-in applying the"
            " response) takes %.1f ms" % (f("listing_bytes"), f("listing_ms"), f("refresh_ms")))
    if f("storm_refreshes") is not None:
        say("  storm: %d plug operations during %d refreshes; %d table rows were devices the"
            " kernel listed before or after sysfs showed them" % (
                f("storm_operations"), f("storm_refreshes"), f("storm_listed_not_in_sysfs", 0)))
