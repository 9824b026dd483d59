"""qemu-system-mips running the kernel, its monitor (QMP), and the guest's
command server on the second serial port.
"""

import json
import os
import socket
import subprocess
import threading
import time

from machine import BOOT_DEVICES, CONTROLLERS, DISKS
from report import Failed


class Qmp:
    """QEMU's monitor protocol: one command at a time, events kept."""

    def __init__(self, path, timeout):
        self.sock = connect(path, timeout)
        self.sock.settimeout(timeout)
        self.buf = b""
        self.events = []
        self.lock = threading.Lock()
        self._read()  # greeting
        self.execute("qmp_capabilities")

    def _read(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failed("QMP: the emulator closed its monitor")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, **arguments):
        with self.lock:
            message = {"execute": command}
            if arguments:
                message["arguments"] = arguments
            self.sock.sendall(json.dumps(message).encode() + b"\n")
            while True:
                answer = self._read()
                if "event" in answer:
                    self.events.append(answer)
                    continue
                if "error" in answer:
                    raise Failed("QMP %s %s: %s" % (command, json.dumps(arguments),
                                                    answer["error"].get("desc")))
                return answer.get("return")


def connect(path, timeout):
    deadline = time.monotonic() + timeout
    while True:
        try:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise Failed("cannot connect to %s within %d s" % (path, timeout))
            time.sleep(0.05)


def die_with_parent():
    """The emulator gets SIGKILL when the driver dies, however it dies."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL
    except (OSError, AttributeError):
        pass


class Guest:
    """The emulator and the guest's command server on its second serial port."""

    def __init__(self, args, work):
        self.work = work
        self.proc = None
        self.sock = None
        self.buf = b""
        self.serial = 0
        self.console = os.path.join(work, "console.log")
        cmd_sock = os.path.join(work, "cmd.sock")
        qmp_sock = os.path.join(work, "qmp.sock")
        for path in (cmd_sock, qmp_sock):
            if os.path.exists(path):
                os.unlink(path)
        argv = [args.qemu, "-M", "malta", "-m", "256", "-nodefaults", "-display", "none", "-S",
                "-no-reboot", "-kernel", args.kernel, "-initrd", args.initramfs,
                "-append", "console=ttyS0 loglevel=%d rdinit=/init panic=-1" % args.loglevel,
                "-serial", "file:" + self.console,
                "-chardev", "socket,id=cmd,path=%s,server=on,wait=on" % cmd_sock,
                "-serial", "chardev:cmd",
                "-qmp", "unix:%s,server=on,wait=off" % qmp_sock,
                "-chardev", "file,id=ftdi,path=" + os.path.join(work, "ftdi.out")]
        for controller in CONTROLLERS:
            argv += ["-device", controller]
        for disk in DISKS:
            argv += ["-drive", "if=none,id=%s,format=raw,file=%s" % (
                disk["id"], os.path.join(work, disk["id"] + ".img"))]
            # QEMU's option syntax doubles a comma; the serial holds none.
            argv += ["-device", "usb-storage,drive=%s,bus=%s,port=%s,serial=%s" % (
                disk["id"], disk["bus"], disk["port"], disk["serial"])]
        for device in BOOT_DEVICES:
            argv += ["-device", device]
        self.argv = argv
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(work, "qemu.log"), "w"),
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        self.sock = connect(cmd_sock, 20)
        self.qmp = Qmp(qmp_sock, 20)
        # Before the kernel runs, what a Malta board's firmware does and
        # QEMU's built-in boot code does not: the PCI interrupts (IRQ 10 and
        # 11, where that code routes the four PCI lines) level-triggered in
        # the 8259s' edge/level register.  Edge-triggered, two USB
        # controllers sharing IRQ 10 lose an interrupt now and then and stall
        # for good (see docs/system-test.md).
        if not args.edge_irqs:
            self.qmp.execute("human-monitor-command", **{"command-line": "o /b 0x4d1 0x0c"})
        self.qmp.execute("cont")
        ready = self._line(args.boot_timeout, "the guest's command server to start")
        if not ready.startswith("@@ready"):
            raise Failed("unexpected first line from the guest: %r" % ready)
        self.boot_seconds = time.monotonic() - self.started
        self.guest_uptime = float(ready.split()[1])

    def _line(self, timeout, what):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failed("timed out after %d s waiting for %s (console: %s)" % (
                    timeout, what, self.console))
            if self.proc.poll() is not None:
                raise Failed("the emulator exited (%d) waiting for %s (console: %s)" % (
                    self.proc.returncode, what, self.console))
            self.sock.settimeout(min(left, 1.0))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise Failed("the guest's serial port closed waiting for %s" % what)
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def run(self, command, timeout=60, check=True, on_line=None):
        """Runs a command line in the guest's sh; returns (status, output).
        on_line, if given, sees every line of output as it arrives."""
        self.serial += 1
        tag = "c%d" % self.serial
        self.sock.sendall(("%s %s\n" % (tag, command)).encode())
        what = "the guest to run %r" % command
        while self._line(timeout, what) != "@@begin " + tag:
            pass
        lines = []
        while True:
            line = self._line(timeout, what)
            if line.startswith("@@end %s " % tag):
                status = int(line.split()[2])
                break
            lines.append(line)
            if on_line is not None:
                on_line(line)
        # The server ends the output with a line feed of its own.
        output = "\n".join(lines)
        if check and status != 0:
            raise Failed("guest: %r exited %d: %s" % (command, status, output.strip()))
        return status, output

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                self.qmp.execute("quit")
            except Exception:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.proc = None


def check_irqs(guest):
    _, text = guest.run("probe irqs")
    edge = [line for line in text.splitlines() if " edge " in line]
    if edge:
        raise Failed("USB controllers on edge-triggered IRQs (IRQ, mode, PCI device): %s" % edge)
