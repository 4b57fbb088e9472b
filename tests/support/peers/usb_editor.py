"""A computer editor on the panel's USB cable: the simulated computer's MIDI
port (control commands "usb midi ...") carrying sysex_editor frames, or any
bytes (packed by the computer's driver) and raw USB-MIDI event packets."""
import time

from run_helpers import HANG, panelctl, wait


class UsbEditor:
    def __init__(self, src, env):
        self.src, self.env = src, env
        self.pending = b""

    def open(self, seconds=30):
        panelctl(self.src, self.env, "usb", "attach", "hs")
        panelctl(self.src, self.env, "usb", "midi", "open")
        wait("the instrument on USB-MIDI",
             lambda: panelctl(self.src, self.env, "usb", "midi", "state") == "ok usb midi up", seconds)
        self.drain()

    # Bytes per control command: its line stays well inside what the
    # control socket takes; the driver keeps its state between commands.
    PIECE = 1500

    def send(self, data):
        """Any bytes, of any length: whole frames, a part of one, real-time
        bytes anywhere, running status."""
        self._out("send", bytes(data), self.PIECE)

    def send_packets(self, packets):
        """4-byte USB-MIDI event packets, as they are."""
        assert len(packets) % 4 == 0, packets
        self._out("packets", bytes(packets), self.PIECE - self.PIECE % 4)

    def _out(self, what, data, piece):
        for at in range(0, len(data), piece):
            panelctl(self.src, self.env, "usb", "midi", what, data[at:at + piece].hex())

    def read(self):
        """The bytes received since the last read."""
        words = panelctl(self.src, self.env, "usb", "midi", "read").split()
        assert words[:3] == ["ok", "usb", "midi"], words
        return bytes(int(w, 16) for w in words[3:])

    def drain(self):
        self.pending = b""
        time.sleep(0.2)
        self.read()

    def raw(self, count, seconds=5.0):
        """The next count bytes received, whatever they are (waited for at least HANG)."""
        end = time.monotonic() + max(seconds, HANG)
        while len(self.pending) < count:
            assert time.monotonic() < end, "%d of %d bytes: %s" % (len(self.pending), count, self.pending.hex())
            got = self.read()
            if not got:
                time.sleep(0.05)
            self.pending += got
        out, self.pending = self.pending[:count], self.pending[count:]
        return out

    def messages(self, want=None, seconds=5.0):
        """Whole SysEx messages received until want(list) holds (or, with no
        want, for the time given; with one, at least HANG); bytes outside SysEx are dropped."""
        got = []
        end = time.monotonic() + (seconds if want is None else max(seconds, HANG))
        while True:
            self.pending += self.read()
            while True:
                start = self.pending.find(b"\xF0")
                stop = self.pending.find(b"\xF7", start + 1) if start >= 0 else -1
                if stop < 0:
                    self.pending = self.pending[start:] if start >= 0 else b""
                    break
                got.append(self.pending[start:stop + 1])
                self.pending = self.pending[stop + 1:]
            if want is not None and want(got):
                return got
            if time.monotonic() > end:
                if want is None:
                    return got
                raise AssertionError("no answer as wanted; got %s" % [m.hex() for m in got])
            time.sleep(0.05)

    def ask(self, frame, count=1, seconds=5.0):
        """Sends frame; the first count messages that come back."""
        self.send(frame)
        return self.messages(lambda g: len(g) >= count, seconds)[:count]
