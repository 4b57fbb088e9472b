#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer as fxcore: after start-up
both panels show the Home screens, drawn through the GUI task onto the LCD
simulation, and the pictures settle (no endless redraw).
    panelfw_screens_run.py SOURCE_DIR PANELFW"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "panelfw"))
from link_peer import LinkPeer, start_panelfw  # noqa: E402


def wait_for(log, text, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        log.seek(0)
        out = log.read()
        if text in out:
            return out
        time.sleep(0.05)
    log.seek(0)
    raise AssertionError("no %r in:\n%s" % (text, log.read()))


def ctl(env, *args):
    r = subprocess.run([os.path.join(src, "scripts", "panelctl")] + list(args), env=env,
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, (args, r.stdout, r.stderr)
    return r.stdout.strip()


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
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    assert size == (320, 240), (path, size)
    return zlib.decompress(idat)


def frames(env, work, tag):
    out = []
    for p in (0, 1):
        path = os.path.join(work, "%s_%d.png" % (tag, p))
        ctl(env, "png", str(p), path)
        out.append(pixels(path))
    return out


def settled(env, work, tag):
    """The panels' frames once two looks 300 ms apart agree."""
    last = frames(env, work, tag)
    for _ in range(20):
        time.sleep(0.3)
        now = frames(env, work, tag)
        if now == last:
            return now
        last = now
    raise AssertionError("the panels keep changing")


with tempfile.TemporaryDirectory() as work:
    board, env, log, fw = start_panelfw(src, panelfw, work)
    try:
        peer = LinkPeer(board)
        peer.greet()
        wait_for(log, "[Main] handshake")
        wait_for(log, "[Main] event {0, 1, 15, 0, 0}")
        home = settled(env, work, "home")
        for p, f in enumerate(home):
            # filter bytes aside, a black frame inflates to zeros
            drawn = sum(1 for i, b in enumerate(f) if b and i % 961)
            assert drawn > 100, "panel %d is blank (%d bytes drawn)" % (p, drawn)
        # encoder turns reach the screens and leave the Main task free for the next input
        ctl(env, "turn", "+1")
        wait_for(log, "[Main] event {0, 3, 13,")
        ctl(env, "turn", "+1")
        end = time.time() + 10
        while time.time() < end:
            log.seek(0)
            if log.read().count("[Main] event {0, 3, 13,") >= 2:
                break
            time.sleep(0.05)
        else:
            log.seek(0)
            raise AssertionError("the Main task stopped after an encoder turn:\n" + log.read()[-1500:])
        assert fw.poll() is None, "panelfw ended"
        peer.close()
    finally:
        fw.terminate()
        fw.wait(5)
print("ok")
