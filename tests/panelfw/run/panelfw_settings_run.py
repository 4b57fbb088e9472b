#!/usr/bin/python3
"""build/bin/panelfw's start-up against link_peer.SettingsStore as fxcore:
every setting the panel asks for at start-up is answered by its Changed
notification with the kept value, and the version texts are answered.
    panelfw_settings_run.py SOURCE_DIR PANELFW"""
import os
import sys
import tempfile
import time

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, SettingsStore, start_panelfw, REQ  # noqa: E402
from run_helpers import HANG  # noqa: E402

# The start-up's setting requests (Get) and the Changed notifications answering them.
ASKED = {115: 116, 118: 119, 121: 122, 248: 249, 245: 246, 76: 77, 112: 113, 148: 149}


def main():
    with tempfile.TemporaryDirectory() as work:
        board, env, log, fw = start_panelfw(src, panelfw, work)
        try:
            peer = LinkPeer(board)
            store = SettingsStore(values={122: 1, 249: 2, 77: 0})
            store.serve(peer)
            peer.greet()
            end = time.monotonic() + HANG
            while time.monotonic() < end:
                peer.poll(0.1)
                asked = {m.cmd for m in peer.received if m.ch == 2 and m.kind == REQ}
                if set(ASKED) <= asked and 4 in asked:
                    break
            asked = {m.cmd for m in peer.received if m.ch == 2 and m.kind == REQ}
            assert set(ASKED) <= asked, sorted(set(ASKED) - asked)
            peer.poll(0.3)
            answered = dict(store.sent)
            for get, changed in ASKED.items():
                assert changed in answered, (get, changed, store.sent)
            assert answered[122] == 1 and answered[249] == 2, store.sent
            log.seek(0)
            out = log.read()
            assert "unknown cmd" not in out, out
            peer.close()
        finally:
            if fw.poll() is None:
                fw.terminate()
            fw.wait(5)
    print("ok")


main()
