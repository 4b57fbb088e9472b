#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on a fresh board that starts with
patch 2 (the demo boost on unit 0): a tap on unit 0's Home box opens the
editor with fxcore's rows and the effect's picture; in adjust mode encoder
turns change the level, and fxcore's answers move the row.
    panelfw_edit_run.py SOURCE_DIR PANELFW FXCORE"""
import os
import subprocess
import sys
import tempfile
import time

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import input_seen, wait, text, panelctl, new_board, end_programs, print_tails  # noqa: E402
from sysex_editor import read_png_rgb  # noqa: E402


def rgb(path):
    """The 320x240 PNG as rows of (r, g, b) triples."""
    rows = read_png_rgb(path)
    assert (len(rows[0]), len(rows)) == (320, 240), path
    return rows


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work, "--last-patch", "2", FX_SIM_OUTPUT=work)
    fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
    fw = subprocess.Popen([panelfw], env=env, stdout=open(fw_log, "w"), stderr=subprocess.STDOUT)
    fx = None

    def ctl(*args):
        panelctl(src, env, *args)

    def png(p, name):
        path = os.path.join(work, name)
        ctl("png", str(p), path)
        return rgb(path)

    try:
        wait("ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")), 10)
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
        wait("start-up", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(fw_log), 40)
        time.sleep(1.0)
        home_r = png(1, "home_r.png")
        # a short tap on unit 0's box (74x74 at 16,43 of the left panel), again
        # while the chain has not arrived yet
        def edit_opened():
            ctl("tap", "0", "53", "80", "150")  # lifted in the board's time: never a long press
            end = time.monotonic() + 2.5
            while time.monotonic() < end:
                if png(1, "edit_r.png") != home_r:
                    return True
                time.sleep(0.2)
            return False
        wait("the edit screen instead of Home on the right panel", edit_opened, pause=lambda: None)
        edit_r = png(1, "edit_r.png")

        # the picture: many coloured pixels in the left panel's middle, once
        # fxcore's transfer has arrived
        def coloured():
            edit_l = png(0, "edit_l.png")
            return sum(1 for y in range(60, 200) for x in range(80, 240)
                       if max(edit_l[y][x]) - min(edit_l[y][x]) > 40)
        wait("the effect picture (over 2000 coloured pixels)", lambda: coloured() > 2000, pause=lambda: time.sleep(0.5))
        # the first row: its name and value text drawn at the top, nothing below the list's one row
        assert any(max(p) > 200 for p in edit_r[20][5:300]), "no parameter row"
        assert all(max(p) < 40 for row in edit_r[90:200] for p in row), "more than the boost's one row"
        # focus on the row, push for adjust mode, six steps down
        for what in (("turn", "+1"), ("press", "button"), ("release", "button")):
            input_seen(src, env, fw_log, *what)
        time.sleep(0.4)
        before = png(1, "adjust_before.png")
        for _ in range(2):
            input_seen(src, env, fw_log, "turn", "-3")

        # the slider's knob moved left: the rightmost bright pixel of its track row
        def knob_right(rows):
            ys = range(40, 60)
            return max((x for y in ys for x in range(320) if min(rows[y][x]) > 200), default=-1)
        kb = knob_right(before)
        wait("the level's knob moved left of %d" % kb, lambda: knob_right(png(1, "adjust_after.png")) < kb,
             pause=lambda: time.sleep(0.5))
        assert fw.poll() is None, "panelfw ended"
    except AssertionError:
        print_tails(fw_log, fx_log)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
