#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on a fresh board whose patch 0 has an
empty chain. A tap on unit 0 opens the type list on Dynamics, which lists the
board's types of that category; the demo boost picked there lands on unit 0;
held, the unit opens Move / Delete, three encoder steps move it to unit 3;
Delete and Execute empty the chain again. Every step is checked in fxcore's
answers (the UI channel is relayed through this script, which reads fxcore's
side), in the patch file fxcore saves and in both panels' PNGs.
    panelfw_chain_run.py SOURCE_DIR PANELFW FXCORE [SNAPSHOTS]"""
import json
import os
import select
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tty

src, panelfw, fxcore = sys.argv[1:4]
snapshots = sys.argv[4] if len(sys.argv) > 4 else None
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import act_then, keep_panels, wait, text, panelctl, new_board, end_programs, print_tails  # noqa: E402
from sysex_editor import read_png_rgb  # noqa: E402
from link_peer import ANSWERS, RES  # noqa: E402

BOOST = 0x01000010
UI_CHANNEL = 2
PATCH = "usr/local/R382/UserData/Patch/PATCH000.kptc"


class Relay:
    """Stands between the panel's UI tty and fxcore: bytes pass unchanged, and
    every answer fxcore sends is kept as (time, cmd, payload)."""

    def __init__(self, board):
        link = os.path.join(board, "dev", "ttyRPMSG%d" % UI_CHANNEL)
        self.panel = os.open(os.readlink(link), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.panel)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.remove(link)
        os.symlink(os.ttyname(self.slave), link)
        self.answers, self.lock, self.stop = [], threading.Lock(), False
        self.thread = threading.Thread(target=self.pump, daemon=True)
        self.thread.start()

    def pump(self):
        pending = b""
        while not self.stop:
            ready, _, _ = select.select([self.panel, self.master], [], [], 0.2)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    continue
                if fd == self.panel:
                    os.write(self.master, data)
                    continue
                os.write(self.panel, data)
                pending += data
                while len(pending) >= 16:
                    cmd, kind, _, size = struct.unpack_from("<IIII", pending)
                    if len(pending) < 16 + size:
                        break
                    if kind == RES:
                        with self.lock:
                            self.answers.append((time.monotonic(), cmd, pending[16:16 + size]))
                    pending = pending[16 + size:]

    def since(self, t0, cmd):
        with self.lock:
            return [p for t, c, p in self.answers if c == cmd and t >= t0]

    def close(self):
        self.stop = True
        self.thread.join(2)
        for fd in (self.panel, self.master, self.slave):
            os.close(fd)


def types_of(payload):
    """The unit types of a PatchUnitListGet answer."""
    f = ANSWERS[29].unpack(payload)
    return [f["type%d" % u] for u in range(14)]


def saved_types(board):
    with open(os.path.join(board, PATCH), "rb") as f:
        return list(struct.unpack_from("<14I", f.read(), 320))


def bright(rows, x0, y0, x1, y1, level=180):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if min(rows[y][x]) > level)


def grey(rows, x0, y0, x1, y1):
    """Pixels of the picked row's panel colour (#3A3A3C)."""
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if 0x30 <= rows[y][x][0] <= 0x45 and abs(rows[y][x][0] - rows[y][x][2]) < 6)


def differ(a, b):
    return sum(1 for y in range(240) for x in range(320) if a[y][x] != b[y][x])


def home_units(rows):
    """The top-row units of Home's left panel (74x74 boxes from 16,43, 71 apart)
    that show an effect rather than the add cross."""
    return [u for u in range(4) if bright(rows, 16 + 71 * u, 43, 90 + 71 * u, 117) > 300]


def edit_units(rows):
    """The same on Move / Delete (84-wide boxes from 11,43)."""
    return [u for u in range(4) if bright(rows, 11 + 71 * u, 43, 95 + 71 * u, 117, 100) > 600]


def board_category_names(board):
    """The effect types scripts/board_types reports, by their category."""
    out = subprocess.run([os.path.join(src, "scripts", "board_types"), board], capture_output=True,
                         text=True, check=True).stdout
    line = out.splitlines()[0].split(": ", 2)[2]
    names = {}
    for item in line.split(", "):
        name, file_name = item[:-1].split(" (")
        with open(os.path.join(board, "usr/local/R382/efx_data", file_name + ".json")) as f:
            names.setdefault(json.load(f)["category"], []).append(name)
    return names


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work, FX_SIM_OUTPUT=work)
    fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
    fw = subprocess.Popen([panelfw], env=env, stdout=open(fw_log, "w"), stderr=subprocess.STDOUT)
    fx = relay = None
    pictures = {}

    def ctl(*args):
        panelctl(src, env, *args)

    def panels(name):
        out = []
        for p, side in ((0, "l"), (1, "r")):
            path = os.path.join(work, "%s_%s.png" % (name, side))
            ctl("png", p, path)
            rows = read_png_rgb(path)
            assert (len(rows[0]), len(rows)) == (320, 240), path
            out.append(rows)
        pictures[name] = out
        return out

    def step(what, act, ok, seconds=30):
        """act, then wait until ok(left, right, start time) holds on fresh PNGs."""
        def go():
            t0 = time.monotonic()
            act()
            return t0
        return act_then(what, go, lambda t0: ok(*panels(what), t0), lambda: time.sleep(0.4), seconds)

    def answer_after(t0, cmd, ok, seconds=10):
        got = []

        def seen():
            got[:] = [p for p in relay.since(t0, cmd) if ok(p)]
            return got
        wait("answer %d" % cmd, seen, seconds)
        return got[-1]

    try:
        wait("ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")), 10)
        relay = Relay(board)
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
        wait("start-up", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(fw_log), 40)
        time.sleep(1.0)
        home_l, home_r = panels("home")
        assert home_units(home_l) == [], "patch 0 does not start empty"

        # the type list of an empty unit opens on Dynamics: fxcore's pages hold
        # the board's types of that category, one row each
        names = board_category_names(board)
        t0 = step("type_list", lambda: ctl("tap", 0, 53, 80, 120),
                  lambda l, r, t: bright(r, 0, 52, 300, 99) > 400 and bright(r, 0, 100, 300, 240) < 50)
        pages = answer_after(t0, 24, lambda p: True)
        listed = [e["name"] for e in ANSWERS[24].entries(pages)]
        assert listed == names[1], (listed, names)

        # the pick: the row is marked, fxcore's chain and saved patch hold the boost on unit 0
        t0 = step("picked", lambda: ctl("tap", 1, 80, 75, 120), lambda l, r, t: grey(r, 0, 52, 300, 99) > 5000)
        wait("saved pick", lambda: saved_types(board)[0] == BOOST, 10)
        step("home_picked", lambda: ctl("tap", 0, 30, 22, 120),
             lambda l, r, t: home_units(l) == [0] and bright(r, 270, 185, 320, 240) == 0)
        answer_after(t0, 29, lambda p: types_of(p)[0] == BOOST)

        # held: Move / Delete in move mode; three encoder steps to unit 3
        step("move_mode", lambda: ctl("tap", 0, 53, 80, 1200),
             lambda l, r, t: edit_units(l) == [0] and bright(r, 270, 185, 320, 240) > 100)
        for n in (1, 2, 3):
            t0 = step("moved_%d" % n, lambda: ctl("turn", "+1"), lambda l, r, t: edit_units(l) == [n])
            got = answer_after(t0, 29, lambda p: types_of(p)[n] == BOOST)
            assert types_of(got).count(BOOST) == 1, types_of(got)
        assert [ANSWERS[21].unpack(p)["result"] for p in relay.since(0, 21)] == [0, 0, 0]
        step("home_moved", lambda: ctl("tap", 0, 30, 22, 120), lambda l, r, t: home_units(l) == [3])

        # held again on unit 3; Delete (cursor one step right of Move) and Execute
        step("move_mode_3", lambda: ctl("tap", 0, 266, 80, 1200), lambda l, r, t: edit_units(l) == [3])

        def push():
            ctl("press", "button")
            time.sleep(0.15)
            ctl("release", "button")
        step("delete_cursor", lambda: (push(), time.sleep(0.6), ctl("turn", "+1")),
             lambda l, r, t: bright(r, 270, 185, 320, 240) > 350)
        step("delete_popup", push, lambda l, r, t: grey(r, 0, 20, 320, 230) > 10000)
        t0 = step("deleted", lambda: ctl("tap", 1, 230, 215, 120),
                  lambda l, r, t: differ(l, home_l) < 100 and differ(r, home_r) < 100)
        answer_after(t0, 29, lambda p: types_of(p) == [0] * 14)
        wait("saved delete", lambda: saved_types(board) == [0] * 14, 10)
        assert "EffectDelete End" in text(fx_log)
        assert fw.poll() is None and fx.poll() is None, "a program ended"
    except AssertionError:
        print_tails(fw_log, fx_log)
        raise
    finally:
        end_programs(fx, fw)
        if relay:
            relay.close()
        keep_panels(work, snapshots, pictures, "chain_run")
print("ok")
