#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one fresh board, a factory
station on the panel's USB-MIDI (the simulated computer's MIDI port): it
enters the inspection mode (footswitch LED 1 switched off, fxcore asked
for its firmware checksum), each footswitch then lights its LED white,
reads the items (battery 1023 -> 127) and writes them (echoed); the DIN
loop-back with a cable on the DIN pty that echoes (1), answers 90 3C 41 (2)
or stays silent (2 after about a second); and
operation 5 answers state 1 with the eight hex digits of the checksum fxcore
computed; asking again (flag 1) answers state 0 until fxcore's new answer is
in. Leaving answers 0x0E.
    panelfw_inspection_run.py SOURCE_DIR PANELFW FXCORE"""
import os
import re
import sys
import tempfile
import threading
import time
import tty

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import (end_programs, new_board, panelctl, print_tails, start_programs, stop_cleanly,  # noqa: E402
                         text, wait)
from sysex_editor import MANUFACTURER, editor, inspection, parse_inspection  # noqa: E402
from usb_editor import UsbEditor  # noqa: E402

M = MANUFACTURER


class DinPeer:
    """The station's MIDI cable on the DIN pty: "echo" sends back what comes,
    "wrong" answers 90 3C 41 to a whole note, "silent" keeps it."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.mode = "silent"
        self.got = b""
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        import select
        while not self.stop:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if not r:
                continue
            data = os.read(self.fd, 256)
            self.got += data
            if self.mode == "echo":
                os.write(self.fd, data)
            elif self.mode == "wrong" and len(self.got) >= 3:
                os.write(self.fd, bytes([0x90, 0x3C, 0x41]))
                self.got = b""

    def close(self):
        self.stop = True
        self.thread.join(2)
        os.close(self.fd)


def checksums(log):
    return re.findall(r"\[RomCheck\] CHECKSUM : ([0-9A-Fa-f]{8})", text(log))


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work)
    fw, fx, fw_log, fx_log = start_programs(panelfw, fxcore, board, env, work)
    try:
        station = UsbEditor(src, env)
        station.open()

        # Entering: the reply, the footswitch LEDs (A0..A3) switched off,
        # fxcore's checksum computed once.
        led_log = os.path.join(board, "var", "log", "panel_led.log")
        mark = len(text(led_log).splitlines())
        assert station.ask(editor(0x0B)) == [bytes([0xF0, M, 0x00, 0x00, 0x64, 0x0C, 0xF7])]
        wait("footswitch LED 1 off", lambda: "A0 #000000" in [l.split(" ", 1)[1] for l in text(led_log).splitlines()[mark:]], 5)
        wait("fxcore's checksum", lambda: checksums(fx_log), 60)
        first = checksums(fx_log)[0].upper()
        print("fxcore's checksum", first)

        def op5(flag=0):
            [reply] = station.ask(inspection(5, flag))
            kind, (state, digits) = parse_inspection(reply)
            assert kind == 6, reply.hex()
            return state, digits
        wait("checksum state 1", lambda: op5() == (1, first), 10)

        # A footswitch then only lights its LED white.
        for i, name in enumerate(("fsw1", "fsw2", "fsw3", "fsw4")):
            panelctl(src, env, "press", name)
            time.sleep(0.2)
            panelctl(src, env, "release", name)

            def white():
                colour = dict(w.split("=") for w in panelctl(src, env, "leds").split()[1:])["A%d" % i]
                return colour != "#000000" and colour[1:3] == colour[3:5] == colour[5:7]
            wait("%s white" % name, white, 5)

        # Items: read, written (echoed), read again.
        panelctl(src, env, "battery", 1023)
        wait("battery 127", lambda: parse_inspection(station.ask(inspection(0, 3))[0]) == (1, (3, 127)), 30)
        reads = {}
        for item in range(6):
            kind, (i, value) = parse_inspection(station.ask(inspection(0, item))[0])
            assert kind == 1 and i == item, (item, kind, i)
            reads[item] = value
        print("items", reads)
        assert reads[0] == 64 and reads[1] == 0 and reads[2] == 64 and reads[4] == 0, reads
        for item, value in ((0, 1), (1, 1), (2, 1), (3, 5), (4, 7)):
            assert parse_inspection(station.ask(inspection(2, item, value))[0]) == (3, (item, value)), item
        # A read of an item past the table, and an unknown operation: nothing.
        station.send(inspection(0, 6))
        station.send(inspection(7, 0))
        assert station.messages(seconds=1.0) == []

        # The DIN loop-back (write item 5 with 1): the station's cable echoing
        # the note passes (1), a wrong note fails (2), silence fails after
        # about a second (2).
        din = DinPeer(os.path.join(board, "dev", "ttyPanelMidi"))
        try:
            for mode, result in (("echo", 1), ("wrong", 2), ("silent", 2)):
                station.send(inspection(4, 4))  # the result back to 0
                din.mode, din.got = mode, b""
                t0 = time.monotonic()
                assert parse_inspection(station.ask(inspection(2, 5, 1), seconds=10)[0]) == (3, (5, 1)), mode
                seen = [0]

                def done():
                    seen[0] = parse_inspection(station.ask(inspection(0, 4))[0])[1][1]
                    return seen[0] != 0
                wait("loop-back %s" % mode, done, 10)
                spent = time.monotonic() - t0
                assert seen[0] == result, (mode, seen[0])
                if mode == "echo":
                    assert din.got[:3] == bytes([0x90, 0x3C, 0x40]), din.got.hex()
                if mode == "silent":
                    assert spent >= 0.9, spent
                print("loop-back", mode, result, "%.2f s" % spent)
        finally:
            din.close()

        # Asked again: state 0 at once, then 1 with fxcore's new answer.
        runs = len(checksums(fx_log))
        assert op5(1)[0] == 0
        wait("fxcore's second checksum", lambda: len(checksums(fx_log)) > runs, 60)
        wait("checksum state 1 again", lambda: op5() == (1, checksums(fx_log)[-1].upper()), 10)

        assert station.ask(editor(0x0D)) == [bytes([0xF0, M, 0x00, 0x00, 0x64, 0x0E, 0xF7])]
        stop_cleanly(fx, fx_log, fw_log)
        fx = None
    except AssertionError:
        print_tails(fw_log, fx_log, chars=20000)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
