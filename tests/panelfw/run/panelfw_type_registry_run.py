#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer and its TypeRegistry as
fxcore: the type list of an empty unit 0 through touches on both panels.
Dynamics shows its one type; Drive counts over 100 and asks for no page;
Amp Head comes in pages of at most ten with the DAZ, NAM and MODELING chips;
the NAM chip off asks again without NAM; A-Z puts "Amp 01" first, and a
tap on the first row changes unit 0 to it; held, three encoder steps move
it to unit 3 and Delete empties the chain again, each step in the peer's
chain and on the panels.
panelfw runs on its virtual time, the registry answering within each step of
it: a tap is held in the panel's time, every wait moves that time until what
it waits for came, and each step's panels are kept once settled.
    panelfw_type_registry_run.py SOURCE_DIR PANELFW [SNAPSHOTS]"""
import os
import sys
import tempfile

src, panelfw = sys.argv[1:3]
snapshots = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, TypeRegistry  # noqa: E402
from run_helpers import (PanelClock, end_virtual, input_seen, keep_panels, panel_rows, panelctl,  # noqa: E402
                         print_tails, text, virtual_board)

COUNT, PAGE, TYPE_CHANGE, MOVE, DELETE = 23, 24, 15, 21, 20
AMP_01 = (4 << 24) | 1


def bright(rows, x0, y0, x1, y1, level=180):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if min(rows[y][x]) > level)


def coloured(rows, x0, y0, x1, y1, rgb):
    """Pixels near the colour rgb (a chip's fill)."""
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if max(abs(a - b) for a, b in zip(rows[y][x], rgb)) < 24)


def listed_rows(rows):
    """The visible rows of the type list that hold a name (47 px each from y 52)."""
    return sum(1 for k in range(4) if bright(rows, 20, 56 + 47 * k, 300, 95 + 47 * k) > 60)


def edit_units(rows):
    return [u for u in range(4) if bright(rows, 11 + 71 * u, 43, 95 + 71 * u, 117, 100) > 600]


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env, log, fw = virtual_board(src, panelfw, work)
    peer = None
    reg = TypeRegistry()
    clock = PanelClock(src, env)
    pictures = []

    def ctl(*args):
        return panelctl(src, env, *args, pause=clock.pause)

    def panels(name, keep=True):
        out = []
        for p, side in ((0, "l"), (1, "r")):
            out.append(panel_rows(src, env, p, os.path.join(work, "%s_%s.png" % (name, side))))
        if keep and name not in pictures:
            pictures.append(name)
        return out

    def asked(cmd, since):
        return [peer.fields(m) for m in peer.received[since:] if m.ch == 2 and m.cmd == cmd and m.kind == 0]

    def step(what, act, ok):
        """act, then the panel's time moved until ok(left, right, first message
        since) holds; it holds for the settled panels too, which are kept."""
        since = len(peer.received)
        act()
        clock.until_settled(what, lambda: panels(what), lambda lr: ok(*lr, since))
        return since

    def tap(p, x, y, ms=120):
        return lambda: ctl("tap", p, x, y, ms)

    def key(*args):
        """One key or turn, seen by the Main task before the next."""
        input_seen(src, env, log, *args, pause=clock.pause)

    def push():
        key("press", "button")
        key("release", "button")

    try:
        peer = clock.peer = LinkPeer(board)
        reg.serve(peer)
        peer.greet()
        clock.until("start-up", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(log))
        clock.until("the chain asked for", lambda: any(m.cmd == 29 for m in peer.received))
        clock.settled(lambda: panels("start", keep=False))

        # an empty unit opens on Dynamics: its one type, one page
        since = step("dynamics", tap(0, 53, 80), lambda l, r, s: listed_rows(r) == 1 and asked(PAGE, s))
        assert [bytes(f["categories"][:f["n"]]) for f in asked(COUNT, since)] == [b"\x01"]

        # Drive: NAM, DAZ and built-in drives count 124, over the list's 100: no page, nothing shown
        since = step("drive", tap(0, 150, 168), lambda l, r, s: asked(COUNT, s) and listed_rows(r) == 0)
        clock.advance(1000)  # a second of the panel's time more
        assert asked(PAGE, since) == [], "pages asked for a count over 100"
        assert reg.matches and len(reg.matches) > 100

        # Amp Head: 16 types in two pages, three chips in their tag colours
        since = step("amp", tap(0, 150, 214), lambda l, r, s: len(asked(PAGE, s)) == 2 and listed_rows(r) == 4)
        assert [f["first"] for f in asked(PAGE, since)] == [0, 10]
        _, r = panels("amp")
        chips = [coloured(r, 30, 10, 280, 42, c) for c in ((0x00, 0x88, 0xFF), (0xDB, 0xAB, 0x1B), (0x24, 0x8A, 0x3D))]
        assert all(n > 300 for n in chips), "chips DAZ, NAM, MODELING: %s" % chips

        # the NAM chip off: the count asks for DAZ and the amps only; its fill goes dark
        since = step("nam_off", tap(1, 133, 25),
                     lambda l, r, s: asked(COUNT, s) and coloured(r, 100, 10, 165, 42, (0xDB, 0xAB, 0x1B)) < 50)
        assert [sorted(f["categories"][:f["n"]]) for f in asked(COUNT, since)] == [[4, 20]]
        clock.until("the pages", lambda: len(asked(PAGE, since)) == 2)

        # the sort menu, then A-Z
        step("sort_menu", tap(1, 292, 25), lambda l, r, s: bright(r, 150, 60, 290, 140) > 400)
        step("sorted", tap(1, 200, 122), lambda l, r, s: bright(r, 150, 100, 290, 140) < 100)

        # the first row is now "Amp 01": a tap on it changes unit 0
        since = step("picked", tap(1, 80, 75), lambda l, r, s: asked(TYPE_CHANGE, s))
        assert asked(TYPE_CHANGE, since) == [dict(unit=0, type=AMP_01)], asked(TYPE_CHANGE, since)
        assert reg.chain[0] == AMP_01

        # home, held: Move / Delete; three steps to unit 3, one move each
        step("home", tap(0, 30, 22), lambda l, r, s: bright(l, 16, 43, 90, 117) > 300)
        step("move_mode", tap(0, 53, 80, 1200), lambda l, r, s: edit_units(l) == [0])
        for n in (1, 2, 3):
            step("moved_%d" % n, lambda: ctl("turn", "+1"), lambda l, r, s: edit_units(l) == [n] and
                 reg.chain[n] == AMP_01)
        assert reg.moves == [(0, 1, 0), (1, 2, 0), (2, 3, 0)], reg.moves
        assert [u for u, t in enumerate(reg.chain) if t] == [3], reg.chain

        # Delete (one step right of Move) and Execute
        step("delete_cursor", lambda: (push(), key("turn", "+1")),
             lambda l, r, s: bright(r, 270, 185, 320, 240) > 350)
        step("delete_popup", push, lambda l, r, s: bright(r, 0, 0, 320, 60) > 300 and edit_units(l) == [])
        since = step("deleted", tap(1, 230, 215), lambda l, r, s: asked(DELETE, s) and bright(l, 16, 43, 310, 117) < 600)
        assert [f["unit"] for f in asked(DELETE, since)] == [3] and reg.chain == [0] * 14, (asked(DELETE, since), reg.chain)
        assert fw.poll() is None, "panelfw ended"
    except AssertionError:
        print_tails(log, chars=2000)
        print("the link's last messages from the panel (channel, command, kind):",
              [(m.ch, m.cmd, m.kind) for m in peer.received[-40:]] if peer else None, file=sys.stderr)
        raise
    finally:
        end_virtual(fw, peer, 5)
        keep_panels(work, snapshots, pictures, "type_registry_run")
print("ok")
