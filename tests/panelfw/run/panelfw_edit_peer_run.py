#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer playing fxcore with the
twelve-parameter fixture unit on unit 0: a tap on its Home box asks for the
unit's parameter count, info and picture (in that order) and then every
descriptor and value; the editor's panels equal the references of the
in-process editor (rows, the lz4 picture the peer wrote into the window);
in adjust mode a turn sends ParamValueStep and the peer's answer moves the row.
Without "drop" the panels are left in SNAPSHOTS as edit_parameter_fixture_{l,r}.png.
With "drop" the peer leaves the first two descriptors and the first info
request unanswered: the panel asks again for just those, and the panels end
the same.
panelfw runs on its virtual time, the peer answering within each step of it:
the retries come from the panel's own timer, never from a slow answer.
    panelfw_edit_peer_run.py SOURCE_DIR PANELFW SNAPSHOTS [drop]"""
import os
import sys
import tempfile
import zlib

src, panelfw, snapshots = sys.argv[1:4]
drop = len(sys.argv) > 4 and sys.argv[4] == "drop"
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import FixtureUnit, LinkPeer  # noqa: E402
from run_helpers import (PanelClock, end_virtual, input_seen, panelctl, print_tails, text,  # noqa: E402
                         virtual_board)
from sysex_editor import png_unfilter  # noqa: E402

REFERENCES = os.path.join(src, "tests", "panelfw", "ui", "edit", "snapshots")


def rgb(path):
    """The PNG's rows as lists of (r, g, b) (an alpha channel dropped)."""
    raw = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(raw):
        n = int.from_bytes(raw[pos:pos + 4], "big")
        kind, body = raw[pos + 4:pos + 8], raw[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            bpp = {2: 3, 6: 4}[body[9]]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    assert (w, h) == (320, 240), path
    return [[tuple(line[bpp * x:bpp * x + 3]) for x in range(w)] for line in png_unfilter(zlib.decompress(idat), w, h, bpp)]


def differing(a, b, box=(0, 0, 320, 240), tolerance=16):
    """Pixels in box whose channels differ by more than tolerance (the
    rounding of the two colour paths stays within it)."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if max(abs(p - q) for p, q in zip(a[y][x], b[y][x])) > tolerance)


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env, log, fw = virtual_board(src, panelfw, work)
    peer = None
    clock = PanelClock(src, env)

    def ctl(*args):
        return panelctl(src, env, *args, pause=clock.pause)

    def png(p, name):
        path = os.path.join(work, name + ".png")
        ctl("png", str(p), path)
        return rgb(path)

    def settled(tag):
        return clock.settled(lambda: [png(0, tag + "_l"), png(1, tag + "_r")])

    try:
        peer = clock.peer = LinkPeer(board)
        unit = FixtureUnit(unit=0, drop={16: 2, 25: 1} if drop else None)
        unit.serve(peer)
        peer.greet()
        clock.until("start-up", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(log))
        clock.until("the chain asked for", lambda: any(c == 29 for c, _ in unit.asked))
        home = settled("home")
        # a short tap on unit 0's box (74x74 at 16,43 of the left panel)
        unit.asked.clear()
        ctl("tap", "0", "53", "80", "150")  # never a long press
        clock.until("the count asked for", lambda: any(c == 17 for c, _ in unit.asked))
        clock.until("the descriptors and values",
                    lambda: {(c, f["param"]) for c, f in unit.asked if c in (16, 60)} >=
                    {(c, i) for c in (16, 60) for i in range(12)})
        first = [c for c, _ in unit.asked if c in (17, 25, 255)][:3]
        assert first == [17, 25, 255], "after the tap: %s" % first
        assert all(f["unit"] == 0 for _, f in unit.asked), unit.asked
        if drop:
            # the retries ask again for what was lost, and only that
            clock.until("the retries", lambda: [c for c, _ in unit.asked].count(25) >= 2 and
                        [(c, f["param"]) for c, f in unit.asked if c == 16].count((16, 1)) >= 2)
            # four periods of the retry timer (250 ms): nothing more is asked
            clock.advance(1000)
            again = [(c, f.get("param")) for c, f in unit.asked]
            for i in range(12):
                assert again.count((60, i)) == 1, "value %d asked %d times" % (i, again.count((60, i)))
                assert again.count((16, i)) == (2 if i < 2 else 1), "descriptor %d asked %d times" % (
                    i, again.count((16, i)))
            assert again.count((25, None)) == 2 and again.count((17, None)) == 1, again
        edit = settled("edit")
        assert edit[1] != home[1], "the right panel still shows Home"
        for p, side in ((0, "l"), (1, "r")) if not drop else ():
            os.makedirs(snapshots, exist_ok=True)
            ctl("png", str(p), os.path.join(snapshots, "edit_parameter_fixture_%s.png" % side))
        # through the program the panels equal the in-process editor's
        off = [differing(edit[p], rgb(os.path.join(REFERENCES, "edit_fixture_unit_%s.png" % side)))
               for p, side in ((0, "l"), (1, "r"))]
        assert max(off) < 20, "%d (left) and %d (right) pixels differ from the references" % tuple(off)
        # focus on the Level row, a push for adjust mode, then turns down
        for what in (("turn", "+1"), ("press", "button"), ("release", "button")):
            input_seen(src, env, log, *what, pause=clock.pause)
        unit.asked.clear()
        input_seen(src, env, log, "turn", "-3", pause=clock.pause)
        clock.until("a step", lambda: any(c == 19 for c, _ in unit.asked))
        steps = [f for c, f in unit.asked if c == 19]
        assert all(f["param"] == 0 and f["steps"] < 0 for f in steps), steps
        assert unit.values[0] < 1200, unit.values
        moved = settled("adjusted")
        assert differing(moved[1], edit[1], (0, 0, 320, 60)) > 0, "the Level row did not move"
        assert fw.poll() is None, "panelfw ended"
    except AssertionError:
        print_tails(log, chars=2000)
        raise
    finally:
        end_virtual(fw, peer, 5)
print("ok")
