#!/usr/bin/python3
"""fxcore's side of the link for panel firmware tests: opens the board's
dev/ttyRPMSG0..4 (the panel firmware's endpoints), answers requests as a test
scripts it and records what the panel sends. Framing and layouts come from
tests/support/panel_peer.py.

    peer = LinkPeer(board_root)
    peer.greet()                               # cmd 0 NTF on channels 2, 0, 1, 3, 4
    peer.on(4, lambda m: peer.reply(m, b"1.0.0\\0"))
    m = peer.expect(49)                        # the panel's FinishedOpening
    peer.close()
"""

import os
import select
import struct
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import panel_peer  # noqa: E402
from panel_peer import CHANNELS, HEADER, MAX_PAYLOAD, Msg, pack  # noqa: E402

REQ, RES, NTF = 0, 1, 2
GREETING_ORDER = (2, 0, 1, 3, 4)  # fxcore's greeting, channel 2 first


class LinkPeer:
    def __init__(self, board_root, timeout=10.0):
        self.fd = []
        self.received = []   # every message from the panel, in order
        self.handlers = {}   # (ch, cmd) -> function(msg)
        self._buf = [b""] * CHANNELS
        deadline = time.monotonic() + timeout
        for ch in range(CHANNELS):
            path = os.path.join(board_root, "dev", "ttyRPMSG%d" % ch)
            while True:
                try:
                    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.02)
            tty.setraw(fd)
            os.set_blocking(fd, False)
            self.fd.append(fd)

    def close(self):
        for fd in self.fd:
            os.close(fd)
        self.fd = []

    def send(self, ch, cmd, kind, status=0, payload=b""):
        os.write(self.fd[ch], pack(cmd, kind, status, payload))

    def greet(self):
        for ch in GREETING_ORDER:
            self.send(ch, panel_peer.CMD_HANDSHAKE, NTF)

    def reply(self, m, payload=b"", status=0):
        self.send(m.ch, m.cmd, RES, status, payload)

    def on(self, cmd, fn, ch=2):
        self.handlers[(ch, cmd)] = fn

    def poll(self, timeout):
        """Reads for up to timeout seconds; the messages that came."""
        got = []
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return got
            r, _, _ = select.select(self.fd, [], [], left)
            for ch, fd in enumerate(self.fd):
                if fd not in r:
                    continue
                try:
                    self._buf[ch] += os.read(fd, 4096)
                except BlockingIOError:
                    continue
                while len(self._buf[ch]) >= HEADER:
                    cmd, kind, status, length = struct.unpack_from("<IIII", self._buf[ch])
                    if length > MAX_PAYLOAD or len(self._buf[ch]) < HEADER + length:
                        break
                    b = self._buf[ch]
                    m = Msg(ch, cmd, kind, status, b[HEADER:HEADER + length])
                    self._buf[ch] = b[HEADER + length:]
                    self.received.append(m)
                    got.append(m)
                    fn = self.handlers.get((ch, cmd))
                    if fn and kind == REQ:
                        fn(m)

    def expect(self, cmd, kind=REQ, ch=2, timeout=5.0):
        end = time.monotonic() + timeout
        for m in self.received:
            if (m.ch, m.cmd, m.kind) == (ch, cmd, kind):
                return m
        while time.monotonic() < end:
            for m in self.poll(min(0.1, end - time.monotonic())):
                if (m.ch, m.cmd, m.kind) == (ch, cmd, kind):
                    return m
        raise AssertionError("no ch=%d cmd=%d kind=%d from the panel; got %r" % (ch, cmd, kind, self.received))
