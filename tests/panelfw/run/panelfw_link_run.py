#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer as fxcore: the greeting on
all five channels is the handshake once; the first request after it is
MasterLvlSet with the knob's level; the ping is answered; the panel stays
running.
    panelfw_link_run.py SOURCE_DIR PANELFW"""
import os
import sys
import tempfile
import time

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, REQ, RES, start_panelfw  # noqa: E402

with tempfile.TemporaryDirectory() as work:
    board, env, log, fw = start_panelfw(src, panelfw, work)
    try:
        peer = LinkPeer(board)
        peer.greet()
        sent = peer.poll(1.0)
        assert sent and (sent[0].ch, sent[0].cmd, sent[0].kind, len(sent[0].payload)) == (2, 3, REQ, 4), sent
        assert all(m.kind == REQ for m in sent), sent
        log.seek(0)
        out = log.read()
        assert out.count("[Main] handshake") == 1, out
        assert "unknown" not in out, out
        peer.send(1, 1, REQ)
        pong = peer.expect(1, kind=RES, ch=1)
        assert pong.payload == b"" and pong.status == 0, pong
        assert fw.poll() is None, "panelfw ended"
        peer.close()
    finally:
        fw.terminate()
        fw.wait(5)
print("ok")
