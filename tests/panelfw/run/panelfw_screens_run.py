#!/usr/bin/python3
"""build/bin/panelfw on its virtual time on a fresh board with LinkPeer as
fxcore: after start-up both panels show the Home screens, drawn through the
GUI task onto the LCD simulation, and the pictures settle (more of the
panel's time leaves them as they are: no endless redraw).
With "ota": the peer's update progress brings up the update screens, moves the
bar and ends with the result; the frames are left in SNAPSHOTS.
    panelfw_screens_run.py SOURCE_DIR PANELFW [ota SNAPSHOTS]"""
import os
import struct
import sys
import tempfile
import zlib

src, panelfw = sys.argv[1], sys.argv[2]
mode = sys.argv[3] if len(sys.argv) > 3 else "home"
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer  # noqa: E402
from run_helpers import (REDRAW_MS, PanelClock, end_virtual, input_seen, panelctl, print_tails,  # noqa: E402
                         text, virtual_board)
from sysex_editor import png_unfilter  # noqa: E402


def ctl(env, *args):
    return panelctl(src, env, *args)


def pixels(path):
    """The PNG's rows (filter bytes included), inflated."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, size = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
            pixels.bpp = 4 if body[9] == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    assert size == (320, 240), (path, size)
    return zlib.decompress(idat)


def rgb_rows(raw, width=320, bpp=3):
    """The PNG's rows unfiltered: a list of bytes, width * bpp each."""
    return png_unfilter(raw, width, len(raw) // (width * bpp + 1), bpp)


def rgb(path):
    """The PNG at path as unfiltered RGB rows (alpha dropped)."""
    raw = pixels(path)
    bpp = pixels.bpp
    rows = rgb_rows(raw, bpp=bpp)
    if bpp == 4:
        rows = [bytes(b for i, b in enumerate(r) if i % 4 != 3) for r in rows]
    return rows


def count(rows, y0, y1, test):
    """Pixels in rows y0..y1-1 whose (r, g, b) passes test."""
    n = 0
    for y in range(y0, y1):
        r = rows[y]
        n += sum(1 for x in range(0, len(r), 3) if test(r[x], r[x + 1], r[x + 2]))
    return n


def blue(r, g, b):
    return r < 40 and 100 < g < 170 and b > 200


def white(r, g, b):
    return r > 200 and g > 200 and b > 200


def ota(env, work, peer, clock, snapshots, log):
    """Progress from the peer: the update pair comes up and its bar follows the
    percentage; no key reaches a flow while it runs; the end hides the
    percentage and the power warning."""
    os.makedirs(snapshots, exist_ok=True)
    # on Home a footswitch reaches the flow, which asks fxcore for the scene
    n = len(peer.received)
    for what in ("press", "release"):
        input_seen(src, env, log, what, "fsw1", pause=clock.pause)
    clock.until("Home's scene request for fsw1",
                lambda: any((m.ch, m.cmd, m.kind) == (2, 35, 0) for m in peer.received[n:]))
    bars = []
    for percent in (25, 75):
        peer.notify(214, percent=percent, phase=0)
        f = settled(env, work, clock, "ota%d" % percent)
        rows = rgb_rows(f[1])
        running = rows
        # the bar's indicator on the right panel, 240 px wide at y 114..125
        bars.append(count(rows, 118, 122, blue) // 4)
        warning = count(rows, 196, 221, white)
        assert warning > 50, "no power warning while running (%d)" % warning
    for p, name in ((0, "ota_update_l_running"), (1, "ota_update_r_running")):
        ctl(env, "png", str(p), os.path.join(snapshots, name + ".png"))
    # no key reaches a flow while the update runs: the Main task sees every
    # input, nothing is asked of fxcore (in the panel time a flow takes to
    # ask) and the panels stay as they are
    n = len(peer.received)
    for k in ("fsw1", "fsw2", "fsw3", "fsw4", "button"):
        for what in ("press", "release"):
            input_seen(src, env, log, what, k, pause=clock.pause)
    for turn in ("+1", "-2"):
        input_seen(src, env, log, "turn", turn, pause=clock.pause)
    clock.advance(REDRAW_MS)
    asked = [(m.ch, m.cmd) for m in peer.received[n:] if m.kind == 0]
    assert not asked, "keys on the update screens asked %s" % asked
    assert settled(env, work, clock, "ota_keys") == f, "a key changed the update screens"
    assert abs(bars[0] - 60) <= 12 and abs(bars[1] - 180) <= 12, "bar widths %s" % bars
    peer.notify(214, percent=100, phase=3)
    f = settled(env, work, clock, "ota_done")
    for p, name in ((0, "ota_update_l_done"), (1, "ota_update_r_done")):
        ctl(env, "png", str(p), os.path.join(snapshots, name + ".png"))
    rows = rgb_rows(f[1])
    assert count(rows, 118, 122, blue) // 4 >= 228, "the bar is not full at the end"
    assert rows[196:221] != running[196:221], "the power warning stays after the end"
    # the ended screen as drawn through the program equals the reference
    ref = rgb(os.path.join(src, "tests", "panelfw", "Core", "UI", "GUI", "snapshots", "ota_update_r_done.png"))
    off = sum(1 for y in range(240) for x in range(0, 960, 3)
              if max(abs(rows[y][x + i] - ref[y][x + i]) for i in range(3)) > 8)
    assert off < 20, "%d pixels differ from the reference" % off


def frames(env, work, tag):
    out = []
    for p in (0, 1):
        path = os.path.join(work, "%s_%d.png" % (tag, p))
        ctl(env, "png", str(p), path)
        out.append(pixels(path))
    return out


def settled(env, work, clock, tag):
    """The panels' frames once REDRAW_MS of the panel's time have passed, the
    same after REDRAW_MS more."""
    return clock.settled(lambda: frames(env, work, tag))


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env, log, fw = virtual_board(src, panelfw, work)
    peer = None
    try:
        peer = LinkPeer(board)
        clock = PanelClock(src, env, peer)
        peer.greet()
        clock.until("the handshake", lambda: "[Main] handshake" in text(log))
        clock.until("Home's event", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(log))
        home = settled(env, work, clock, "home")
        for p, f in enumerate(home):
            # filter bytes aside, a black frame inflates to zeros
            drawn = sum(1 for i, b in enumerate(f) if b and i % 961)
            assert drawn > 100, "panel %d is blank (%d bytes drawn)" % (p, drawn)
        if mode == "ota":
            ota(env, work, peer, clock, sys.argv[4], log)
        else:
            # encoder turns reach the screens and leave the Main task free for the next input
            for turns in (1, 2):
                ctl(env, "turn", "+1")
                clock.until("the Main task's encoder turn %d" % turns,
                            lambda: text(log).count("[Main] event {0, 3, 13,") >= turns)
        assert fw.poll() is None, "panelfw ended"
    except AssertionError:
        print_tails(log, chars=3000)
        raise
    finally:
        end_virtual(fw, peer, 5)
print("ok")
