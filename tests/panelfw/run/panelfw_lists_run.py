#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one board that starts with rig 5
(named "Far Echo" here, programs Swell, Dotted, Tape, Spring): on the panels,
by touch and encoder, rig 5 is moved to 2, rig 2 renamed (one character
deleted, "e" typed) and its program 0 copied to 3. The board's patch files
follow each step; after the power-off road they, and fxcore started again
with a Python panel (PatchNameRead, PatchListGet), show the same order and
names. panelfw runs on its virtual time: a touch's hold, the encoder's
counts and the GUI's passes are the panel's time, which moves only once
fxcore (on the wall's time) has answered every request the panel sent (the
board's link log).
    panelfw_lists_run.py SOURCE_DIR PANELFW FXCORE [PICTURES_DIR]"""
import os
import struct
import subprocess
import sys
import tempfile

src, panelfw, fxcore = (os.path.abspath(a) for a in sys.argv[1:4])
pictures = sys.argv[4] if len(sys.argv) > 4 else None
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
import panel_peer as pp  # noqa: E402
from run_helpers import HANG, advance, advance_until, advance_until_exit, end_programs, new_board, panelctl, \
    print_tails, start_virtual_programs, virtual_input, wait  # noqa: E402
from sysex_editor import read_png_rgb  # noqa: E402

PRESETS = os.path.join("usr", "share", "R382", "preset_data", "patch")
PATCHES = os.path.join("usr", "local", "R382", "UserData", "Patch")
NAME, PROGRAMS = "Far Echo", ["Swell", "Dotted", "Tape", "Spring"]
STEP = HANG  # one step's limit: only against a hang
SHOWN = 5000  # ms of the panel's time for a screen to change: only against a hang
SETTLE = 500  # ms of the panel's time after a step: every redraw it asked for has run


def field(name):
    """A name as the patch file keeps it: 28 characters, blank-filled, 4 zero bytes."""
    return name.encode().ljust(28, b" ") + b"\0" * 4


def cstr(raw):
    return raw.split(b"\0", 1)[0].decode(errors="replace").rstrip(" ")


def header(path):
    """(rig name, four program names) of a patch file."""
    with open(path, "rb") as f:
        hdr = f.read(32 + 32 * 5)
    assert hdr[:4] == b"PTCF", path
    return cstr(hdr[32:64]), [cstr(hdr[64 + 32 * i:96 + 32 * i]) for i in range(4)]


class Panel:
    def __init__(self, env, work, link):
        self.env, self.work, self.shots, self.link = env, work, 0, link

    def ctl(self, *args):
        return panelctl(src, self.env, *(str(a) for a in args))

    def screens(self):
        out = []
        for p in (0, 1):
            path = os.path.join(self.work, "now_%d.png" % p)
            self.ctl("png", p, path)
            with open(path, "rb") as f:
                out.append(f.read())
        return out

    def until(self, what, ok):
        """The panel's time moves (paced by fxcore's answers) until ok()."""
        advance_until(src, self.env, what, ok, 50, SHOWN, self.link.answered)

    def step(self, what, act, until=None):
        """act(), then until a panel shows something else (or until()), then settle()."""
        before = self.screens()
        act()
        try:
            self.until("change of the panels after " + what, until or (lambda: self.screens() != before))
        except AssertionError:
            self.look("failed")
            raise
        self.settle()

    def keyboard_shown(self):
        """The rename keyboard on the right panel: its blue OK button."""
        path = os.path.join(self.work, "kbd.png")
        self.ctl("png", 1, path)
        r, g, b = read_png_rgb(path)[26][289]
        return b > 200 and r < 100

    def settle(self):
        """SETTLE ms of the panel's time, paced by fxcore's answers: the lists
        and popups that a step asked for are drawn."""
        advance(src, self.env, SETTLE, pace=self.link.answered)

    def input(self, *args, after=100):
        return virtual_input(src, self.env, *args, after=after, pace=self.link.answered)

    def touch(self, panel, x, y):
        # lifted 150 ms of the panel's time after the firmware read it: no key is held long enough to repeat
        return lambda: self.input("tap", panel, x, y, 150)

    def text_end(self):
        """Where the rename field's text ends on the right panel (its rightmost bright column)."""
        path = os.path.join(self.work, "field.png")
        self.ctl("png", 1, path)
        rows = read_png_rgb(path)
        return max((x for x in range(5, 258) for y in range(12, 40) if min(rows[y][x]) > 180), default=0)

    def key(self, x, y, grows):
        """A key of the right panel's keyboard; the text's end moves right
        (grows) or left. The field's cursor blinks, so a couple of pixels is
        no change."""
        before = self.text_end()
        self.touch(1, x, y)()

        def moved():
            n = self.text_end() - before
            return (n > 4) if grows else (n < -4)
        self.until("the text changed by the key at %d,%d" % (x, y), moved)

    def turn(self, steps):
        return lambda: self.input("turn", "%+d" % steps)

    def push(self):
        def act():
            self.input("press", "button")
            self.input("release", "button")
        return act

    def look(self, tag):
        """Both panels as PNG, kept in PICTURES_DIR when given."""
        if not pictures:
            return
        os.makedirs(pictures, exist_ok=True)
        self.shots += 1
        for p, side in ((0, "l"), (1, "r")):
            self.ctl("png", p, os.path.join(pictures, "lists_%02d_%s_%s.png" % (self.shots, tag, side)))


def work_the_lists(board, env, work, expect_file):
    fw, fx, fw_log, fx_log, link = start_virtual_programs(src, panelfw, fxcore, board, env, work)
    try:
        ui = Panel(env, work, link)
        ui.settle()
        ui.look("home")
        ui.step("the rig name on Home", ui.touch(0, 185, 25))
        ui.look("rig_list")
        ui.step("Move", ui.touch(1, 160, 120))
        ui.step("the first turn (the cursor on the current rig)", ui.turn(-1))
        for _ in range(3):
            ui.step("a turn up", ui.turn(-1))
        ui.step("the destination", ui.push())
        ui.look("move")
        ui.push()()                   # Execute
        expect_file(2, "the move", NAME)
        ui.settle()
        ui.look("moved")
        ui.step("the move's popup closed by a tap", ui.touch(1, 160, 214))
        ui.step("Rename", ui.touch(1, 160, 214), until=ui.keyboard_shown)
        ui.key(285, 216, grows=False)  # the delete key
        ui.key(80, 75, grows=True)     # "e"
        ui.look("rename")
        ui.touch(1, 289, 26)()        # OK
        expect_file(2, "the rename", NAME[:-1] + "e")
        ui.settle()
        ui.look("renamed")
        ui.step("the Program panel", ui.touch(1, 160, 73))
        ui.step("Copy", ui.touch(1, 160, 120))
        ui.step("program row 3", ui.touch(0, 160, 50 + 3 * 47 + 23))
        ui.look("copy")
        ui.touch(1, 224, 186)()       # Execute
        expect_file(2, "the copy", None, PROGRAMS[:3] + PROGRAMS[:1])
        ui.settle()
        ui.look("copied")
        assert fw.poll() is None and fx.poll() is None, "a program ended"
        # held until the panel asks fxcore to power off (its long press), then let go
        ui.input("press", "power", after=0)
        ui.until("the power-off request", lambda: link.update() or (1, link.REQ) in link.sent)
        try:
            ui.ctl("release", "power")
        except AssertionError:
            assert fw.poll() is not None, "panelfw refused the release"  # it went already
        advance_until_exit(src, env, fw, link.answered)
        assert fw.wait(60) == 0, "panelfw's exit"
        assert fx.wait(60) == 0, "fxcore's exit"
    except (AssertionError, subprocess.TimeoutExpired):
        print_tails(fw_log, fx_log, chars=3000)
        raise
    finally:
        end_programs(fx, fw)


def ask_fxcore(board, env, work):
    """fxcore again with a Python panel: the names of the first page of rigs and rig 2's programs."""
    log = open(os.path.join(work, "peer.log"), "w")
    peer = pp.PanelPeer(board, log=log)
    out = open(os.path.join(work, "fxcore2.log"), "w")
    fx = subprocess.Popen([fxcore], stdout=out, stderr=subprocess.STDOUT, env=env)
    try:
        peer.expect(pp.CMD_STARTUP_DONE, pp.NTF, timeout=90)
        page = peer.ask(64, 0, timeout=30).payload
        first, count, total = struct.unpack_from("<III", page)
        assert first == 0 and count >= 7 and total == 200, (first, count, total)
        names = {}
        for i in range(count):
            n, raw = struct.unpack_from("<I33s", page, 12 + 37 * i)
            names[n] = cstr(raw)
        progs = peer.ask(65, 2, timeout=30).payload
        assert struct.unpack_from("<I", progs)[0] == 2, progs[:8]
        return names, [cstr(progs[8 + 33 * i:8 + 33 * i + 32]) for i in range(4)]
    finally:
        fx.kill()
        fx.wait()
        peer.close()
        out.close()
        log.close()


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work, "--last-patch", "5")
    with open(os.path.join(board, PRESETS, "PATCH005.kptc"), "r+b") as f:
        f.seek(32)
        f.write(field(NAME) + b"".join(field(p) for p in PROGRAMS))
    old = [header(os.path.join(board, PRESETS, "PATCH%03d.kptc" % n)) for n in range(8)]
    # rig 5 to 2 (2..4 one down), renamed, program 0 copied to 3
    want = old[:2] + [(NAME[:-1] + "e", PROGRAMS[:3] + PROGRAMS[:1])] + old[2:5] + old[6:]

    def file(n):
        return header(os.path.join(board, PATCHES, "PATCH%03d.kptc" % n))

    def expect_file(n, what, name=None, programs=None):
        def ok():
            try:
                got = file(n)
            except (OSError, AssertionError):
                return False
            return (name is None or got[0] == name) and (programs is None or got[1] == programs)
        try:
            wait(what + " in patch file %d" % n, ok, STEP)
        except AssertionError:
            print("patch file %d:" % n, file(n))
            raise

    work_the_lists(board, env, work, expect_file)
    files = [file(n) for n in range(8)]
    assert files == want, (files, want)
    names, programs = ask_fxcore(board, env, work)
    assert [names[n] for n in range(8)] == [w[0] for w in want], (names, want)
    assert programs == want[2][1], programs
print("ok")
