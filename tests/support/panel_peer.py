#!/usr/bin/python3
"""The panel's side of the link for tests, in place of panel_stub.

Five raw pseudo-terminals whose slave ends the board names dev/ttyRPMSG0..4,
the link's framing (a 16-byte little-endian header cmd, kind, status, length,
then 0 to 480 payload bytes), panel_stub's start-up duties (the first requests
after the greeting, FinishedOpening after StartupDone, the power request and
the shutdown notification, remoteproc "stop" -> "offline") and a seeded
bad-input mode.

    peer = PanelPeer(board_root)          # links the ttys; start fxcore after
    peer.wait_for(lambda m: m.cmd == 61)  # pumps the link and the duties
    peer.request(4)                       # REQ 4 on channel 2 -> its RES
    peer.power_off()                      # REQ 1, then NTF 1
    peer.close()

Run as a program it is the bad-input test of a running fxcore:
    panel_peer.py --fxcore PATH --source DIR [--seed N] [--rounds N]
"""

import argparse
import os
import random
import select
import struct
import subprocess
import sys
import tempfile
import time
import tty

CH_CONSOLE, CH_EVENT, CH_UI, CH_FILE, CH_MIDI = range(5)
CHANNELS = 5
REQ, RES, NTF = 0, 1, 2
HEADER = 16
MAX_PAYLOAD = 480

CMD_HANDSHAKE = 0
CMD_POWER = 1
CMD_SYSTEM_VERSION = 4
CMD_FINISHED_OPENING = 49
CMD_STARTUP_DONE = 61
CMD_NAM_CAPTURE = 268
CMD_COUNT = 279       # channel 2's ids: 0 .. CMD_COUNT - 1
MIDI_CMD_COUNT = 8    # channel 4's
# The panel's first requests after the greeting: versions, board id and revision.
FIRST_REQUESTS = (4, 5, 6, 7, 8, 9)
# Ids the bad-input mode leaves alone because they end the run by design.
ENDS_THE_RUN = {CMD_POWER}


class Msg:
    __slots__ = ("ch", "cmd", "kind", "status", "payload")

    def __init__(self, ch, cmd, kind, status, payload):
        self.ch, self.cmd, self.kind, self.status, self.payload = ch, cmd, kind, status, payload

    def u32(self, i):
        return struct.unpack_from("<I", self.payload, 4 * i)[0]

    def text(self):
        return self.payload.split(b"\0", 1)[0].decode("utf-8", "replace")

    def __repr__(self):
        return "Msg(ch=%d cmd=%d kind=%d status=%d len=%d)" % (
            self.ch, self.cmd, self.kind, self.status, len(self.payload))


class LinkBroken(Exception):
    """A channel's stream ended or carried a header over 480 bytes."""


def pack(cmd, kind, status=0, payload=b""):
    return struct.pack("<IIII", cmd, kind, status, len(payload)) + payload


class PanelPeer:
    def __init__(self, board_root, log=None, finish=True, offline=True):
        self.root = board_root
        self.log = log              # file for one line per message, or None
        self.finish = finish        # FinishedOpening after StartupDone
        self.offline = offline      # remoteproc "stop" -> "offline"
        self.received = []          # every message, in order
        self.opened = False         # StartupDone seen
        self._shutdown_ntf_at = None
        self._buf = [b""] * CHANNELS
        self.master, self.slave = [], []
        for ch in range(CHANNELS):
            m, s = os.openpty()
            tty.setraw(s)
            os.set_blocking(m, False)
            self.master.append(m)
            self.slave.append(s)  # kept open: the master never sees a hang-up
            link = os.path.join(board_root, "dev", "ttyRPMSG%d" % ch)
            tmp = link + ".tmp"
            if os.path.lexists(tmp):
                os.unlink(tmp)
            os.symlink(os.ttyname(s), tmp)
            os.rename(tmp, link)

    def close(self):
        for fd in self.master + self.slave:
            try:
                os.close(fd)
            except OSError:
                pass
        self.master, self.slave = [], []

    def _note(self, text):
        if self.log:
            self.log.write(text + "\n")
            self.log.flush()

    # --- bytes ---------------------------------------------------------------------

    def send_raw(self, ch, data):
        """Writes bytes as they are, reading the link meanwhile so neither side stalls."""
        view = memoryview(data)
        while view:
            r, w, _ = select.select(self.master, [self.master[ch]], [], 1.0)
            for c, fd in enumerate(self.master):
                if fd in r:
                    self._fill(c)
            if w:
                try:
                    view = view[os.write(self.master[ch], view):]
                except BlockingIOError:
                    pass

    def send(self, ch, cmd, kind, status=0, payload=b""):
        self._note("tx ch=%d cmd=%d kind=%d len=%d" % (ch, cmd, kind, len(payload)))
        self.send_raw(ch, pack(cmd, kind, status, payload))

    def _fill(self, ch):
        try:
            data = os.read(self.master[ch], 4096)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            raise LinkBroken("channel %d ended" % ch)
        self._buf[ch] += data

    def _extract(self, ch):
        b = self._buf[ch]
        if len(b) < HEADER:
            return None
        cmd, kind, status, length = struct.unpack_from("<IIII", b)
        if length > MAX_PAYLOAD:
            self._buf[ch] = b""
            raise LinkBroken("channel %d: header of %d bytes" % (ch, length))
        if len(b) < HEADER + length:
            return None
        self._buf[ch] = b[HEADER + length:]
        return Msg(ch, cmd, kind, status, b[HEADER:HEADER + length])

    # --- messages and duties -------------------------------------------------------------

    def _serve(self, m):
        """panel_stub's answers to what fxcore sends at start."""
        if m.ch != CH_UI or m.kind != NTF:
            return
        if m.cmd == CMD_HANDSHAKE:
            for cmd in FIRST_REQUESTS:
                self.send(CH_UI, cmd, REQ)
            self.send(CH_CONSOLE, 0, NTF, payload=b"[Panel] opening screens\n")
        elif m.cmd == CMD_STARTUP_DONE:
            self.opened = True
            if self.finish:
                self.send(CH_UI, CMD_FINISHED_OPENING, REQ)

    def _serve_remoteproc(self):
        state = os.path.join(self.root, "sys/class/remoteproc/remoteproc0/state")
        try:
            with open(state) as f:
                text = f.read()
        except OSError:
            return
        if text.strip() == "stop":
            with open(state, "w") as f:
                f.write("offline\n")
            self._note("remoteproc stop -> offline")

    def poll(self, timeout):
        """The next message within timeout seconds (None on time-out); serves the duties."""
        deadline = time.monotonic() + timeout
        while True:
            for ch in range(CHANNELS):
                m = self._extract(ch)
                if m:
                    self.received.append(m)
                    self._note("rx ch=%d cmd=%d kind=%d status=%d len=%d" % (
                        ch, m.cmd, m.kind, m.status, len(m.payload)))
                    self._serve(m)
                    return m
            if self._shutdown_ntf_at is not None and time.monotonic() >= self._shutdown_ntf_at:
                self._shutdown_ntf_at = None
                self.send(CH_UI, CMD_POWER, NTF)
            if self.offline:
                self._serve_remoteproc()
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select(self.master, [], [], min(left, 0.02))
            for ch, fd in enumerate(self.master):
                if fd in r:
                    self._fill(ch)

    def wait_for(self, match, timeout=10.0):
        """The first message for which match(m) holds, or None after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            m = self.poll(left)
            if m and match(m):
                return m

    def pump(self, seconds):
        """Serves the link for a while, whatever arrives."""
        self.wait_for(lambda m: False, seconds)

    def request(self, cmd, payload=b"", timeout=5.0, ch=CH_UI, status=0):
        """Sends REQ cmd and returns its RES (None on time-out)."""
        self.send(ch, cmd, REQ, status, payload)
        return self.wait_for(lambda m: m.ch == ch and m.kind == RES and m.cmd == cmd, timeout)

    def power_off(self):
        """The power switch: REQ 1 now, the panel's shutdown notification 50 ms later."""
        self.send(CH_UI, CMD_POWER, REQ)
        self._shutdown_ntf_at = time.monotonic() + 0.05

    # --- bad input -----------------------------------------------------------------------

    def resync(self, ch):
        """Brings fxcore's framing of ch back to a message boundary.

        Whatever partial message it holds is completed by the 0xFF bytes; the
        next header read from them claims more than 480 bytes, which drops all
        held. The pause lets that read end before the next message starts one.
        """
        self.send_raw(ch, b"\xff" * (HEADER + MAX_PAYLOAD + HEADER))
        self.pump(0.05)

    def bad_round(self, rng, ids):
        """One round of bad input on every channel for the command ids given."""
        for cmd in ids:
            ch = rng.choice((CH_UI, CH_UI, CH_UI, CH_MIDI, CH_EVENT, CH_CONSOLE, CH_FILE))
            if ch == CH_MIDI:
                cmd %= MIDI_CMD_COUNT
            kind = rng.choice((REQ, REQ, RES, NTF, 3, rng.getrandbits(32)))
            status = rng.choice((0, 0, 1, rng.getrandbits(32)))
            length = rng.choice((0, rng.randrange(0, 17), rng.randrange(0, MAX_PAYLOAD + 1), MAX_PAYLOAD))
            payload = rng.randbytes(length)
            form = rng.random()
            # The link has no search for a header: after a malformed stretch the
            # framing is brought back, or a misread header might act as any request.
            if form < 0.08:
                # A header that claims more than the link allows.
                bad = rng.choice((MAX_PAYLOAD + 1, MAX_PAYLOAD + 16, 0xFFFF, 0xFFFFFFFF))
                self.send_raw(ch, struct.pack("<IIII", cmd, kind, status, bad) + payload[:rng.randrange(0, 64)])
                self.resync(ch)
            elif form < 0.16:
                # Raw garbage between messages.
                self.send_raw(ch, rng.randbytes(rng.randrange(1, 200)))
                self.resync(ch)
            elif form < 0.22:
                # A message cut short.
                self.send_raw(ch, pack(cmd, kind, status, payload)[:HEADER + length // 2])
                self.resync(ch)
            else:
                self.send_raw(ch, pack(cmd, kind, status, payload))
            if rng.random() < 0.2:
                self.pump(0)
        for ch in range(CHANNELS):
            self.resync(ch)

    def version(self, tries=3):
        """The system version fxcore answers, or None."""
        for _ in range(tries):
            m = self.request(CMD_SYSTEM_VERSION, timeout=3.0)
            if m:
                return m.text()
            self.resync(CH_UI)
        return None


# --- the bad-input test of a running fxcore ----------------------------------------------


def run_bad_input(args):
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="panel_peer.", dir=os.environ.get("TMPDIR"))
    board = os.path.join(work, "board")
    env = dict(os.environ)
    env["BOARD_ROOT"] = board
    env["BOARD_TOOLS"] = os.path.join(args.source, "platform/board/tools")
    subprocess.run([os.path.join(args.source, "platform/board/make_board"), board, "--system", "3.2.1"],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    log_path = os.path.join(work, "fxcore.log")
    peer_log = open(os.path.join(work, "peer.log"), "w")
    peer = PanelPeer(board, log=peer_log)
    fx = subprocess.Popen([args.fxcore], stdout=open(log_path, "w"), stderr=subprocess.STDOUT, env=env)

    def fail(why):
        peer.close()
        if fx.poll() is None:
            fx.kill()
            fx.wait()
        with open(log_path, errors="replace") as f:
            tail = f.read()[-8000:]
        print("FAIL (seed %d): %s\n--- fxcore output (end):\n%s" % (args.seed, why, tail))
        print("kept in %s" % work)
        return 1

    started = time.monotonic()
    try:
        if not peer.wait_for(lambda m: m.ch == CH_UI and m.kind == NTF and m.cmd == CMD_STARTUP_DONE, 60):
            return fail("no StartupDone")
        peer.pump(0.2)
        want = peer.version()
        if want != "3.2.1":
            return fail("version before the bad input: %r" % want)
        # A capture with a URL over the link: the handler prints it.
        url = b"file:///no/such/signal.wav"
        peer.send(CH_UI, CMD_NAM_CAPTURE, REQ, payload=struct.pack("<III", 8, 0, 0))
        peer.send(CH_UI, CMD_NAM_CAPTURE, REQ, payload=struct.pack("<III", 0, 0, 0) + url.ljust(256, b"\0"))
        if not peer.wait_for(lambda m: m.ch == CH_UI and m.cmd == CMD_NAM_CAPTURE and m.kind == NTF, 10):
            return fail("no answer to NamCapture with a URL")
        if peer.version() != want:
            return fail("no version after NamCapture with a URL")
        peer.send(CH_UI, CMD_NAM_CAPTURE, REQ, payload=struct.pack("<III", 9, 0, 0))

        ids = [i for i in range(CMD_COUNT + 8) if i not in ENDS_THE_RUN]
        for r in range(args.rounds):
            if time.monotonic() - started > args.seconds:
                break
            rng.shuffle(ids)
            peer.bad_round(rng, ids)
            if fx.poll() is not None:
                return fail("fxcore ended in round %d with status %d" % (r, fx.returncode))
            got = peer.version()
            if got != want:
                return fail("round %d: version answer %r" % (r, got))
        peer.power_off()
        deadline = time.monotonic() + 30
        while fx.poll() is None and time.monotonic() < deadline:
            peer.pump(0.05)
        if fx.poll() is None:
            return fail("still running 30 s after the power request")
        if fx.returncode != 0:
            return fail("exit status %d after the power-off road" % fx.returncode)
        with open(os.path.join(board, "var/log/poweroff"), errors="replace") as f:
            if "poweroff" not in f.read():
                return fail("the power-off road did not reach poweroff")
    except (LinkBroken, OSError) as e:
        return fail(str(e))
    peer.close()
    print("bad input (seed %d): %d rounds in %.1f s, fxcore answered and powered off"
          % (args.seed, r + 1, time.monotonic() - started))
    if args.keep:
        print("kept in %s" % work)
    else:
        subprocess.run(["rm", "-rf", work])
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--fxcore", required=True)
    p.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
    p.add_argument("--seed", type=int, default=int(os.environ.get("FX_PEER_SEED", "1")))
    p.add_argument("--rounds", type=int, default=8)
    p.add_argument("--seconds", type=float, default=30.0, help="stop starting rounds after this")
    p.add_argument("--keep", action="store_true", help="keep the board and the logs")
    return run_bad_input(p.parse_args())


if __name__ == "__main__":
    sys.exit(main())
