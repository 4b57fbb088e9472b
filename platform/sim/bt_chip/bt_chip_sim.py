#!/usr/bin/python3
"""The Bluetooth controller on the simulated board: a pseudo-terminal linked as
BOARD/dev/ttySTM2 that follows the chip's enable line (BOARD/dev/gpiochip4/9).

  bt_chip_sim.py --board DIR --log FILE [--rom-speeds 3000000,115200]
                 [--reset-status N] [--fail-at N] [--silent] [--started N]
                 [--lifetime SECONDS] [--notify-statuses LIST]
                 [--control PATH] [--phone-stream BDA]

Powered on (the line rising), the chip sits in its ROM boot loader and answers
H4 HCI commands (reset, download minidriver, every patch record) with a
command-complete, but only while the line is set to one of the ROM speeds (read
from the terminal's settings). Scripted: the reset's status, silence, a failed
record N (1-based, status 0x01). After the patch's launch record (0xFC4E) the
application runs: once the line is at 3000000 bit/s it sends --started
device-started events (default 2) and then logs every WICED packet it gets.
Every command, power change and phase is one JSON line in the log.

The application answers each GATT notification with a status from
--notify-statuses (items N, N*COUNT or none; 0 after the list). Through the
control socket (default BOARD/run/bt_chip.ctl; one line in, "ok" or
"error ..." out) it plays phones and a BLE central:
  a2dp connect BDA [HANDLE] | a2dp start | a2dp stop | a2dp suspend
  a2dp disconnect [REASON] | a2dp page-failed | avrcp connect [HANDLE]
  avrcp volume N | bond ID HEX | table-full | status N
  le connect | le disconnect [REASON] | le mtu N | le trace TEXT
  gatt write CONN HANDLE HEX | gatt read CONN HANDLE
  notify-statuses LIST | event GROUP CODE [HEX]
BDA is written most significant byte first (AA:BB:CC:DD:EE:FF). With
--phone-stream BDA a phone connects A2DP and streams once the host has
turned advertising on.
"""
import argparse
import json
import os
import pty
import select
import signal
import socket
import sys
import termios
import time
import tty

LAUNCH_RAM = 0xFC4E
SPEEDS = {termios.B115200: 115200, termios.B3000000: 3000000}


class Chip:
    def __init__(self, args):
        self.args = args
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_name = os.ttyname(slave)
        self.slave = slave  # kept open so the line never hangs up
        self.power_file = os.path.join(args.board, "dev/gpiochip4/9")
        self.rom_speeds = {int(s) for s in args.rom_speeds.split(",") if s}
        self.state = "off"
        self.buf = b""
        self.records = 0
        self.app_started_at = None
        self.sent_started = False
        self.statuses = parse_statuses(args.notify_statuses)
        self.phone_done = False
        self.control = None
        self.clients = []
        self.control_path = args.control or os.path.join(args.board, "run/bt_chip.ctl")
        os.makedirs(os.path.dirname(self.control_path), exist_ok=True)
        if os.path.lexists(self.control_path):
            os.unlink(self.control_path)
        self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.control.bind(self.control_path)
        self.control.listen(4)
        link = os.path.join(args.board, "dev/ttySTM2")
        os.makedirs(os.path.dirname(link), exist_ok=True)
        tmp = link + ".sim"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(self.slave_name, tmp)
        os.replace(tmp, link)

    def log(self, **record):
        record["t"] = time.time()
        with open(self.args.log, "a") as f:
            f.write(json.dumps(record, sort_keys=True) + "\n")

    def speed(self):
        try:
            attrs = termios.tcgetattr(self.master)
        except termios.error:
            return 0
        return SPEEDS.get(attrs[5], attrs[5])

    def powered(self):
        try:
            with open(self.power_file) as f:
                return f.read().strip() == "1"
        except OSError:
            return False

    def send(self, data):
        os.write(self.master, data)

    def event(self, group, code, payload=b""):
        n = len(payload)
        self.send(bytes([0x19, code, group, n & 0xFF, n >> 8]) + payload)

    def next_status(self):
        return self.statuses.pop(0) if self.statuses else 0

    def command(self, line):
        """One control line; its answer."""
        w = line.split()
        if not w:
            return "error empty"
        if self.state != "app":
            return "error chip not running"
        try:
            self.run_command(w, line)
        except (ValueError, IndexError) as e:
            return "error %s" % e
        self.log(phase="control", command=line)
        return "ok"

    def run_command(self, w, line):
        u16 = lambda v: bytes([v & 0xFF, (v >> 8) & 0xFF])
        num = lambda t: int(t, 0)
        what = " ".join(w[:2])
        if what == "a2dp connect":
            handle = num(w[3]) if len(w) > 3 else 0x0040
            self.event(0x14, 0x02, bda(w[2]) + u16(handle))
        elif what == "a2dp start":
            self.event(0x14, 0x06, b"\x00\x00")
        elif what == "a2dp stop":
            self.event(0x14, 0x07, b"\x00\x00")
        elif what == "a2dp suspend":
            self.event(0x14, 0x0B, b"\x00\x00")
        elif what == "a2dp disconnect":
            self.event(0x14, 0x05, b"\x00\x00\x00" + bytes([num(w[2]) if len(w) > 2 else 0x13]))
        elif what == "a2dp page-failed":
            self.event(0x14, 0x04, b"")
        elif what == "avrcp connect":
            self.event(0x11, 0x01, bytes(6) + b"\x00" + u16(num(w[2]) if len(w) > 2 else 7))
        elif what == "avrcp volume":
            self.event(0x11, 0x11, b"\x00\x00" + bytes([num(w[2])]))
        elif w[0] == "bond":
            self.event(0x00, 0x04, u16(num(w[1])) + bytes.fromhex(w[2]))
        elif w[0] == "table-full":
            self.event(0x00, 0x0E)
        elif w[0] == "status":
            self.event(0x00, 0x01, bytes([num(w[1])]))
        elif what == "le connect":
            self.event(0x01, 0x05, bytes(6))
        elif what == "le disconnect":
            self.event(0x01, 0x06, b"\x00\x00" + bytes([num(w[2]) if len(w) > 2 else 0x13]))
        elif what == "le mtu":
            self.event(0x01, 0x08, u16(num(w[2])))
        elif what == "le trace":
            self.event(0x00, 0x02, line.split(None, 2)[2].encode() + b"\n\x00")
        elif what == "gatt write":
            value = bytes.fromhex(w[4]) if len(w) > 4 else b""
            self.event(0x02, 0x08, u16(num(w[2])) + u16(num(w[3])) + b"\x00\x00" + u16(len(value)) + value)
        elif what == "gatt read":
            self.event(0x02, 0x06, u16(num(w[2])) + u16(num(w[3])))
        elif w[0] == "notify-statuses":
            self.statuses = parse_statuses(w[1] if len(w) > 1 else "")
        elif w[0] == "event":
            self.event(num(w[1]), num(w[2]), bytes.fromhex(w[3]) if len(w) > 3 else b"")
        else:
            raise ValueError("unknown command")

    def serve_control(self, readable):
        if self.control in readable:
            conn, _ = self.control.accept()
            self.clients.append([conn, b""])
        for c in list(self.clients):
            if c[0] not in readable:
                continue
            data = c[0].recv(4096)
            if not data:
                c[0].close()
                self.clients.remove(c)
                continue
            c[1] += data
            while b"\n" in c[1]:
                line, c[1] = c[1].split(b"\n", 1)
                c[0].sendall((self.command(line.decode(errors="replace").strip()) + "\n").encode())

    def follow_power(self):
        on = self.powered()
        if on and self.state == "off":
            self.state = "rom"
            self.buf = b""
            self.records = 0
            self.sent_started = False
            self.log(power=1, phase="rom")
        elif not on and self.state != "off":
            self.state = "off"
            self.buf = b""
            self.log(power=0, phase="off")

    def rom_command(self):
        """One H4 command from the buffer, or None when it is not whole yet."""
        while self.buf and self.buf[0] != 0x01:
            self.buf = self.buf[1:]
        if len(self.buf) < 4 or len(self.buf) < 4 + self.buf[3]:
            return None
        opcode = self.buf[1] | (self.buf[2] << 8)
        n = self.buf[3]
        params = self.buf[4:4 + n]
        self.buf = self.buf[4 + n:]
        return opcode, params

    def serve_rom(self):
        while True:
            cmd = self.rom_command()
            if cmd is None:
                return
            opcode, params = cmd
            speed = self.speed()
            heard = speed in self.rom_speeds
            status = 0
            if opcode == 0x0C03:
                status = self.args.reset_status
            elif opcode not in (0xFC2E,):
                self.records += 1
                if self.args.fail_at and self.records == self.args.fail_at:
                    status = 0x01
            self.log(phase="rom", opcode="0x%04X" % opcode, length=len(params), speed=speed,
                     answered=heard and not self.args.silent, record=self.records)
            if not heard or self.args.silent:
                continue
            self.send(bytes([0x04, 0x0E, 0x04, 0x01, opcode & 0xFF, opcode >> 8, status]))
            if opcode == LAUNCH_RAM and status == 0:
                self.state = "app"
                self.app_started_at = time.time()
                self.log(phase="app")

    def serve_app(self):
        if not self.sent_started and self.speed() == 3000000:
            time.sleep(0.05)
            for _ in range(self.args.started):
                self.send(bytes([0x19, 0x05, 0x00, 0x00, 0x00]))
            self.sent_started = True
            self.log(phase="app", started=self.args.started)
        while len(self.buf) >= 5:
            if self.buf[0] != 0x19:
                self.log(phase="app", dropped="0x%02X" % self.buf[0])
                self.buf = self.buf[1:]
                continue
            n = self.buf[3] | (self.buf[4] << 8)
            if len(self.buf) < 5 + n:
                return
            code, group = self.buf[1], self.buf[2]
            payload = self.buf[5:5 + n]
            self.buf = self.buf[5 + n:]
            record = dict(phase="app", group=group, code=code, length=n, payload=payload.hex(), speed=self.speed())
            if group == 0x02 and code == 0x09:
                status = self.next_status()
                record["status"] = status
                if status is not None:
                    self.event(0x02, 0x01, bytes([status]))
            self.log(**record)
            if (group, code, payload) == (0x01, 0x02, b"\x01") and self.args.phone_stream and not self.phone_done:
                self.phone_done = True
                self.run_command(["a2dp", "connect", self.args.phone_stream], "")
                self.run_command(["a2dp", "start"], "")
                self.log(phase="control", command="phone stream %s" % self.args.phone_stream)

    def run(self):
        end = time.time() + self.args.lifetime
        while time.time() < end:
            self.follow_power()
            socks = [self.control] + [c[0] for c in self.clients]
            r, _, _ = select.select([self.master] + socks, [], [], 0.005)
            self.serve_control(r)
            if self.master in r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if self.state != "off":
                    self.buf += data
            if self.state == "rom":
                self.serve_rom()
            elif self.state == "app":
                self.serve_app()


def parse_statuses(text):
    """'1*51,7,none' -> [1, ... 1, 7, None]."""
    out = []
    for item in filter(None, text.split(",")):
        value, _, count = item.partition("*")
        out += [None if value == "none" else int(value, 0)] * (int(count) if count else 1)
    return out


def bda(text):
    """'AA:BB:CC:DD:EE:FF' -> the six bytes least significant first."""
    b = bytes.fromhex(text.replace(":", ""))
    if len(b) != 6:
        raise ValueError("address of six bytes")
    return b[::-1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--board", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--rom-speeds", default="3000000,115200")
    ap.add_argument("--reset-status", type=lambda s: int(s, 0), default=0)
    ap.add_argument("--fail-at", type=int, default=0)
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--started", type=int, default=2)
    ap.add_argument("--lifetime", type=float, default=120.0)
    ap.add_argument("--notify-statuses", default="")
    ap.add_argument("--control", default="")
    ap.add_argument("--phone-stream", default="")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    chip = Chip(ap.parse_args())
    open(chip.args.log, "a").close()
    chip.log(phase="off", tty=chip.slave_name)
    try:
        chip.run()
    finally:
        os.unlink(chip.control_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
