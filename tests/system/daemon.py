"""The daemon stand-in, usbhosts-sim --live, run in the guest on the real
library.
"""

import json


def daemon(guest, actions, timeout=120):
    """Runs usbhosts-sim --live in the guest; its JSON lines by action."""
    _, text = guest.run("probe daemon --format json " + actions, timeout)
    # Warnings come as objects of their own ({"warning": ...}) among the
    # actions' lines.
    return [o for o in (json.loads(line) for line in text.splitlines() if line.startswith("{"))
            if "action" in o]
