#!/usr/bin/env python3
"""The watching user of the status script's tests: he has inotify tell him
of every change in the report's directory and acts on it at once.

  watcher.py mkdir NAME STOP        a new directory of his at NAME whenever
                                    the name is free
  watcher.py link NAME LINK STOP    a hard link LINK to whatever file lands
                                    at NAME, kept to the newest one

He stops when STOP exists and prints how many times he acted.
"""
import ctypes
import os
import select
import sys

IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x40, 0x80, 0x100, 0x200


def main():
    mode, name = sys.argv[1], sys.argv[2]
    link, stop = (sys.argv[3], sys.argv[4]) if mode == "link" else (None, sys.argv[3])
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK)
    mask = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
    if fd < 0 or libc.inotify_add_watch(fd, os.path.dirname(name).encode(), mask) < 0:
        sys.exit("watcher: inotify: " + os.strerror(ctypes.get_errno()))
    acted = 0
    last = None
    while not os.path.exists(stop):
        try:
            if mode == "mkdir":
                os.mkdir(name)
                acted += 1
            else:
                st = os.lstat(name)
                if st.st_ino != last:
                    tmp = link + ".new"
                    os.link(name, tmp)
                    os.rename(tmp, link)
                    last = st.st_ino
                    acted += 1
        except OSError:
            pass
        if select.select([fd], [], [], 0.05)[0]:
            try:
                os.read(fd, 65536)
            except BlockingIOError:
                pass
    print(acted)


main()
