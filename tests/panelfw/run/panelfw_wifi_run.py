#!/usr/bin/python3
"""build/bin/panelfw's Wi-Fi status poll against link_peer as fxcore: while
the status says connected the panel asks again at once and then every 10 s;
once it says disconnected the asking stops.
    panelfw_wifi_run.py SOURCE_DIR PANELFW"""
import os
import sys
import tempfile
import time

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, start_panelfw  # noqa: E402

STATUS = 55


def main():
    with tempfile.TemporaryDirectory() as work:
        board, env, log, fw = start_panelfw(src, panelfw, work)
        try:
            peer = LinkPeer(board)
            asked = []
            network = {"name": "Home"}

            def status(m):
                asked.append(time.monotonic())
                peer.answer(m, on=1, name=network["name"], signal=-55)

            peer.on(STATUS, status)
            peer.greet()
            end = time.monotonic() + 30
            while time.monotonic() < end and len(asked) < 3:
                peer.poll(0.1)
            assert len(asked) >= 3, asked
            # the start-up's question, the poll's first one at once, then the period
            assert asked[1] - asked[0] < 3.0, asked
            assert 8.5 < asked[2] - asked[1] < 12.5, asked
            network["name"] = ""
            end = time.monotonic() + 12
            while time.monotonic() < end and len(asked) < 4:
                peer.poll(0.1)
            assert len(asked) == 4, asked  # the next poll learns of the disconnection
            peer.poll(12)
            assert len(asked) == 4, asked  # and no poll after it
            log.seek(0)
            out = log.read()
            assert "unknown cmd" not in out, out
            peer.close()
        finally:
            if fw.poll() is None:
                fw.terminate()
            fw.wait(5)
    print("ok")


if __name__ == "__main__":
    main()
