#!/usr/bin/python3
"""build/bin/panelfw on its virtual time with LinkPeer as fxcore and the
board's stand-in for fxcore's side of the USB audio window (a35audio: 48
frames of ring A taken and 48 of a 1 kHz sine given to ring B every ms of the
board's clock). The simulated computer attaches at high speed and plays a
440 Hz sine: over the judged seconds the panel's bridge reads on time (no
stream restart), ring A is never short, the sine comes out of ring A without
a gap at the level played, the host's volume -20 dB (SET_CUR -5120) reaches
fxcore's link as the bridge's volume message, and the computer records the
1 kHz sine. Nothing depends on this computer's speed: time moves only by
advance. (The volume's effect on fxcore's output is panelfw_usb_audio_run's.)
    panelfw_usb_bridge_run.py SOURCE_DIR PANELFW"""
import os
import struct
import subprocess
import sys
import tempfile

src, panelfw = sys.argv[1:3]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from audio_check import RATE, db, left, level  # noqa: E402
from link_peer import NTF, LinkPeer  # noqa: E402
from run_helpers import advance_until, end_virtual, panelctl, print_tails, text, virtual_board  # noqa: E402

STARTUP_DONE, BRIDGE_VOLUME = 61, 258

with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    usb_src, usb_rec, a35_out = (os.path.join(work, n) for n in ("usb_src.wav", "usb_rec.wav", "ringA.wav"))
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "signed-integer", usb_src,
                    "synth", "10", "sine", "440", "vol", "0.25"], check=True)
    board, env, log, fw = virtual_board(src, panelfw, work)
    peer = None

    def ctl(*args):
        return panelctl(src, env, *args)

    def volume_sent():
        peer.poll(0.01)
        return any(m.ch == 2 and m.cmd == BRIDGE_VOLUME and len(m.payload) >= 4 and
                   struct.unpack_from("<i", m.payload)[0] == -5120 for m in peer.received)
    try:
        peer = LinkPeer(board)
        peer.greet()
        peer.send(2, STARTUP_DONE, NTF)
        advance_until(src, env, "the event loop", lambda: "[Main] event loop" in text(log))
        ctl("a35audio", "start", a35_out)
        ctl("usb", "attach", "hs")
        ctl("usb", "play", usb_src, usb_rec)
        advance_until(src, env, "playing", lambda: "[usb host] player: playing" in text(log), 10)
        ctl("advance", 1000)  # the bridges settle
        mark = len(text(log))
        ctl("advance", 1000)
        ctl("usb", "volume", "-5120")
        advance_until(src, env, "the volume set", lambda: "player: volume -5120: set" in text(log), 10, 1000)
        advance_until(src, env, "the bridge's volume at fxcore", volume_sent, 10, 1000)
        ctl("advance", 1000)
        ctl("usb", "stop")
        ctl("advance", 300)
        taken = ctl("a35audio", "stop").split()
        frames, short = int(taken[2]), int(taken[4])
        advance_until(src, env, "the player's stop", lambda: "player: stopped" in text(log), 10, 2000)
        out = text(log)
        assert "[Halt]" not in out, out
        restarts = [l for l in out[mark:].splitlines() if "streams restarted" in l]
        assert not restarts, "%d stream restarts, the first: %s" % (len(restarts), restarts[0] if restarts else "")

        ring = left(a35_out)
        assert len(ring) == frames, (len(ring), frames)
        # ring A over the last two seconds before the stop (10 ms windows): never
        # short, the sine at the level played (0.25), no window below it
        n = 480
        stop_at = len(ring) - int(0.3 * RATE)
        judged = range(stop_at - 2 * RATE, stop_at - n, n)
        assert all(abs(ring[i]) < 1.0 for i in judged), "ring A out of range"
        levels = [level(ring, i, n, 440) for i in judged]
        mid = sorted(levels)[len(levels) // 2]
        assert abs(db(mid) - db(0.25)) < 1.0, "the sine in ring A at %.1f dB" % db(mid)
        assert db(min(levels)) > db(mid) - 1.5, "a gap: a window at %.1f dB against %.1f dB" % (db(min(levels)),
                                                                                                 db(mid))
        assert short == 0, "ring A short of %d frames" % short

        rec = left(usb_rec)
        assert len(rec) > 2 * RATE, "recorded %d frames" % len(rec)
        r1k = sorted(level(rec, i, 4800, 1000) for i in range(len(rec) // 2, len(rec) - 4800, 4800))
        assert abs(db(r1k[len(r1k) // 2]) - db(0.1)) < 1.0, "the 1 kHz sine recorded at %.1f dB" % db(r1k[len(r1k) // 2])
        print("ring A: sine %.1f dB, lowest window %.1f dB, short %d of %d frames; recorded 1 kHz %.1f dB"
              % (db(mid), db(min(levels)), short, frames, db(r1k[len(r1k) // 2])))
    except AssertionError:
        print_tails(log, chars=4000)
        raise
    finally:
        end_virtual(fw, peer, 10)
print("ok")
