#!/usr/bin/python3
"""Patches and settings end to end: the Python test panel names the edited
patch, stores it under another number and selects that one, and sets a few
settings; after the power-off road the board's patch file and global_pram.json
show them. Then the expression-pedal position in pedal assign mode 3: output 1
is near silent at position 0 and plays at 127.

    panel_patch.py FXCORE SOURCE_DIR CODEC_PLUGIN EFX_DATA
Runs in which the simulated codec missed periods are made again; after three
the test is skipped (exit 77).
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tests/support/peers"))
import panel_peer as pp  # noqa: E402
from run_helpers import HANG  # noqa: E402

check = pp.check
PATCH_DIR = "usr/local/R382/UserData/Patch"
GLOBAL = "usr/local/R382/UserData/Global/global_pram.json"


def store_name_select(work):
    with pp.Instrument(sys.argv[1], sys.argv[2], ["--last-patch", "4"]) as ins:
        peer = ins.peer
        ins.opened()
        cur = peer.ask(31, 0, length=8)
        check(cur.payload == pp.words(4, 0), "RES 31 %r" % cur.payload)
        peer.send(pp.CH_UI, 68, pp.REQ, payload=pp.text("Stage Lead", 33))
        named = peer.expect(68)
        check(named.payload[:8] == pp.words(1, 4) and named.payload[8:18] == b"Stage Lead", "RES 68 %r" % named.payload)
        stored = peer.ask(66, 4, 12, status=0, length=12)
        check(stored.payload == pp.words(1, 4, 12), "RES 66 %r" % stored.payload)
        peer.send(pp.CH_UI, 26, pp.REQ, payload=pp.words(12))
        sel = peer.expect(26, length=4)
        check(sel.payload == pp.words(12), "RES 26 %r" % sel.payload)
        check(peer.ask(31, 0, length=8).payload == pp.words(12, 0), "patch 12 is current")
        name = peer.ask(30, 12)
        check(name.payload[4:14] == b"Stage Lead", "RES 30 %r" % name.payload[:40])
        # Settings: the Changed notification carries the value kept.
        for cmd, value in ((114, 0), (165, 3), (147, 1)):
            peer.send(pp.CH_UI, cmd, pp.REQ, payload=pp.words(value))
            got = peer.wait_for(lambda m: m.kind == pp.NTF and m.cmd == cmd + 2, HANG)
            check(got is not None and got.payload == pp.words(value), "NTF %d %r" % (cmd + 2, got))
        rc = ins.power_off()
        check(rc == 0, "exit status %r" % rc)
        with open(os.path.join(ins.board, PATCH_DIR, "PATCH012.kptc"), "rb") as f:
            hdr = f.read(64)
        check(hdr[:4] == b"PTCF" and hdr[32:42] == b"Stage Lead", "PATCH012.kptc %r" % hdr)
        with open(os.path.join(ins.board, GLOBAL)) as f:
            glob = json.load(f)
        for key in ("LastPatch", "displayBrightness", "midiBaseCh", "usbMode"):
            check(key in glob, "global_pram.json has no %s: %r" % (key, glob))
        check(glob["LastPatch"] == "12", "LastPatch %r" % glob["LastPatch"])
        check(glob["displayBrightness"] == "Dark", "displayBrightness %r" % glob["displayBrightness"])
        check(glob["midiBaseCh"] == "3" and glob["usbMode"] == "1", "midiBaseCh, usbMode %r" % glob)


def pedal_run(value, work):
    out = tempfile.mkdtemp(dir=work)
    env = {"FX_SIM_INPUT": os.path.join(work, "in.wav"), "FX_SIM_OUTPUT": out}
    args = ["--last-patch", "4", "--codec-plugin", sys.argv[3], "--efx-data", sys.argv[4]]
    with pp.Instrument(sys.argv[1], sys.argv[2], args, env=env) as ins:
        peer = ins.peer
        ins.opened()
        check(peer.ask(195, 3).payload == pp.words(3), "pedal assign mode 3")
        check(peer.ask(197, 1, 0, 100).payload == pp.words(1, 0, 100), "heel 0, toe 100")
        peer.send(pp.CH_UI, 194, pp.REQ, payload=pp.words(0, value))
        peer.pump(3.0)
        rc = ins.power_off()
        check(rc == 0, "exit status %r" % rc)
        return pp.rms_before_end(os.path.join(out, "out1.wav")), pp.missed_periods(ins.output())


def main():
    work = tempfile.mkdtemp(prefix="panel_patch.", dir=os.environ.get("TMPDIR"))
    store_name_select(work)
    pp.write_sine(os.path.join(work, "in.wav"), seconds=20)
    levels = {}
    for value in (0, 300):  # 300 passes 127
        level = pp.kept_time(lambda: pedal_run(value, work))
        if level is None:
            return 77
        levels[value] = level
    os.system("rm -rf '%s'" % work)
    check(levels[300] > 1e-3, "no signal on output 1 at the toe: %r" % levels)
    check(levels[0] < levels[300] / 10, "output 1: heel %.5f, toe %.5f" % (levels[0], levels[300]))
    print("ok (heel %.6f, toe %.5f)" % (levels[0], levels[300]))
    return 0


if __name__ == "__main__":
    pp.run_test(main)
