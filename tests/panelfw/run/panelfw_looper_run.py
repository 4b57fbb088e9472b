#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on a fresh board: the rig menu's
"Looper" button opens the looper and its rows show fxcore's settings; footswitch 1 records (red symbol, main LED
red), again plays (green), footswitch 2 stops (LED dark); fxcore's state
notifications drive all of it. The close control returns to the rig menu.
    panelfw_looper_run.py SOURCE_DIR PANELFW FXCORE [PNG_DIR]"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

src, panelfw, fxcore = sys.argv[1:4]
png_dir = sys.argv[4] if len(sys.argv) > 4 else None
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import HANG, wait, text, panelctl, new_board, end_programs, print_tails  # noqa: E402
from sysex_editor import read_png_rgb  # noqa: E402

RING_TOP = (160, 71)   # the ring's track at its top (Looper_L)
SYMBOL = (160, 121)    # the state symbol in the ring's middle


def near(p, rgb, tol=40):
    return all(abs(a - b) <= tol for a, b in zip(p, rgb))


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work, FX_SIM_OUTPUT=work)
    fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
    fw = subprocess.Popen([panelfw], env=env, stdout=open(fw_log, "w"), stderr=subprocess.STDOUT)
    fx = None

    def ctl(*args):
        panelctl(src, env, *args)

    def png(p, name):
        path = os.path.join(work, name)
        ctl("png", str(p), path)
        if png_dir:
            shutil.copy(path, os.path.join(png_dir, "looper_run_" + name))
        return read_png_rgb(path)

    def tap(p, x, y):
        ctl("tap", str(p), str(x), str(y), "150")  # lifted in the board's time: never a long press

    def footswitch(n):
        ctl("press", "fsw%d" % n)
        time.sleep(0.15)
        ctl("release", "fsw%d" % n)

    def main_led():
        """The bar's middle LED as last written (r, g, b), or None."""
        last = None
        for line in text(os.path.join(board, "var", "log", "panel_led.log")).splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[-2] == "B3" and parts[-1].startswith("#"):
                last = parts[-1]
        return None if last is None else tuple(int(last[i:i + 2], 16) for i in (1, 3, 5))

    def until(what, ok, name, seconds=20):
        """Polls the left panel until ok(pixels) holds (never less than HANG)."""
        end = time.monotonic() + max(seconds, HANG)
        while True:
            rows = png(0, name)
            if ok(rows):
                return rows
            if time.monotonic() > end:
                raise AssertionError("no " + what)
            time.sleep(0.3)

    try:
        wait("ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")), 10)
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
        wait("start-up", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(fw_log), 40)
        time.sleep(1.0)
        # the rig menu (Home's top-left icon), then its "Looper" button, again
        # while a tap lands before the screen is up
        def looper_opened():
            tap(0, 30, 25)
            time.sleep(1.0)
            tap(0, 194, 177)
            time.sleep(1.0)
            rows = png(0, "looper_l_stopped.png")
            return near(rows[RING_TOP[1]][RING_TOP[0]], (0x63, 0x63, 0x66))
        wait("the looper", looper_opened, pause=lambda: None)
        # the settings rows once fxcore's three values are in (the right panel)
        wait("settings rows", lambda: any(min(p) > 200 for y in range(20, 45) for p in png(1, "looper_r.png")[y][5:300]),
             pause=lambda: time.sleep(0.3))
        # footswitch 1 records: the symbol turns red, the main LED red
        footswitch(1)
        until("red symbol", lambda r: r[SYMBOL[1]][SYMBOL[0]][0] > 200 and r[SYMBOL[1]][SYMBOL[0]][1] < 100,
              "looper_l_recording.png")
        wait("red main LED", lambda: (main_led() or (0, 0, 0))[0] > 0 and main_led()[1] == 0, 10)
        time.sleep(1.5)
        # again: plays, green
        footswitch(1)
        until("green symbol", lambda r: r[SYMBOL[1] - 2][SYMBOL[0] - 4][1] > 150 and
              r[SYMBOL[1] - 2][SYMBOL[0] - 4][0] < 120, "looper_l_playing.png")
        wait("green main LED", lambda: (main_led() or (0, 0, 0))[1] > 0 and main_led()[0] == 0, 10)
        # footswitch 2 stops: the white stop symbol, the LED dark
        footswitch(2)
        until("stop symbol", lambda r: min(r[SYMBOL[1]][SYMBOL[0]]) > 200, "looper_l_stopped_again.png")
        wait("dark main LED", lambda: main_led() == (0, 0, 0), 10)
        # the close control: back to the rig menu it was opened from
        tap(0, 30, 25)
        until("rig menu", lambda r: not near(r[RING_TOP[1]][RING_TOP[0]], (0x63, 0x63, 0x66)) and
              not near(r[RING_TOP[1]][RING_TOP[0]], (0x1A, 0x63, 0x2C)), "after_close.png")
        assert fw.poll() is None, "panelfw ended"
        assert fx.poll() is None, "fxcore ended"
    except AssertionError:
        print_tails(fw_log, fx_log, chars=2500)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
