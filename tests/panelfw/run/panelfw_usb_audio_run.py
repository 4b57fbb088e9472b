#!/usr/bin/python3
"""build/bin/panelfw on its virtual time and build/bin/fxcore on one fresh
board, the simulated computer on the panel's USB cable: once start-up is done
it attaches at high speed, plays a 440 Hz sine (sox) and records. The sine
reaches output 1 through both bridges without gaps, the recording holds the
instrument's output (the 1 kHz guitar input), and a host volume of -20 dB
(SET_CUR -5120) lowers the sine 20 dB in out1.wav.
The panel's time moves 1 ms at a time. While ring A is in use it moves no
faster than the wall's, held where this computer kept it behind (as the
codec's clock holds), and once the panel feeds ring A only when fxcore has
taken it a block below the bridge's high mark (or given as much to ring B);
fxcore's simulated codec holds its clock while ring A is short or ring B full
(FX_SIM_HOLD), so both sides keep one time however busy this computer is
(its bound here 60 s). Only a stream the codec broke (a hold past its bound)
makes the attempt again; none of three whole: exit 77. The bridge's own
timing is judged by panelfw_usb_bridge_run.py.
    panelfw_usb_audio_run.py SOURCE_DIR PANELFW FXCORE"""
import mmap
import os
import struct
import subprocess
import sys
import tempfile
import time

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from audio_check import RATE, db, left, level  # noqa: E402
from run_helpers import (end_programs, new_board, panelctl, print_tails, start_virtual_programs,  # noqa: E402
                         stop_cleanly, text)

# The board's USB audio window (common/formats/usb_audio_shm.h) in its /dev/mem.
WINDOW, WINDOW_SIZE = 0x81020000, 0x2040
MAGIC, FLAGS, RING_A, RING_B = 0x55415331, 0x14, 0x20, 0x1030   # each ring: write, read
RING_A_ON = 1
FOLLOW_FILL = 288     # a block below the bridge's high mark (384): the panel moves on below it
STILL = 2.0           # s: fxcore took nothing (not reading): the panel moves on
LAG = 0.02            # s: the most the panel catches up at once


class Window:
    """Ring A's counters and the stream flags, as fxcore and the panel see them."""

    def __init__(self, board):
        self.f = open(os.path.join(board, "dev", "mem"), "r+b")
        self.m = mmap.mmap(self.f.fileno(), WINDOW_SIZE, offset=WINDOW)
        self.on_write = None

    def word(self, at):
        return struct.unpack_from("<I", self.m, at)[0]

    def on(self):
        return self.word(0) == MAGIC and self.word(FLAGS) & RING_A_ON

    def fed(self):
        """Whether the panel has written ring A since its flag came on (till
        then it has laid its prefill and waits to see it taken)."""
        if not self.on():
            self.on_write = None
            return False
        write = self.word(RING_A)
        if self.on_write is None:
            self.on_write = write
        return write != self.on_write

    def fill(self):
        return (self.word(RING_A) - self.word(RING_A + 4)) & 0xFFFFFFFF

    def read(self):
        return self.word(RING_A + 4)

    def fill_b(self):
        return (self.word(RING_B) - self.word(RING_B + 4)) & 0xFFFFFFFF

    def close(self):
        self.m.close()
        self.f.close()


def attempt():
    """None when the run's streams stayed whole and it passed, else why not."""
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        guitar = os.path.join(work, "guitar.wav")
        # The codec waits for the panel on its virtual time however long one
        # of its steps takes on this computer (up to its largest bound).
        board, env = new_board(src, work, FX_SIM_OUTPUT=work, FX_SIM_INPUT=guitar, FX_SIM_HOLD="60000")
        usb_src, usb_rec = os.path.join(work, "usb_src.wav"), os.path.join(work, "usb_rec.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "signed-integer", usb_src,
                        "synth", "10", "sine", "440", "vol", "0.25"], check=True)
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "24", guitar,
                        "synth", "40", "sine", "1000", "vol", "0.1"], check=True)
        fw, fx, fw_log, fx_log, link = start_virtual_programs(src, panelfw, fxcore, board, env, work)
        win = Window(board)

        def ctl(*args):
            return panelctl(src, env, *args)

        pace = {"start": None, "ms": 0}

        def step():
            """1 ms of the panel's time. While ring A is in use: no sooner
            than the wall's (a panel kept behind holds: it catches up LAG at
            most); once the panel feeds it, also only once fxcore has taken it
            a block below the high mark or given as much to ring B (or took
            nothing for STILL s)."""
            if win.on():
                now = time.monotonic()
                if pace["start"] is None:
                    pace["start"], pace["ms"] = now, 0
                due = pace["start"] + pace["ms"] / 1000.0
                if now < due:
                    time.sleep(due - now)
                elif now - due > LAG:
                    pace["start"] = now - LAG - pace["ms"] / 1000.0
                seen, since = win.read(), time.monotonic()
                while win.fed() and win.fill() >= FOLLOW_FILL and win.fill_b() < FOLLOW_FILL:
                    if win.read() != seen:
                        seen, since = win.read(), time.monotonic()
                    elif time.monotonic() - since > STILL:
                        break
                    assert fx.poll() is None, "fxcore ended: " + text(fx_log)
                    time.sleep(0.0005)
                pace["ms"] += 1
            else:
                win.fed()
                pace["start"] = None
            ctl("advance", 1)

        def follow(ms):
            for _ in range(ms):
                step()

        def follow_until(what, ok, limit=10000):
            for _ in range(limit):
                if ok():
                    return
                step()
            raise AssertionError("no %s within %d ms of the panel's time" % (what, limit))

        try:
            ctl("usb", "attach", "hs")
            ctl("usb", "play", usb_src, usb_rec)
            follow_until("playing", lambda: "[usb host] player: playing" in text(fw_log))
            follow(1500)  # the bridges settle
            follow(2500)
            ctl("usb", "volume", "-5120")
            follow_until("the volume", lambda: "player: volume -5120: set" in text(fw_log))
            follow(3000)
            ctl("usb", "stop")
            follow(300)
            stop_cleanly(fx, fx_log, fw_log)
            fx = None
            restart = next((l for l in text(fw_log).splitlines() if "streams restarted" in l), None)
            assert not restart, "the panel's bridge read late on its own time: " + restart
            # A stream the codec broke: a hold past its bound (this computer
            # kept fxcore away longer), a gap by design.
            broke = [l for l in text(fx_log).split("SIGINT")[0].splitlines()
                     if l.startswith("[r382sim] hw:") and " at frame " in l and "(forced)" not in l]
            if broke:
                return "the simulated codec broke a stream: " + broke[0]
            keep = os.environ.get("FX_USB_RUN_KEEP")  # a folder for the run's files
            if keep:
                for name in ("out1.wav", "usb_rec.wav", "panelfw.log", "fxcore.log"):
                    subprocess.run(["cp", os.path.join(work, name), keep])
            out1 = left(os.path.join(work, "out1.wav"))
            n = 480  # windows of 10 ms
            # The stop is where the sine ends: the last window holding it
            # above a tenth of its level after the volume change.
            peak = max(level(out1, i, n, 440) for i in range(0, len(out1) - n, 4 * n))
            stop_at = next(i for i in range(len(out1) - n, 0, -n) if level(out1, i, n, 440) > peak * 0.03)
            # The last second before the volume change and the last second before the stop.
            before = [level(out1, i, n, 440) for i in range(stop_at - int(4.6 * RATE), stop_at - int(3.6 * RATE), n)]
            after = [level(out1, i, n, 440) for i in range(stop_at - int(1.2 * RATE), stop_at - int(0.2 * RATE), n)]
            mid = sorted(before)[len(before) // 2]
            assert mid > 0.01, "no sine on output 1: %.1f dB" % db(mid)
            worst = min(before)
            assert db(worst) > db(mid) - 1.5, "a gap: a window at %.1f dB against %.1f dB" % (db(worst), db(mid))
            low = sorted(after)[len(after) // 2]
            drop = db(mid) - db(low)
            assert 19.0 < drop < 21.0, "the host volume lowered the sine %.1f dB" % drop

            rec = left(usb_rec)
            assert len(rec) > 5 * RATE, "recorded %d frames" % len(rec)
            r1k = sorted(level(rec, i, 4800, 1000) for i in range(len(rec) // 2, len(rec) - 4800, 4800))
            o1k = sorted(level(out1, i, 4800, 1000) for i in range(stop_at - 3 * RATE, stop_at - 4800, 4800))
            rm, om = r1k[len(r1k) // 2], o1k[len(o1k) // 2]
            assert rm > 0.001, "no instrument output in the recording: %.1f dB" % db(rm)
            print("out1: sine %.1f dB, after -20 dB %.1f dB; guitar %.1f dB, recorded %.1f dB"
                  % (db(mid), db(low), db(om), db(rm)))
        except AssertionError:
            print_tails(fw_log, fx_log, chars=6000)
            raise
        finally:
            win.close()
            end_programs(fx, fw)


# An attempt whose streams the codec broke is made again; none of three: skip (77).
why = None
for _ in range(3):
    why = attempt()
    if why is None:
        sys.exit(0)
    print("late: " + why)
print("skip: " + why)
sys.exit(77)
