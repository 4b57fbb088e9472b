#!/usr/bin/python3
"""The rig of the fwrescue runs: a fresh simulated board, the simulated USB
cable and fwrescue (or its writer-double build), and the scripted computer
side on the cable's port. configure() first.
"""
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

FWRESCUE = CABLE = SRC = TOOLS = None
rh = None
NEW = "BOOT1v3.0_BOOT2v3.0_SYSTEMv3.0"
HANG_S = 120  # the limit against a hang only; nothing waits for it to pass
STREAM_HANG_S = 600  # the same for an erase or a whole image through the cable


def configure(fwrescue, cable, src):
    """The programs under test and the source tree; returns the host module."""
    global FWRESCUE, CABLE, SRC, TOOLS, rh
    FWRESCUE, CABLE, SRC = fwrescue, cable, src
    TOOLS = os.path.join(SRC, "platform", "sim", "board_tools")
    sys.path.insert(0, os.path.join(SRC, "platform", "sim", "recovery_host"))
    import recovery_host
    rh = recovery_host
    return rh


class Rig:
    """A board, the cable and fwrescue; the computer's port once plugged."""

    def __init__(self, case, board_opts=(), bank="B", env=None, start=True):
        self.work = tempfile.mkdtemp(prefix="fwrescue-test.", dir=os.environ.get("TMPDIR"))
        case.addCleanup(self.close)
        self.board = os.path.join(self.work, "board")
        self.env = dict(os.environ, BOARD_ROOT=self.board, BOARD_TOOLS=TOOLS)
        self.env.pop("BOARD_FAIL", None)
        self.env.pop("FWRESCUE_DOUBLE_FAIL", None)
        subprocess.run([os.path.join(SRC, "platform/tools/board/make_board"), self.board, *board_opts],
                       check=True, stdout=subprocess.DEVNULL, env=self.env)
        if bank is not None:
            self.setenv("main_boot_bank", bank)
        open(self.path("/var/log/tools.log"), "w").close()
        self.env.update(env or {})
        self.fw = None
        self.lines = queue.Queue()
        self.cable = subprocess.Popen([CABLE, self.board, os.path.join(self.work, "host")],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read_cable, daemon=True).start()
        self.gs0 = self.expect_cable("ttyGS0 ")  # the gadget tty's terminal
        self.port = None
        if start:
            self.start()

    def _read_cable(self):
        for line in self.cable.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect_cable(self, prefix, timeout=HANG_S):
        return self.expect_cable_all((prefix,), timeout)[0]

    def expect_cable_all(self, prefixes, timeout=HANG_S):
        """Waits until the cable has said a line starting with each prefix, in
        any order; returns the rest of each line."""
        found = {}
        end = time.monotonic() + timeout
        while len(found) < len(prefixes) and time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            for prefix in prefixes:
                if prefix not in found and line.startswith(prefix):
                    found[prefix] = line[len(prefix):]
                    break
        missing = [p for p in prefixes if p not in found]
        if missing:
            raise AssertionError("the cable never said '%s'" % "', '".join(missing))
        return [found[p] for p in prefixes]

    def start(self, plugged=True):
        self.log = open(os.path.join(self.work, "fwrescue.log"), "w")
        self.t_start = time.monotonic()
        self.fw = subprocess.Popen([FWRESCUE], stdout=self.log, stderr=subprocess.STDOUT, env=self.env,
                                   stdin=subprocess.DEVNULL)
        if plugged:
            # Ready once the computer sees the device and fwrescue has flushed its
            # tty's input (it does so once it has opened it, before its first
            # line): what the host sends from then on is read.
            self.port, _ = self.expect_cable_all(("plugged ", "flushed ttyGS0"))
            assert self.wait_log("Update Target Bank FIP:"), self.output()

    def host(self):
        return _host_class()(self.port)

    def pull(self):
        self.cable.stdin.write("pull\n")
        self.cable.stdin.flush()

    def path(self, p):
        return self.board + p

    def read(self, p):
        with open(self.path(p), "rb") as f:
            return f.read()

    def setenv(self, name, value):
        subprocess.run([os.path.join(TOOLS, "fw_setenv"), name, value], check=True, env=self.env,
                       stderr=subprocess.DEVNULL)

    def getenv(self, name):
        r = subprocess.run([os.path.join(TOOLS, "fw_printenv"), "-n", name], env=self.env,
                           capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else None

    def output(self):
        with open(os.path.join(self.work, "fwrescue.log")) as f:
            return f.read()

    def wait_log(self, text, timeout=HANG_S):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.output():
                return True
            time.sleep(0.02)
        return text in self.output()

    def wait_exit(self, timeout=HANG_S):
        try:
            return self.fw.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def main_thread_polls(self, timeout=HANG_S):
        """Waits until fwrescue's main thread sleeps in poll (the kernel's wait
        channel of the thread); False when it did not within timeout."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                with open("/proc/%d/wchan" % self.fw.pid) as f:
                    if "poll" in f.read():
                        return True
            except OSError:
                return False
            time.sleep(0.01)
        return False

    def holds_gadget_tty(self):
        """Whether fwrescue has the gadget tty open."""
        fds = "/proc/%d/fd" % self.fw.pid
        held = []
        for fd in os.listdir(fds):
            try:
                held.append(os.readlink(os.path.join(fds, fd)))
            except FileNotFoundError:
                pass  # closed meanwhile
        return os.path.realpath(self.gs0) in held

    def tools(self):
        with open(self.path("/var/log/tools.log")) as f:
            return f.read().splitlines()

    def led(self):
        """(seconds, level) of every level driven on the LED (GPIOD 2)."""
        out = []
        try:
            with open(self.path("/var/log/gpio.log")) as f:
                for line in f:
                    t, label, off, level = line.split()
                    if label == "GPIOD" and off == "2":
                        out.append((int(t) / 1e6, int(level)))
        except FileNotFoundError:
            pass
        return out

    def wait_changes(self, t0, count, timeout=HANG_S):
        """Waits until the LED shows count times between level changes after t0;
        returns the time it saw them (or gave up)."""
        end = time.monotonic() + timeout
        while True:
            now = time.monotonic()
            if len(changes(self.led(), t0, now)) >= count or now > end:
                return now
            time.sleep(0.05)

    def close(self):
        if self.fw and self.fw.poll() is None:
            self.fw.kill()  # a failed session blinks for ever
            self.fw.wait()
        if self.cable.poll() is None:
            self.cable.terminate()
            self.cable.wait(5)
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


def changes(led, t0, t1):
    """Times between level changes of the LED within [t0, t1]."""
    pts = [(t, v) for t, v in led if t0 <= t <= t1]
    edges = [t for (t, v), (_, w) in zip(pts, pts[1:]) if v != w]
    return [b - a for a, b in zip(edges, edges[1:])]


def levels(led, t0):
    """The LED's levels driven after t0, in order, a repeated level once."""
    out = []
    for t, v in led:
        if t > t0 and out[-1:] != [v]:
            out.append(v)
    return out


def fwu(rig, dev):
    rec = rig.read(dev)[:120]
    crc, = struct.unpack_from("<I", rec, 0)
    assert crc == zlib.crc32(rec[4:120]) & 0xFFFFFFFF, "bad metadata CRC on " + dev
    active, previous = struct.unpack_from("<II", rec, 8)
    return active, previous, rec[24], rec[25], struct.unpack_from("<I", rec, 88)[0], \
        struct.unpack_from("<I", rec, 112)[0]




def _host_class():
    """The computer side with the hang limits in place of its own limits (a reply,
    the rest of a line, an erase, a write)."""
    rh.ERASE_S = STREAM_HANG_S

    class Host(rh.Host):
        def collect(self, expect, timeout, fail="Error"):
            return super().collect(expect, max(timeout, HANG_S), fail)

        def write_result(self, timeout=STREAM_HANG_S):
            return super().write_result(timeout)
    return Host


class _TimedResult(unittest.TextTestResult):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.times = []

    def startTest(self, test):
        self._t0 = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        self.times.append((test, time.monotonic() - self._t0))
        super().stopTest(test)


def run_cases(module, names):
    """Runs the named cases in this one process; with FX_CASES_XML set, writes
    each case's time and failure there as test-case XML. Exits with the verdict."""
    suite = unittest.defaultTestLoader.loadTestsFromNames(names, module)
    result = unittest.TextTestRunner(verbosity=2, resultclass=_TimedResult).run(suite)
    path = os.environ.get("FX_CASES_XML")
    if path:
        bad = {t.id(): text for t, text in result.failures + result.errors}
        root = ET.Element("testsuites")
        for test, seconds in result.times:
            cls, name = test.id().rsplit(".", 1)
            case = ET.SubElement(root, "testcase", classname=cls.split(".", 1)[-1], name=name,
                                 time="%.3f" % seconds)
            if test.id() in bad:
                ET.SubElement(case, "failure", message=bad[test.id()][-400:])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        ET.ElementTree(root).write(path)
    sys.exit(0 if result.wasSuccessful() else 1)
