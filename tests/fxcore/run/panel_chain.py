#!/usr/bin/python3
"""The chain commands end to end: the Python test panel installs the demo boost
in unit 0 of an empty patch, switches it on, steps its level to the maximum,
and the recording of output 1 is louder than in a run without it. Also the
replies of the reads on the installed unit and on a unit above 13.

    panel_chain.py FXCORE SOURCE_DIR CODEC_PLUGIN EFX_DATA
Runs in which the simulated codec missed periods are made again; after three
the test is skipped (exit 77).
"""
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tests/support/peers"))
import panel_peer as pp  # noqa: E402

BOOST = 0x01000010  # the demo boost ("Simple Boost", "Boost"), level 0..100 = 0..+12 dB


check = pp.check


def run(boost, work):
    out = tempfile.mkdtemp(dir=work)
    env = {"FX_SIM_INPUT": os.path.join(work, "in.wav"), "FX_SIM_OUTPUT": out}
    args = ["--last-patch", "4", "--codec-plugin", sys.argv[3], "--efx-data", sys.argv[4]]
    with pp.Instrument(sys.argv[1], sys.argv[2], args, env=env) as ins:
        peer = ins.peer
        ins.opened()
        if boost:
            r = peer.ask(15, 0, BOOST, status=0, length=16)
            check(r.u32(0) == 0 and r.u32(1) == 1, "RES 15 %r" % r.payload)
            # On (235 is answered as RES 22).
            peer.send(pp.CH_UI, 235, pp.REQ, payload=pp.words(0, 1))
            on = peer.expect(22, length=8)
            check(on.payload == pp.words(0, 1), "RES 22 %r" % on.payload)
            v = peer.ask(19, 0, 0, 1000, length=28)
            check(v.u32(2) == 100 and v.payload[12:28] == pp.text("+12.0 dB", 16), "RES 19 %r" % v.payload)
            # The reads of the installed unit, then of a unit above 13.
            table = [
                (17, (0,), pp.words(0, 1)),
                (59, (0,), pp.words(0, BOOST)),
                (25, (0,), pp.words(0) + pp.text("Simple Boost", 33) + pp.text("Boost", 33)),
                (60, (0, 0), pp.words(0, 0, 100) + pp.text("+12.0 dB", 16)),
                (17, (14,), pp.words(14, 0)),
                (59, (14,), pp.words(14, 0)),
                (25, (14,), pp.words(14) + pp.text("Blank", 33) + pp.text("Blank", 33)),
                (60, (14, 0), pp.words(14, 0, 0) + bytes(16)),
            ]
            for cmd, req, want in table:
                got = peer.ask(cmd, *req)
                check(got.payload == want, "RES %d to %r: %r" % (cmd, req, got.payload))
            info = peer.ask(16, 0, 0, status=0, length=100)
            check(info.payload[0] == 0 and info.payload[1:6] == b"Level", "RES 16 %r" % info.payload[:40])
            check(info.payload[49:65] == pp.text("+12.0 dB", 16) and info.payload[65] == 0, "RES 16 texts")
            peer.ask(16, 0, 5, status=2, length=0)
            moved = peer.ask(21, 0, 14, status=2, length=12)
            check(moved.payload == pp.words(2, 0, 14), "RES 21 %r" % moved.payload)
            load = peer.ask(257, length=344)
            check(load.payload[1] == 100 and load.payload[2] == 14 and load.payload[5] == 1, "RES 257 %r" % load.payload[:8])
            check(load.payload[6:6 + 22] == pp.text("Simple Boost", 22), "RES 257 name")
            check(peer.seen(15, pp.RES) and peer.seen(19, pp.RES), "RES 15 and RES 19")
            # Leaving unit 0 out of the load; steps past both ends; units above 13.
            load = peer.ask(257, 0, length=344)
            check(load.payload[2] == 0 and load.payload[4:28] == bytes(24), "RES 257 leaving unit 0 out")
            below = peer.ask(19, 0, 0, -1000 & 0xFFFFFFFF, length=28)
            check(below.payload == pp.words(0, 0, 0) + pp.text("+0.0 dB", 16), "RES 19 below 0 %r" % below.payload)
            above = peer.ask(19, 0, 0, 1000, length=28)
            check(above.u32(2) == 100, "RES 19 past the maximum")
            none = peer.ask(19, 14, 0, 1, length=28)
            check(none.payload == pp.words(14, 0, 0) + bytes(16), "RES 19 on unit 14 %r" % none.payload)
            peer.send(pp.CH_UI, 18, pp.REQ, payload=pp.words(14, 0, 5))
            answered = [m for m in peer.until_marker() if m.kind == pp.RES and m.cmd in (18, 19, 22)]
            check(not answered, "ParamValueSet on unit 14 was answered: %r" % answered)
        peer.pump(2.0)
        rc = ins.power_off()
        check(rc == 0, "exit status %r" % rc)
        missed = pp.missed_periods(ins.output())
        return pp.rms_before_end(os.path.join(out, "out1.wav")), missed


def over_budget(work):
    """The boost declared heavier than the whole budget: RES 15 has status 1 (locked)."""
    efx = os.path.join(work, "heavy_efx")
    shutil.copytree(sys.argv[4], efx)
    path = os.path.join(efx, "SimpleBoost.json")
    with open(path) as f:
        desc = json.load(f)
    desc["load"] = 800.0
    with open(path, "w") as f:
        json.dump(desc, f)
    args = ["--last-patch", "4", "--codec-plugin", sys.argv[3], "--efx-data", efx]
    with pp.Instrument(sys.argv[1], sys.argv[2], args) as ins:
        ins.opened()
        r = ins.peer.ask(15, 0, BOOST, status=1, length=16)
        check(r.u32(0) == 0, "RES 15 over the budget %r" % r.payload)
        check(ins.peer.ask(59, 0).payload == pp.words(0, BOOST), "the heavy type is installed")
        rc = ins.power_off()
        check(rc == 0, "exit status %r" % rc)


def main():
    work = tempfile.mkdtemp(prefix="panel_chain.", dir=os.environ.get("TMPDIR"))
    pp.write_sine(os.path.join(work, "in.wav"))
    over_budget(work)
    levels = {}
    for boost in (False, True):
        level = pp.kept_time(lambda: run(boost, work))
        if level is None:
            return 77
        levels[boost] = level
    os.system("rm -rf '%s'" % work)
    check(levels[False] > 1e-3, "no signal on output 1: %r" % levels)
    check(levels[True] > 2.5 * levels[False], "output 1: dry %.5f, boosted %.5f" % (levels[False], levels[True]))
    print("ok (dry %.5f, boosted %.5f)" % (levels[False], levels[True]))
    return 0


if __name__ == "__main__":
    pp.run_test(main)
