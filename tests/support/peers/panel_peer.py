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
    peer.ask(17, 0, length=8)             # u32 words in, RES 17 of 8 bytes expected
    peer.power_off()                      # REQ 1, then NTF 1
    peer.close()

Run as a program it is the bad-input test of a running fxcore:
    panel_peer.py --fxcore PATH --source DIR [--seed N] [--rounds N]
"""

import argparse
import mmap
import os
import random
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import tty

from run_helpers import HANG

CH_CONSOLE, CH_EVENT, CH_UI, CH_FILE, CH_MIDI = range(5)
CHANNELS = 5
REQ, RES, NTF = 0, 1, 2
HEADER = 16
MAX_PAYLOAD = 480

CMD_HANDSHAKE = 0
CMD_POWER = 1
CMD_SYSTEM_VERSION = 4
CMD_BOARD_ID = 8
CMD_FINISHED_OPENING = 49
CMD_STARTUP_DONE = 61
CMD_NAM_CAPTURE = 268
CMD_COUNT = 279       # channel 2's ids: 0 .. CMD_COUNT - 1
MIDI_CMD_COUNT = 8    # channel 4's
# The panel's first requests after the greeting: versions, board id and revision.
FIRST_REQUESTS = (4, 5, 6, 7, 8, 9)
# Type ids the bad-input mode puts in payload words: the demo effects, the six
# routing types, a model library's, an unknown one.
TYPE_IDS = (0x01000010, 0x05000010, 0x1C000020, 0x1C000023, 0x1C000026, 0x1C000030, 0x1C000035, 0x1C000040,
            0x17000001, 0x0BADBEEF, 0)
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


def words(*values):
    """A payload of u32 words as the panel fills its requests (negative values as i32)."""
    return b"".join(struct.pack("<i" if v < 0 else "<I", v) for v in values)


def text(value, size):
    """A fixed NUL-padded text field of size bytes (cut to size - 1 characters)."""
    raw = value.encode("utf-8") if isinstance(value, str) else bytes(value)
    return raw[:size - 1].ljust(size, b"\0")


def missed_periods(log):
    """Periods the simulated codec reported missing that nobody forced, up to the run's end
    (the rule of tests/support/timed_run.h: "[r382sim] hw:C,D: WHAT at frame N" lines without
    " (forced)"; "K more missed periods" counts K)."""
    n = 0
    for line in log.split("SIGINT")[0].split("Ev_Sys_Power_PwrSwShutDown")[0].splitlines():
        at = line.find("[r382sim] hw:")
        if at < 0 or " at frame " not in line[at:] or "(forced)" in line[at:]:
            continue
        more = line.find(" more missed periods", at)
        n += int(line[:more].split()[-1]) if more >= 0 else 1
    return n


class Expectation(AssertionError):
    """A reply that did not come, or came otherwise than expected."""


def write_sine(path, seconds=30, amplitude=3000, hz=220):
    """A mono 48 kHz 16-bit sine file, the simulated codec's input (FX_SIM_INPUT)."""
    import math
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(amplitude * math.sin(2 * math.pi * hz * i / 48000)))
                               for i in range(int(seconds * 48000))))


def rms_before_end(path, skip_s=0.5, span_s=0.5):
    """RMS of a recorded output's left channel (32-bit) over span_s seconds, skip_s before its end."""
    import math
    import wave
    with wave.open(path, "rb") as w:
        n, ch = w.getnframes(), w.getnchannels()
        w.setpos(max(0, n - int((skip_s + span_s) * 48000)))
        data = w.readframes(int(span_s * 48000))
    s = struct.unpack("<%di" % (len(data) // 4), data)[::ch]
    return math.sqrt(sum((x / 2147483648.0) ** 2 for x in s) / max(1, len(s)))


def check(ok, why):
    """Raises Expectation(why) unless ok."""
    if not ok:
        raise Expectation(why)


def run_test(main):
    """Ends the process with main()'s status; an Expectation or a broken link prints FAIL and gives 1."""
    try:
        sys.exit(main())
    except (Expectation, LinkBroken) as e:
        print("FAIL: %s" % e)
        sys.exit(1)


def kept_time(run_once, tries=3):
    """run_once() gives (value, audio periods missed); the value of the first run
    that missed none, or None (SKIPPED printed) when none of the tries did."""
    for attempt in range(tries):
        value, missed = run_once()
        if missed == 0:
            return value
        print("attempt %d did not keep time: %d audio periods missed; again" % (attempt + 1, missed))
    print("SKIPPED: this computer could not keep time in %d runs" % tries)
    return None


def stop(proc):
    """SIGTERM to a running process, SIGKILL if it is still there after 5 s."""
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()


def stop_wpa_supplicant(board_root):
    """SIGTERM to the wpa_supplicant stand-in whose pid the board keeps, if any."""
    pid_file = os.path.join(board_root, "var/run/wpa_supplicant.pid")
    if os.path.exists(pid_file):
        try:
            os.kill(int(open(pid_file).read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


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
        """Writes bytes as they are, reading the link meanwhile so neither side stalls.
        The peer holds the terminals' other ends too, so a reader that is gone shows
        only as a channel that takes nothing: after HANG s without room the link is broken."""
        view = memoryview(data)
        stalled = time.monotonic() + HANG
        while view:
            if time.monotonic() > stalled:
                raise LinkBroken("channel %d took nothing for %d s" % (ch, HANG))
            r, w, _ = select.select(self.master, [self.master[ch]], [], 1.0)
            for c, fd in enumerate(self.master):
                if fd in r:
                    self._fill(c)
            if w:
                try:
                    view = view[os.write(self.master[ch], view):]
                    stalled = time.monotonic() + HANG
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

    def expect(self, cmd, kind=RES, ch=CH_UI, timeout=5.0, status=None, length=None):
        """The next message cmd of this kind on ch; raises Expectation when it does not come
        in time (never before HANG) or its status or payload length differ from the ones given."""
        m = self.wait_for(lambda m: m.ch == ch and m.kind == kind and m.cmd == cmd, max(timeout, HANG))
        if m is None:
            raise Expectation("no %s %d on channel %d within %.1f s" % (("REQ", "RES", "NTF")[kind], cmd, ch,
                                                                      max(timeout, HANG)))
        if status is not None and m.status != status:
            raise Expectation("%r: status %d, expected %d" % (m, m.status, status))
        if length is not None and len(m.payload) != length:
            raise Expectation("%r: %d payload bytes, expected %d" % (m, len(m.payload), length))
        return m

    def ask(self, cmd, *values, **expect_args):
        """REQ cmd with u32 words as payload, then expect(cmd, RES, ...)."""
        self.send(CH_UI, cmd, REQ, payload=words(*values))
        return self.expect(cmd, **expect_args)

    def until_marker(self):
        """Every message channel 2 carried up to the RES to a board-id request sent
        now, that RES left out: fxcore answers channel 2's requests in order, so
        these are all that what was sent before it caused. Expectation when the
        RES does not come within HANG."""
        start = len(self.received)
        self.send(CH_UI, CMD_BOARD_ID, REQ)
        self.expect(CMD_BOARD_ID)
        return [m for m in self.received[start:-1] if m.ch == CH_UI]

    def seen(self, cmd, kind=NTF, ch=CH_UI):
        """Every message cmd of this kind received so far."""
        return [m for m in self.received if m.ch == ch and m.kind == kind and m.cmd == cmd]

    def window(self, phys, size):
        """A shared-memory window by physical address: the board's dev/mem mapped at phys
        (read and write; close it when done)."""
        page = mmap.ALLOCATIONGRANULARITY
        base = phys - phys % page
        with open(os.path.join(self.root, "dev/mem"), "r+b") as f:
            m = mmap.mmap(f.fileno(), size + (phys - base), offset=base)
        return Window(m, phys - base, size)

    def power_off(self):
        """The power switch: REQ 1 now, the panel's shutdown notification after its own
        shutdown work (50 ms stand for it); fxcore notes it whenever it comes."""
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
            if rng.random() < 0.4:
                # A request of channel 2 with words a handler takes for units,
                # indexes, values and type ids.
                ch, kind = CH_UI, REQ
                cmd = cmd if cmd < CMD_COUNT else rng.randrange(0, CMD_COUNT)
                if cmd in ENDS_THE_RUN:
                    cmd = 0
                vals = [rng.choice((rng.randrange(0, 17), rng.randrange(0, 17), rng.randrange(0, 300),
                                    rng.choice(TYPE_IDS), rng.getrandbits(32), 0xFFFFFFFF))
                        for _ in range(rng.randrange(1, 8))]
                payload = (words(*vals) + payload)[:MAX_PAYLOAD]
                length = len(payload)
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


class Window:
    """Bytes of a shared-memory window: read(offset, n), write(offset, bytes), u32(offset),
    set_u32(offset, value), close()."""

    def __init__(self, m, start, size):
        self._m, self._start, self.size = m, start, size

    def _at(self, offset, n):
        if offset < 0 or offset + n > self.size:
            raise IndexError("window offset %d + %d outside %d bytes" % (offset, n, self.size))
        return self._start + offset

    def read(self, offset, n):
        at = self._at(offset, n)
        return bytes(self._m[at:at + n])

    def write(self, offset, data):
        at = self._at(offset, len(data))
        self._m[at:at + len(data)] = data

    def u32(self, offset):
        return struct.unpack("<I", self.read(offset, 4))[0]

    def set_u32(self, offset, value):
        self.write(offset, struct.pack("<I", value))

    def close(self):
        self._m.close()


# --- the bad-input test of a running fxcore ----------------------------------------------


class Instrument:
    """fxcore on a fresh simulated board with this peer as its panel.

        with Instrument(fxcore, make_board_args=["--system", "3.2.1"]) as ins:
            ins.opened()                 # StartupDone seen (FinishedOpening sent)
            ins.peer.ask(...)
            ins.power_off()              # the power-off road; fxcore's exit status
    The board, fxcore's output (fxcore.log) and the peer's log are in ins.work,
    removed at the end unless keep is set or the block failed.
    """

    def __init__(self, fxcore, source=None, make_board_args=(), env=None, keep=False):
        self.source = source or os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../..")
        self.keep = keep
        self.work = tempfile.mkdtemp(prefix="panel_peer.", dir=os.environ.get("TMPDIR"))
        self.board = os.path.join(self.work, "board")
        self.env = dict(os.environ)
        self.env["BOARD_ROOT"] = self.board
        self.env["BOARD_TOOLS"] = os.path.join(self.source, "platform/sim/board_tools")
        self.env.update(env or {})
        subprocess.run([os.path.join(self.source, "platform/tools/board/make_board"), self.board] + list(make_board_args),
                       check=True, stdout=subprocess.DEVNULL, env=self.env)
        self.log_path = os.path.join(self.work, "fxcore.log")
        self._peer_log = open(os.path.join(self.work, "peer.log"), "w")
        self.peer = PanelPeer(self.board, log=self._peer_log)
        self._out = open(self.log_path, "w")
        self.fx = subprocess.Popen([fxcore], stdout=self._out, stderr=subprocess.STDOUT, env=self.env)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.close(failed=kind is not None)
        return False

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def opened(self, timeout=60):
        """Waits for StartupDone; raises Expectation when it does not come."""
        self.peer.expect(CMD_STARTUP_DONE, NTF, timeout=timeout)

    def power_off(self, timeout=30):
        """The power switch; fxcore's exit status (None when it still runs after timeout)."""
        self.peer.power_off()
        deadline = time.monotonic() + timeout
        while self.fx.poll() is None and time.monotonic() < deadline:
            self.peer.pump(0.05)
        return self.fx.poll()

    def close(self, failed=False):
        self.peer.close()
        if self.fx.poll() is None:
            self.fx.kill()
            self.fx.wait()
        self._out.close()
        self._peer_log.close()
        if self.keep or failed:
            print("kept in %s" % self.work)
        else:
            subprocess.run(["rm", "-rf", self.work])


def run_bad_input(args):
    rng = random.Random(args.seed)
    ins = Instrument(args.fxcore, args.source, ["--system", "3.2.1"], keep=args.keep)
    peer, fx, board = ins.peer, ins.fx, ins.board

    def fail(why):
        tail = ins.output()[-8000:]
        ins.close(failed=True)
        print("FAIL (seed %d): %s\n--- fxcore output (end):\n%s" % (args.seed, why, tail))
        return 1

    started = time.monotonic()
    try:
        ins.opened()
        peer.pump(0.2)
        want = peer.version()
        if want != "3.2.1":
            return fail("version before the bad input: %r" % want)
        # A capture with a URL over the link: the handler prints it.
        url = b"file:///no/such/signal.wav"
        peer.send(CH_UI, CMD_NAM_CAPTURE, REQ, payload=struct.pack("<III", 8, 0, 0))
        peer.send(CH_UI, CMD_NAM_CAPTURE, REQ, payload=struct.pack("<III", 0, 0, 0) + url.ljust(256, b"\0"))
        if not peer.wait_for(lambda m: m.ch == CH_UI and m.cmd == CMD_NAM_CAPTURE and m.kind == NTF, 120):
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
        rc = ins.power_off()
        if rc is None:
            return fail("still running 30 s after the power request")
        if rc != 0:
            return fail("exit status %d after the power-off road" % rc)
        with open(os.path.join(board, "var/log/poweroff"), errors="replace") as f:
            if "poweroff" not in f.read():
                return fail("the power-off road did not reach poweroff")
    except (LinkBroken, Expectation, OSError) as e:
        return fail(str(e))
    print("bad input (seed %d): %d rounds in %.1f s, fxcore answered and powered off"
          % (args.seed, r + 1, time.monotonic() - started))
    ins.close()
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--fxcore", required=True)
    p.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../.."))
    p.add_argument("--seed", type=int, default=int(os.environ.get("FX_PEER_SEED", "1")))
    p.add_argument("--rounds", type=int, default=8)
    p.add_argument("--seconds", type=float, default=30.0, help="stop starting rounds after this")
    p.add_argument("--keep", action="store_true", help="keep the board and the logs")
    return run_bad_input(p.parse_args())


if __name__ == "__main__":
    sys.exit(main())
