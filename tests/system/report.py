"""How the system test reports: a line of its own, marked [system], and the
failure of a check, which names the device and the field.
"""


class Failed(Exception):
    pass


def say(text):
    print("[system] " + text, flush=True)
