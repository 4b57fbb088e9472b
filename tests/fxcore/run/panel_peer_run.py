#!/usr/bin/python3
"""fxcore with the Python test panel: the start-up road the panel sees (greeting,
versions, StartupDone, FinishedOpening), the edited-state poller's one report
after the opening, a shared-memory window of the board, and the power-off road.

    panel_peer_run.py FXCORE SOURCE_DIR
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests/support/peers"))
import panel_peer as pp  # noqa: E402


check = pp.check


def main():
    with pp.Instrument(sys.argv[1], sys.argv[2], ["--system", "4.5.6"]) as ins:
        peer = ins.peer
        ins.opened()
        check(peer.version() == "4.5.6", "SystemVersionGet")
        # The poller starts once the opening has finished: one report (nothing
        # edited yet), then none while nothing changes.
        first = peer.expect(204, pp.NTF, timeout=5)
        check(first.payload == pp.words(0), "NTF 204 carried %r" % first.payload)
        peer.pump(1.0)
        check(len(peer.seen(204)) == 1, "%d NTF 204 while nothing changed" % len(peer.seen(204)))
        # A window by its physical address: the USB audio window at the start of the board's dev/mem.
        w = peer.window(0x81020000, 64)
        w.set_u32(60, 0x12345678)
        again = peer.window(0x81020000 + 60, 4)
        check(again.u32(0) == 0x12345678, "the window did not map the board's memory")
        again.set_u32(0, 0)
        w.close()
        again.close()
        rc = ins.power_off()
        check(rc == 0, "exit status %r after the power-off road" % rc)
    print("ok")
    return 0


if __name__ == "__main__":
    pp.run_test(main)
