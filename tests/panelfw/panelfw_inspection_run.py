#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one fresh board, a factory
station on the panel's USB-MIDI (the simulated computer's MIDI port): it
enters the inspection mode (fxcore is asked for its firmware checksum),
reads the items (battery 1023 -> 127) and writes them (echoed), and
operation 5 answers state 1 with the eight hex digits of the checksum fxcore
computed; asking again (flag 1) answers state 0 until fxcore's new answer is
in. Leaving answers 0x0E.
    panelfw_inspection_run.py SOURCE_DIR PANELFW FXCORE"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "panelfw"))
from run_helpers import new_board, panelctl, text, wait  # noqa: E402
from sysex_editor import MANUFACTURER, editor, inspection, parse_inspection  # noqa: E402
from usb_editor import UsbEditor  # noqa: E402

M = MANUFACTURER


def checksums(log):
    return re.findall(r"\[RomCheck\] CHECKSUM : ([0-9A-Fa-f]{8})", text(log))


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work)
    fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
    fw = subprocess.Popen([panelfw], env=env, stdout=open(fw_log, "w"), stderr=subprocess.STDOUT)
    fx = None
    try:
        wait("ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")), 10)
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
        wait("FinishedOpening", lambda: "Recieve Finished Opening!" in text(fx_log), 60)
        station = UsbEditor(src, env)
        station.open()

        # Entering: the reply, fxcore's checksum computed once.
        assert station.ask(editor(0x0B)) == [bytes([0xF0, M, 0x00, 0x00, 0x64, 0x0C, 0xF7])]
        wait("fxcore's checksum", lambda: checksums(fx_log), 60)
        first = checksums(fx_log)[0].upper()
        print("fxcore's checksum", first)

        def op5(flag=0):
            [reply] = station.ask(inspection(5, flag))
            kind, (state, digits) = parse_inspection(reply)
            assert kind == 6, reply.hex()
            return state, digits
        wait("checksum state 1", lambda: op5() == (1, first), 10)

        # Items: read, written (echoed), read again.
        panelctl(src, env, "battery", 1023)
        wait("battery 127", lambda: parse_inspection(station.ask(inspection(0, 3))[0]) == (1, (3, 127)), 10)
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

        # Asked again: state 0 at once, then 1 with fxcore's new answer.
        runs = len(checksums(fx_log))
        assert op5(1)[0] == 0
        wait("fxcore's second checksum", lambda: len(checksums(fx_log)) > runs, 60)
        wait("checksum state 1 again", lambda: op5() == (1, checksums(fx_log)[-1].upper()), 10)

        assert station.ask(editor(0x0D)) == [bytes([0xF0, M, 0x00, 0x00, 0x64, 0x0E, 0xF7])]
        out = text(fw_log)
        assert "[Halt]" not in out, out
        fx.send_signal(signal.SIGINT)
        assert fx.wait(30) == 0, text(fx_log)
        fx = None
    except AssertionError:
        print(text(fw_log)[-20000:])
        print(text(fx_log)[-20000:] if os.path.exists(fx_log) else "")
        raise
    finally:
        if fx:
            fx.send_signal(signal.SIGKILL)
            fx.wait()
        fw.terminate()
        fw.wait(5)
print("ok")
