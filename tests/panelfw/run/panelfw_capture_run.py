#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer as fxcore (its MIDI relay
on channel 4) and a computer editor (sysex_editor.py) on the Bluetooth MIDI
link. Daze Zazada: entered (02), a capture asked meanwhile is refused with
nothing sent, footswitch 2 held and released sends (1, 1), (1, 2), (1, 0),
the exit (00) brings Home. The amp capture: entered (Done, NamCapture op 8),
the tone's address, fxcore's level, percent and result notifications reach
the editor as progress, step and result frames; recording and uploading send
ops 3 and 4; the exit sends op 9; the right panel's picture is saved.
panelfw runs on its virtual time: each wait moves it until what it waits for
came, and "nothing came" means nothing within a stated span of the panel's time.
    panelfw_capture_run.py SOURCE_DIR PANELFW [OUT_DIR]"""
import os
import sys
import tempfile

src, panelfw = sys.argv[1], sys.argv[2]
out_dir = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, NTF  # noqa: E402
from run_helpers import (REDRAW_MS, PanelClock, end_virtual, panelctl, print_tails, text,  # noqa: E402
                         virtual_board)
import sysex_editor as editor  # noqa: E402

DONE = bytes([0xF0, 0x7D, 0x00, 0x6E, 0x00, 0x00, 0xF7])


def frames(peer, since):
    """The editor's frames since index since, cut at each F7."""
    data = b"".join(peer.ble_out[since:])
    got, start = [], 0
    for i, b in enumerate(data):
        if b == 0xF7:
            got.append(data[start:i + 1])
            start = i + 1
    return got


def tell(peer, msg):
    """The editor's message on the Bluetooth port; the index its answers start at."""
    at = len(peer.ble_out)
    peer.send(4, 1, NTF, 0, msg)
    return at


def settle(env, work, clock):
    """REDRAW_MS of the panel's time, then the left panel the same after REDRAW_MS more."""
    path = os.path.join(work, "look.png")

    def look():
        panelctl(src, env, "png", "0", path)
        with open(path, "rb") as f:
            return f.read()
    clock.settled(look)


def capture_ops(peer, since):
    return [peer.fields(m)["operation"] for m in peer.received[since:] if m.ch == 2 and m.cmd == 268]


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env, log, fw = virtual_board(src, panelfw, work)
    peer = None
    try:
        peer = LinkPeer(board)
        clock = PanelClock(src, env, peer)
        peer.relay_midi()
        peer.greet()
        clock.settle_link()
        peer.notify(3, ch=4, up=1)
        clock.until("Home's event", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(log))
        settle(env, work, clock)  # Home is up

        # Daze Zazada from the editor.
        at = tell(peer, editor.play_studio(1))
        clock.until("studio entry answer", lambda: frames(peer, at))
        assert frames(peer, at) == [bytes([0xF0, 0x7D, 0x00, 0x6E, 0x64, 0x53, 0x02, 0xF7])], frames(peer, at)
        settle(env, work, clock)
        if out_dir:
            panelctl(src, env, "png", "0", os.path.join(out_dir, "studio_l.png"))
        # a capture asked outside Home: no answer, nothing to fxcore within a second of the panel's time
        r0, at = len(peer.received), tell(peer, editor.nam_capture(0))
        clock.advance(1000)
        assert frames(peer, at) == [] and capture_ops(peer, r0) == [], (frames(peer, at), capture_ops(peer, r0))
        # footswitch 2 held: track 1 on, its hold, then off at the release
        at = len(peer.ble_out)
        panelctl(src, env, "press", "fsw2")
        clock.until("track on", lambda: frames(peer, at))
        clock.until("track held", lambda: len(frames(peer, at)) >= 2)
        panelctl(src, env, "release", "fsw2")
        clock.until("track off", lambda: len(frames(peer, at)) >= 3)
        clock.advance(REDRAW_MS)
        pad = [bytes([0xF0, 0x7D, 0x00, 0x6E, 0x64, 0x53, 0x03, 1, m, 0xF7]) for m in (1, 2, 0)]
        assert frames(peer, at) == pad, frames(peer, at)
        tell(peer, editor.play_studio(0))
        settle(env, work, clock)  # Home again

        # The amp capture, step by step.
        r0, at = len(peer.received), tell(peer, editor.nam_capture(0))
        clock.until("capture entry answer", lambda: frames(peer, at))
        assert frames(peer, at) == [DONE], frames(peer, at)
        clock.until("NamCapture enter", lambda: capture_ops(peer, r0) == [8])
        r1 = len(peer.received)
        tell(peer, editor.nam_capture(2, b"https://tones.invalid/t1.wav"))
        clock.until("tone address", lambda: any(m.cmd == 268 and len(m.payload) == 268 for m in peer.received[r1:]))
        tone = [m for m in peer.received[r1:] if m.cmd == 268 and len(m.payload) == 268][0]
        assert peer.fields(tone)["address"] == "https://tones.invalid/t1.wav", peer.fields(tone)
        at = len(peer.ble_out)
        peer.notify(268, operation=6, word1=0, value=0)  # the tone is loaded: Ready
        clock.until("ready result", lambda: frames(peer, at))
        assert editor.parse_nam_capture(frames(peer, at)[0]) == ("result", 0, 0)
        r1, at = len(peer.received), tell(peer, editor.nam_capture(6))  # record
        clock.until("record op", lambda: capture_ops(peer, r1) == [3])
        peer.notify(268, operation=7, word1=1, value=300)
        peer.notify(268, operation=5, word1=1, value=42)
        peer.notify(268, operation=6, word1=1, value=0)
        clock.until("three capture frames", lambda: len(frames(peer, at)) >= 4)
        got = [editor.parse_nam_capture(f) for f in frames(peer, at)[1:]]
        assert frames(peer, at)[0] == DONE and got == [("progress", 1, 300), ("step", 1, 42), ("result", 1, 0)], got
        r1, at = len(peer.received), tell(peer, editor.nam_capture(7))  # upload
        clock.until("upload op", lambda: capture_ops(peer, r1) == [4])
        peer.notify(268, operation=5, word1=2, value=60)
        settle(env, work, clock)
        if out_dir:
            os.makedirs(out_dir, exist_ok=True)
            panelctl(src, env, "png", "1", os.path.join(out_dir, "capture_run_r.png"))
        peer.notify(268, operation=6, word1=2, value=0)
        clock.until("upload frames", lambda: len(frames(peer, at)) >= 3)
        got = [editor.parse_nam_capture(f) for f in frames(peer, at)[1:]]
        assert got == [("step", 2, 60), ("result", 2, 0)], got
        r1, at = len(peer.received), tell(peer, editor.nam_capture(1))  # exit
        clock.until("exit op", lambda: capture_ops(peer, r1) == [9])
        clock.until("exit answer", lambda: frames(peer, at) == [DONE])
        assert fw.poll() is None, "panelfw ended"
    except BaseException:
        print_tails(log, chars=3000)
        raise
    finally:
        end_virtual(fw, peer, 5)
print("ok")
