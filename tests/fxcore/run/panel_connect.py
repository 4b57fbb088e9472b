#!/usr/bin/python3
"""Bluetooth and the factory reset end to end: the Python test panel switches
Bluetooth on with the simulated chip on the board's serial line, pairs and
renames the instrument, then asks for the factory reset: the local name is
the default again, the saved networks and credential are reported gone, every
patch file equals its preset, and FactoryResetDone comes last.

    panel_connect.py FXCORE SOURCE_DIR
"""
import filecmp
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests/support/peers"))
import panel_peer as pp  # noqa: E402
from run_helpers import HANG  # noqa: E402

check = pp.check
USER = "usr/local/R382/UserData"
PRESETS = "usr/share/R382/preset_data/patch"


def ntf(peer, cmd, timeout=HANG):
    m = peer.wait_for(lambda m: m.kind == pp.NTF and m.cmd == cmd, max(timeout, HANG))
    check(m is not None, "no NTF %d" % cmd)
    return m


def main():
    with pp.Instrument(sys.argv[1], sys.argv[2]) as ins:
        peer = ins.peer
        chip = subprocess.Popen(["/usr/bin/python3", os.path.join(sys.argv[2], "platform/sim/bt_chip/bt_chip_sim.py"),
                                 "--board", ins.board, "--log", os.path.join(ins.work, "bt_chip.jsonl"),
                                 "--lifetime", "120"], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + HANG
            while not os.path.exists(os.path.join(ins.board, "dev/ttySTM2")) and time.monotonic() < deadline:
                time.sleep(0.05)
            ins.opened()
            # On: NTF 77 with the value, then the host's start result.
            peer.send(pp.CH_UI, 75, pp.REQ, payload=pp.words(1))
            check(ntf(peer, 77).payload == pp.words(1), "NTF 77")
            check(ntf(peer, 221, 30).payload == pp.words(1), "the Bluetooth host did not start")
            # Without a bond the host starts pairing by itself; off and on again.
            check([m.payload for m in peer.seen(224)] == [pp.words(1)], "NTF 224 at the start")
            peer.send(pp.CH_UI, 227, pp.REQ)
            check(ntf(peer, 224).payload == pp.words(0), "NTF 224 after 227")
            peer.send(pp.CH_UI, 226, pp.REQ)
            check(ntf(peer, 224).payload == pp.words(1), "NTF 224 after 226")
            peer.send(pp.CH_UI, 225, pp.REQ)
            check(ntf(peer, 224).payload == pp.words(1), "NTF 224 after 225")
            # A new name, in force and stored.
            peer.send(pp.CH_UI, 231, pp.REQ, payload=pp.text("Stage Rig", 32))
            check(ntf(peer, 233).payload == pp.text("Stage Rig", 32), "NTF 233 after 231")
            with open(os.path.join(ins.board, USER, "Ble/local_name.txt")) as f:
                check(f.read().strip() == "Stage Rig", "local_name.txt")

            # The factory reset: the default name, Wi-Fi off, no credential, patch 0; 189 last.
            peer.received.clear()
            peer.send(pp.CH_UI, 58, pp.REQ)
            done = peer.wait_for(lambda m: m.kind == pp.NTF and m.cmd == 189, 60)
            check(done is not None, "no FactoryResetDone")
            order = [(m.cmd, m.kind) for m in peer.received if m.ch == pp.CH_UI and m.cmd in (233, 50, 260, 26, 189)]
            check(order == [(233, pp.NTF), (50, pp.RES), (260, pp.NTF), (26, pp.RES), (189, pp.NTF)],
                  "reset reports %r" % order)
            name = [m for m in peer.received if m.cmd == 233][0]
            check(name.payload == pp.text("MARVIT", 32), "NTF 233 after the reset %r" % name.payload)
            check(not os.path.exists(os.path.join(ins.board, USER, "Ble/local_name.txt")), "local_name.txt stays")
            for n in range(200):
                f = "PATCH%03d.kptc" % n
                check(filecmp.cmp(os.path.join(ins.board, USER, "Patch", f), os.path.join(ins.board, PRESETS, f),
                                  shallow=False), "%s differs from its preset" % f)
            check(peer.ask(31, 0, length=8).payload == pp.words(0, 0), "patch 0 is current")
            rc = ins.power_off()
            check(rc == 0, "exit status %r" % rc)
        finally:
            chip.terminate()
            chip.wait()
    print("ok")
    return 0


if __name__ == "__main__":
    pp.run_test(main)
