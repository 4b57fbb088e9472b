#!/usr/bin/python3
"""The Bluetooth controller on the simulated board: a pseudo-terminal linked as
BOARD/dev/ttySTM2 that follows the chip's enable line (BOARD/dev/gpiochip4/9).

  bt_chip_sim.py --board DIR --log FILE [--rom-speeds 3000000,115200]
                 [--reset-status N] [--fail-at N] [--silent] [--started N]
                 [--lifetime SECONDS]

Powered on (the line rising), the chip sits in its ROM boot loader and answers
H4 HCI commands (reset, download minidriver, every patch record) with a
command-complete, but only while the line is set to one of the ROM speeds (read
from the terminal's settings). Scripted: the reset's status, silence, a failed
record N (1-based, status 0x01). After the patch's launch record (0xFC4E) the
application runs: once the line is at 3000000 bit/s it sends --started
device-started events (default 2) and then logs every WICED packet it gets.
Every command, power change and phase is one JSON line in the log.
"""
import argparse
import json
import os
import pty
import select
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
            self.log(phase="app", group=group, code=code, length=n, payload=payload.hex(), speed=self.speed())

    def run(self):
        end = time.time() + self.args.lifetime
        while time.time() < end:
            self.follow_power()
            r, _, _ = select.select([self.master], [], [], 0.005)
            if r:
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
    chip = Chip(ap.parse_args())
    open(chip.args.log, "a").close()
    chip.log(phase="off", tty=chip.slave_name)
    chip.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
