#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on a fresh board whose input plays
sox-made plucked A strings: footswitches 2 and 3 together open the tuner,
whose left panel shows the A in tune with the needle upright (as the
reference picture of the tuner in tune); fxcore mutes the output meanwhile.
Footswitch 1 then returns Home and fxcore leaves tuner mode: the sound is
back at the output.
    panelfw_tuner_run.py SOURCE_DIR PANELFW FXCORE"""
import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import wait, text, panelctl, new_board, end_programs, print_tails  # noqa: E402
from sysex_editor import read_png_rgb  # noqa: E402

REFERENCE = os.path.join(src, "tests", "panelfw", "ui", "tuner", "snapshots", "tuner_in_tune_l.png")
if not shutil.which("sox"):
    print("no sox")
    sys.exit(77)


def differing(a, b, ys, xs):
    """The share of pixels in the area whose channels differ by more than 8."""
    n = sum(1 for y in ys for x in xs if max(abs(p - q) for p, q in zip(a[y][x], b[y][x])) > 8)
    return n / (len(ys) * len(xs))


def needle_red(rows):
    """Red needle pixels in the upright needle's column below the scale."""
    return sum(1 for y in range(150, 236) for x in range(160, 166)
               if rows[y][x][0] > 200 and rows[y][x][1] < 100 and rows[y][x][2] < 100)


def loudness(path):
    """The peak of each quarter second of the recorded output (full scale 1.0)."""
    with wave.open(path) as w:
        assert w.getsampwidth() == 4, path
        rate, chans = w.getframerate(), w.getnchannels()
        peaks = []
        while True:
            frames = w.readframes(rate // 4)
            if not frames:
                return peaks
            a = array.array("i", frames)
            peaks.append(max(abs(v) for v in a) / 2 ** 31 if len(a) else 0.0)


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    strings = os.path.join(work, "strings.wav")
    # an A string (110 Hz) plucked every 1.5 s for a minute
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "2", strings, "synth", "1.5", "pluck", "A2",
                    "repeat", "40"], check=True)
    board, env = new_board(src, work, FX_SIM_INPUT=strings, FX_SIM_OUTPUT=work)
    fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
    fw = subprocess.Popen([panelfw], env=env, stdout=open(fw_log, "w"), stderr=subprocess.STDOUT)
    fx = None

    def ctl(*args):
        panelctl(src, env, *args)

    def png(p, name):
        path = os.path.join(work, name)
        ctl("png", str(p), path)
        rows = read_png_rgb(path)
        assert (len(rows[0]), len(rows)) == (320, 240), path
        return rows

    try:
        reference = read_png_rgb(REFERENCE)
        wait("ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")), 10)
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
        wait("start-up", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(fw_log), 40)
        time.sleep(1.0)
        home_l = png(0, "home_l.png")
        ctl("press", "fsw2", "fsw3")
        time.sleep(0.4)
        ctl("release", "fsw2", "fsw3")
        # the note area and the needle as in the reference, once a pluck is read
        seen = {}

        def in_tune():
            seen["l"] = png(0, "tuner_l.png")
            seen["note"] = differing(seen["l"], reference, range(0, 95), range(90, 230))
            return seen["note"] < 0.01 and needle_red(seen["l"]) > 200
        try:
            wait("an A in tune", in_tune, pause=lambda: time.sleep(0.25))
        except AssertionError:
            raise AssertionError("no A in tune (%.3f of the note area differs, needle %d)" %
                                 (seen["note"], needle_red(seen["l"])))
        time.sleep(2.0)
        ctl("press", "fsw1")
        ctl("release", "fsw1")
        def home_back():
            seen["left"] = png(0, "left.png")
            return differing(seen["left"], home_l, range(60, 240), range(320)) < 0.02
        wait("Home back", home_back, pause=lambda: time.sleep(0.25))
        assert needle_red(seen["left"]) < 20, "the needle is still shown"
        time.sleep(3.0)
        assert fw.poll() is None, "panelfw ended"
        fx.send_signal(signal.SIGINT)
        fx.wait(30)
        fx = None
        peaks = loudness(os.path.join(work, "out1.wav"))
        # sound, then a muted stretch while tuning, then sound again (the
        # longest quiet stretch: a loaded computer's late input file leaves
        # a short gap of its own)
        loud = [p > 0.02 for p in peaks]
        assert any(loud), peaks
        first = loud.index(True)
        assert False in loud[first:], ("never muted", peaks)
        stretches, run = [], 0
        for on in loud[first:] + [True]:
            if on and run:
                stretches.append(run)
            run = 0 if on else run + 1
        assert max(stretches) >= 6, ("muted too briefly", peaks)
        assert loud[-8:-1].count(True) >= 4, ("no sound after the tuner", peaks)
    except AssertionError:
        print_tails(fw_log, fx_log)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
