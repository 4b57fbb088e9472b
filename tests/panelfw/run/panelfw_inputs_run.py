#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer as fxcore: a footswitch
pressed through scripts/panelctl reaches the Main task's event loop as
{0, 0, 2} and its release as {0, 1, 2}; the rows read inactive at start
report OFF once.
    panelfw_inputs_run.py SOURCE_DIR PANELFW"""
import os
import subprocess
import sys
import tempfile
import time

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, start_panelfw  # noqa: E402
from run_helpers import wait_for, panelctl  # noqa: E402


def ctl(env, *args):
    return panelctl(src, env, *args)


with tempfile.TemporaryDirectory() as work:
    board, env, log, fw = start_panelfw(src, panelfw, work)
    try:
        peer = LinkPeer(board)
        peer.greet()
        wait_for(log, "[Main] handshake")
        out = wait_for(log, "[Main] event {0, 1, 15, 0, 0}")
        # Start-up's tidy pass may drop the panel button's idle release.
        for row_id in (14, 6, 15):
            assert out.count("[Main] event {0, 1, %d, 0, 0}" % row_id) == 1, out
        assert out.count("[Main] event {0, 1, 1, 0, 0}") <= 1, out
        ctl(env, "press", "fsw1")
        wait_for(log, "[Main] event {0, 0, 2, 0, 0}")
        ctl(env, "release", "fsw1")
        out = wait_for(log, "[Main] event {0, 1, 2, 0, 0}")
        assert "[Main] event {0, 2, 2" not in out, out
        # No external power on the desk.
        assert ctl(env, "gpio", "PC4") == "ok PC4 1"
        assert fw.poll() is None, "panelfw ended"
        peer.close()
    finally:
        fw.terminate()
        fw.wait(5)
print("ok")
