#!/usr/bin/python3
"""fxcore's side of the link for panel firmware tests: opens the board's
dev/ttyRPMSG0..4 (the panel firmware's endpoints), answers requests as a test
scripts it and records what the panel sends. Framing and layouts come from
tests/support/peers/panel_peer.py.

    peer = LinkPeer(board_root)
    peer.greet()                               # cmd 0 NTF on channels 2, 0, 1, 3, 4
    peer.on(4, lambda m: peer.reply(m, b"1.0.0\\0"))
    m = peer.expect(49)                        # the panel's FinishedOpening
    peer.close()
"""

import os
import select
import struct
import subprocess
import sys
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_peer  # noqa: E402
import run_helpers  # noqa: E402
from panel_peer import CHANNELS, HEADER, MAX_PAYLOAD, Msg, pack, text  # noqa: E402

REQ, RES, NTF = 0, 1, 2
GREETING_ORDER = (2, 0, 1, 3, 4)  # fxcore's greeting, channel 2 first


def start_panelfw(src, panelfw, work):
    """A fresh board in work/board and panelfw started on it, its output in
    work/panelfw.log (opened a+: panelfw's writes land at the end however the
    reader moves). Gives (board, env, log, process)."""
    board = os.path.join(work, "board")
    subprocess.run([os.path.join(src, "platform", "tools", "board", "make_board"), board], check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, BOARD_ROOT=board)
    log = open(os.path.join(work, "panelfw.log"), "a+")
    fw = subprocess.Popen([panelfw], env=env, stdout=log, stderr=subprocess.STDOUT)
    return board, env, log, fw


# --- layouts of the link's payloads ------------------------------------------------------
# Field kinds: "u32", "i32", "u16", "u8", "i8", "f32", ("text", n) NUL-padded, ("bytes", n).

_KINDS = {"u32": "I", "i32": "i", "u16": "H", "u8": "B", "i8": "b", "f32": "f"}


class Layout:
    """A fixed payload: pack(**fields) (missing fields 0 / empty), unpack(payload) -> dict
    (texts up to their NUL, decoded). A repeated entry follows with entries()."""

    def __init__(self, fields, size=None, entry=None, max_entries=0):
        self.names = [n for n, _ in fields]
        self.kinds = dict(fields)
        self.fmt = "<" + "".join("%ds" % k[1] if isinstance(k, tuple) else _KINDS[k] for _, k in fields)
        self.size = struct.calcsize(self.fmt)
        if size is not None and size != self.size:
            raise ValueError("layout of %d bytes, %d stated" % (self.size, size))
        self.entry, self.max_entries = entry, max_entries

    def pack(self, entries=(), **fields):
        unknown = set(fields) - set(self.names)
        if unknown:
            raise KeyError("no field %s" % ", ".join(sorted(unknown)))
        values = []
        for n in self.names:
            k = self.kinds[n]
            v = fields.get(n, b"" if isinstance(k, tuple) else 0)
            values.append(text(v, k[1]) if isinstance(k, tuple) else v)
        out = struct.pack(self.fmt, *values)
        if entries:
            if not self.entry or len(entries) > self.max_entries:
                raise ValueError("%d entries do not fit" % len(entries))
            out += b"".join(self.entry.pack(**e) for e in entries)
        return out

    def unpack(self, payload):
        values = struct.unpack_from(self.fmt, payload)
        out = {}
        for n, v in zip(self.names, values):
            k = self.kinds[n]
            if isinstance(k, tuple) and k[0] == "text":
                v = v.split(b"\0", 1)[0].decode("utf-8", "replace")
            out[n] = v
        return out

    def entries(self, payload):
        if not self.entry:
            return []
        rest = payload[self.size:]
        step = self.entry.size
        return [self.entry.unpack(rest[i:i + step]) for i in range(0, len(rest) - step + 1, step)]


def L(*fields, size=None, entry=None, max_entries=0):
    return Layout(fields, size, entry, max_entries)


U = L(("value", "u32"))                      # one u32
NONE = L(size=0)
UNIT = L(("unit", "u32"))
UNIT_ON = L(("unit", "u32"), ("on", "u32"), size=8)
FROM_TO = L(("from_", "u32"), ("to", "u32"))
DONE_FROM_TO = L(("done", "u32"), ("from_", "u32"), ("to", "u32"), size=12)
VALUE_TEXT = L(("unit", "u32"), ("param", "u32"), ("value", "u32"), ("text", ("text", 16)), size=28)
SCENE_UNIT_SET = L(("scene", "u32"), ("unit", "u32"), ("units", "u32"), size=12)
FSW_UNITS = L(("footswitch", "u32"), ("units", "u32"), size=8)
APPLY_RESULT = L(("code", "u32"), ("slot", "i32"), ("reg", "u32"), ("missing", "u32"), size=16)
TYPE_QUERY = L(("n", "u8"), ("categories", ("bytes", 8)), ("flags", "u32"), ("first", "u32"),
               ("unit", "u32"), size=21)
NAME_BY_NUMBER = L(("done", "u32"), ("number", "u32"), ("name", ("text", 64)), size=72)
SLOT_MODE = L(("slot", "u32"), ("mode", "u32"), size=8)
SCENE_STEP = L(("scene", "u32"), ("selected", "u32"), size=8)
CHECKSUM = L(("ok", "u32"), ("checksum", "u32"), size=8)
OTA_TEXT = L(("status", "u32"), ("version", ("text", 8)), ("notes", ("text", 464)), size=476)

# Channel 2, what the panel sends: cmd -> layout of its request payload.
REQUESTS = {
    1: NONE, 2: U, 3: U, 4: NONE, 5: NONE, 6: NONE, 7: NONE, 8: NONE, 11: U, 12: U, 13: U,
    15: L(("unit", "u32"), ("type", "u32")),
    16: L(("unit", "u32"), ("param", "u32")),
    17: L(("unit", "u32"), ("zero", "u32")),
    18: L(("unit", "u32"), ("param", "u32"), ("value", "u32")),
    19: L(("unit", "u32"), ("param", "u32"), ("steps", "i32")),
    20: L(("unit", "u32"), ("zero", "u32")),
    21: FROM_TO, 22: UNIT, 23: TYPE_QUERY, 24: TYPE_QUERY, 25: UNIT,
    26: L(("patch", "u32")), 28: L(("patch", "u32")), 29: L(("patch", "u32")), 30: L(("patch", "u32")),
    31: U, 32: NONE, 34: NONE,
    35: L(("scene", "u32"), ("flag", "u32")), 36: U,
    37: L(("unit", "u32"), ("scene", "u32"), ("value", "u32")),
    38: L(("unit", "u32"), ("scene", "u32")), 39: UNIT,
    40: SLOT_MODE, 41: L(("slot", "u32")),
    42: L(("scene", "u32"), ("unit", "u32")), 43: L(("program", "u32")), 44: L(("scene", "u32"), ("unit", "u32")),
    47: L(("on", "u32")), 49: NONE, 50: NONE, 51: NONE,
    53: L(("name", ("text", 33)), ("pass", ("text", 64)), size=97),
    55: NONE, 58: NONE, 59: UNIT, 60: L(("unit", "u32"), ("param", "u32")),
    62: L(("slot", "u32")), 63: L(("slot", "u32")), 64: L(("first", "u32")), 65: L(("first", "u32")),
    66: L(("source", "u32"), ("destination", "u32")), 67: FROM_TO,
    68: L(("name", ("text", 33)), size=33), 69: FROM_TO, 70: FROM_TO,
    71: L(("program", "u32"), ("name", ("text", 33)), size=37),
    132: U, 133: NONE, 190: U, 191: NONE,
    194: L(("one", "u32"), ("value", "u32")), 195: U, 196: NONE,
    197: L(("kind", "u32"), ("minimum", "u32"), ("maximum", "u32")), 198: L(("kind", "u32")),
    199: U, 200: NONE, 201: NONE, 202: U, 205: NONE, 206: NONE, 209: U, 211: NONE, 213: NONE,
    215: U, 216: NONE, 225: NONE, 226: NONE, 229: UNIT, 230: UNIT,
    231: L(("name", ("text", 32)), size=32), 232: NONE, 234: NONE,
    235: L(("unit", "u32"), ("on", "u32")), 236: NONE,
    239: L(("offset", "u32")), 240: L(("name", ("text", 33)), size=33),
    241: L(("scene", "u32"), ("level", "u32")), 242: L(("scene", "u32"), ("zero", "u32")),
    250: U, 251: NONE, 252: L(("footswitch", "u32"), ("unit", "u32")), 253: L(("footswitch", "u32")),
    254: L(("footswitch", "u32"), ("unit", "u32")), 255: UNIT, 256: NONE, 257: UNIT,
    258: L(("volume", "i32")), 259: NONE, 261: U, 263: U, 265: U, 269: NONE,
    271: NONE, 273: L(("offset", "u32"), ("largest", "u32")), 274: NONE,
    278: L(("patch", "u32"), ("read", "u32"), ("text", ("text", 400)), ("zero", "u32"), size=412),
}
# NamCapture (268): an operation (12 bytes) or a test-tone address (268 bytes).
NAM_CAPTURE_OP = L(("operation", "u32"), ("word1", "u32"), ("value", "u32"), size=12)
NAM_CAPTURE_TONE = L(("operation", "u32"), ("word1", "u32"), ("value", "u32"), ("address", ("text", 256)),
                     size=268)

# Channel 2, what fxcore answers or sends: cmd -> layout of its payload.
_EFFECT_PARAM = L(("index", "u8"), ("name", ("text", 32)), ("minimum", "u32"), ("maximum", "u32"),
                  ("value", "i32"), ("split", "u32"), ("text", ("text", 16)), ("text_kind", "u8"),
                  ("alt0", ("text", 16)), ("alt1", ("text", 16)), ("flag0", "u8"), ("flag1", "u8"), size=100)
_TYPE_ENTRY = L(("type", "u32"), ("name", ("text", 32)), ("unavailable", "u8"), ("category", "u8"),
                ("sub_kind", "u8"), ("share", "u8"), ("source", "u8"), size=41)
_RIG_NAME = L(("patch", "u32"), ("name", ("text", 33)), size=37)
_WIFI_ENTRY = L(("name", ("text", 33)), ("signal", "i8"), ("spare", "u8"), size=35)
_LOAD_ENTRY = L(("load", "u8"), ("present", "u8"), ("name", ("text", 21)), ("spare", "u8"), size=24)
_UNIT_WORDS = lambda name: [("%s%d" % (name, u), "u32") for u in range(14)]  # noqa: E731
_PATCH_UNITS = Layout([("patch", "u32")]
                      + [f for u in range(14) for f in (("category%d" % u, "u32"), ("on%d" % u, "u32"),
                                                          ("preset%d" % u, "u32"), ("type%d" % u, "u32"))]
                      + _UNIT_WORDS("sub_kind") + _UNIT_WORDS("missing") + _UNIT_WORDS("source"), 396)

ANSWERS = {
    3: None, 4: None, 5: None, 6: None, 7: None,   # 3: answered by 228; 4..7: a NUL-terminated text
    8: L(("board", "u8"), size=1), 10: CHECKSUM, 11: U, 12: U, 13: U,
    15: L(("unit", "u32"), ("count", "u32"), ("on", "u32"), ("scene", "u32"), size=16),
    16: _EFFECT_PARAM,
    17: L(("unit", "u32"), ("count", "u32"), size=8),
    18: VALUE_TEXT, 19: VALUE_TEXT, 60: VALUE_TEXT,
    20: UNIT, 21: L(("result", "u32"), ("from_", "u32"), ("to", "u32"), size=12), 22: UNIT_ON,
    23: L(("mask", "u32"), ("count", "u32"), ("position", "i32"), size=12),
    24: L(("mask", "u32"), ("first", "u32"), ("n", "u32"), ("total", "u32"), ("present", "u32"), size=20,
          entry=_TYPE_ENTRY, max_entries=10),
    25: L(("unit", "u32"), ("name0", ("text", 33)), ("name1", ("text", 33)), size=70),
    26: L(("patch", "u32")), 28: L(("word0", "u32"), ("patch", "u32"), size=8), 29: _PATCH_UNITS,
    30: L(("patch", "u32"), ("name", ("text", 64)), size=68),
    31: L(("patch", "u32"), ("word", "u32"), size=8), 32: NONE, 34: L(("scene", "u32")), 35: L(("scene", "u32")),
    37: L(("unit", "u32"), ("scene", "u32"), ("value", "u32"), size=12),
    38: L(("unit", "u32"), ("value", "u32"), size=8),
    39: L(("unit", "u32"), ("scene0", "u32"), ("scene1", "u32"), ("scene2", "u32"), ("scene3", "u32"), size=20),
    40: SLOT_MODE, 41: SLOT_MODE, 42: SCENE_UNIT_SET, 43: L(("units", "u32")), 44: SCENE_UNIT_SET,
    47: NONE, 50: L(("on", "u32")),
    55: L(("on", "u32"), ("name", ("text", 33)), ("signal", "i8"), size=38),
    59: L(("unit", "u32"), ("type", "u32"), size=8),
    62: SCENE_STEP, 63: SCENE_STEP,
    64: L(("first", "u32"), ("count", "u32"), ("total", "u32"), size=12, entry=_RIG_NAME, max_entries=10),
    65: L(("first", "u32"), ("count", "u32"), *[f for i in range(4) for f in
                                                  (("name%d" % i, ("text", 32)), ("byte%d" % i, "u8"))], size=140),
    66: DONE_FROM_TO, 67: DONE_FROM_TO, 68: NAME_BY_NUMBER, 69: DONE_FROM_TO, 70: DONE_FROM_TO, 71: NAME_BY_NUMBER,
    196: U, 198: L(("kind", "u32"), ("minimum", "u32"), ("maximum", "u32"), size=12), 200: U, 205: U,
    206: NONE, 229: UNIT_ON, 230: UNIT_ON,
    239: L(("offset", "u32"), ("count", "u32"), ("total", "u32"), size=12, entry=_WIFI_ENTRY, max_entries=13),
    251: U, 252: FSW_UNITS, 253: FSW_UNITS, 254: FSW_UNITS, 255: UNIT,
    257: L(("total", "u8"), ("limit", "u8"), ("left_out", "u8"), ("spare", "u8"),
           *[f for u in range(14) for f in (("load%d" % u, "u8"), ("present%d" % u, "u8"),
                                            ("name%d" % u, ("text", 21)), ("spare%d" % u, "u8"))],
           ("share", "f32"), size=344),
    259: U, 273: L(("offset", "u32"), ("length", "u32"), size=8),
    274: L(*[("word%d" % i, "u32") for i in range(35)], ("bytes", ("bytes", 180)), size=320),
    278: L(("done", "u32"), ("patch", "u32"), ("text", ("text", 404)), size=412),
}
# Channel 2, what fxcore sends unasked.
NOTIFICATIONS = {
    27: L(("scene", "u32"), ("word1", "u32"), ("routing_switch", "u32"), ("stomp", "u32"), size=16),
    48: L(("note", "u32"), ("word1", "u32"), ("word2", "u32"), ("deviation", "i32"), size=16),
    54: L(("result", "u32"), ("name", ("text", 33)), size=37),
    61: NONE, 189: NONE, 222: NONE, 223: NONE, 208: NONE, 267: NONE,
    193: L(*[("word%d" % i, "u32") for i in range(7)], size=28),
    203: U, 204: U, 210: L(("version", ("text", 8)), ("notes", ("text", 464)), ("spare", "u32"), size=476),
    212: L(("status", "u32"), ("version", ("text", 8)), ("notes", ("text", 464)), ("spare", "u32"), size=480),
    214: L(("percent", "u32"), ("phase", "u32"), size=8),
    217: U, 218: U, 219: U, 220: U, 221: U, 224: U, 233: L(("name", ("text", 32)), size=32),
    237: L(("word0", "u32"), ("word1", "u32"), ("word2", "u32"), size=12),
    228: L(("bytes", ("bytes", 12)), size=12), 238: U, 243: L(("scene", "u32"), ("level", "u32"), size=8),
    260: U, 262: APPLY_RESULT, 264: APPLY_RESULT, 266: APPLY_RESULT, 270: APPLY_RESULT, 276: APPLY_RESULT,
    277: L(("code", "u32"), ("updated", "u32"), ("index", "u32"), size=12),
    268: NAM_CAPTURE_OP, 272: L(("code", "u32"), ("size", "u32"), size=8), 10: CHECKSUM,
}
# The settings' Changed notifications (74..188 in steps of 3, 246, 249) and the value answers.
for _cmd in list(range(74, 189, 3)) + [246, 249, 134, 192]:
    NOTIFICATIONS[_cmd] = U

# Channel 3 (file transfer): operation -> (request layout, answer layout).
FILE_OPS = {
    1: (L(("mode", "u32"), ("path", ("text", 256)), size=260), L(("word0", "u32"), ("handle", "u32"), size=8)),
    2: (L(("handle", "u32")), NONE),
    3: (L(("handle", "u32"), ("count", "u32")), L(("count", "u32"))),
    4: (L(("handle", "u32"), ("count", "u32")), L(("count", "u32"))),
    5: (L(("path", ("text", 256)), size=256), L(("done", "u32"))),
    6: (L(("pattern", ("text", 256)), size=256),
        L(("found", "u32"), ("directory", "u32"), ("size", "u32"), ("name", ("text", 256)), size=268)),
    7: (NONE, None), 8: (NONE, NONE),
    9: (L(("path", ("text", 256)), size=256), L(("word0", "u32"), ("length", "u32"), size=8)),
    10: (NONE, L(("word0", "u32"), ("word1", "u32"), size=8)),
    11: (NONE, NONE),
}
FILE_OPS[7] = (NONE, FILE_OPS[6][1])

# Channel 4 (MIDI link).
MIDI = {
    3: L(("up", "u8"), size=1), 4: L(("largest", "u16"), size=2),
    5: L(("type", "u32"), ("argument", "u32"), size=8),
    6: L(("result", "i32"), size=4),
    7: L(("kind", "u32"), ("argument", "u32"), ("size", "u32"), size=12),
}
MIDI_ANSWERS = {5: L(("result", "u32"), ("size", "u32"), size=8), 7: L(("result", "u32"), size=4)}

# Shared windows (physical address, size) as common/formats/phys_addresses.h places them.
WINDOWS = {
    "FileTransferWindow": (0x81200000, 0xF0414),
    "MidiDataWindowIn": (0x81300000, 0x10014),
    "MidiDataWindowOut": (0x81320000, 0x10014),
    "EffectPictureBlock": (0x81100000, 8 + 65536),
}
FILE_WINDOW_MAGIC, FILE_WINDOW_GUARD = 0x46545331, 0x47524431   # "1STF", "1DRG"
FILE_READ_AREA, FILE_WRITE_AREA, FILE_GUARD_AT = 0x10, 0x210, 0xF0410
MIDI_WINDOW_MAGIC, MIDI_WINDOW_GUARD, MIDI_DATA_AT, MIDI_GUARD_AT = 0x4D42554C, 0x47524432, 0x10, 0x10010



class LinkPeer:
    def __init__(self, board_root, timeout=10.0):
        self.root = board_root
        self.fd = []
        self.received = []   # every message from the panel, in order
        self.pongs = 0       # answers to sync's pings so far
        self.handlers = {}   # (ch, cmd) -> function(msg)
        self.notified = {}   # (ch, cmd) -> function(msg) for the panel's notifications
        self._buf = [b""] * CHANNELS
        self.read_bytes = [0] * CHANNELS    # taken off each tty so far
        self.wrote_bytes = [0] * CHANNELS   # written on each tty so far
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
        self.wrote_bytes[ch] += os.write(self.fd[ch], pack(cmd, kind, status, payload))

    def greet(self):
        for ch in GREETING_ORDER:
            self.send(ch, panel_peer.CMD_HANDSHAKE, NTF)

    def reply(self, m, payload=b"", status=0):
        self.send(m.ch, m.cmd, RES, status, payload)

    def fields(self, m):
        """The panel's request m decoded by its layout (channel 2, 3 or 4)."""
        if m.ch == 3:
            layout = FILE_OPS[m.cmd][0]
        elif m.ch == 4:
            layout = MIDI[m.cmd]
        elif m.cmd == panel_peer.CMD_NAM_CAPTURE:
            layout = NAM_CAPTURE_TONE if len(m.payload) == NAM_CAPTURE_TONE.size else NAM_CAPTURE_OP
        else:
            layout = REQUESTS[m.cmd]
        if len(m.payload) != layout.size:
            raise AssertionError("cmd %d on ch %d: %d bytes, layout %d" % (m.cmd, m.ch, len(m.payload), layout.size))
        return layout.unpack(m.payload)

    def answer(self, m, status=0, entries=(), **fields):
        """Answers request m with fxcore's layout of that answer."""
        if m.ch == 3:
            layout = FILE_OPS[m.cmd][1]
        elif m.ch == 4:
            layout = MIDI_ANSWERS[m.cmd]
        else:
            layout = ANSWERS[m.cmd]
        self.reply(m, layout.pack(entries, **fields), status)

    def notify(self, cmd, ch=2, entries=(), **fields):
        """An unasked message of fxcore's (channel 2 or 4) with its layout."""
        layout = MIDI[cmd] if ch == 4 else NOTIFICATIONS[cmd]
        self.send(ch, cmd, NTF, 0, layout.pack(entries, **fields))

    def window(self, name):
        """A shared window by name (WINDOWS), mapped from the board's dev/mem."""
        phys, size = WINDOWS[name]
        return panel_peer.PanelPeer.window(self, phys, size)

    def on(self, cmd, fn, ch=2):
        self.handlers[(ch, cmd)] = fn

    def relay_midi(self, blocks=None, apply_result=0, ble_result=0):
        """Channel 4 as fxcore's MIDI relay: every MidiLinkBleTx is kept in
        .ble_out and answered with exactly one MidiDataAbort (ble_result); a
        MidiDataPrepareReq for (type, argument) in blocks writes the block into
        the incoming window (magic and guard intact) and answers {0, size},
        others {1, 0}; a MidiDataApply keeps (kind, argument, bytes) in
        .applied and answers apply_result."""
        self.ble_out = []
        self.applied = []
        blocks = blocks or {}
        win_in = self.window("MidiDataWindowIn")
        win_out = self.window("MidiDataWindowOut")
        win_in.set_u32(0, MIDI_WINDOW_MAGIC)
        win_in.set_u32(MIDI_GUARD_AT, MIDI_WINDOW_GUARD)

        def ble_tx(m):
            self.ble_out.append(m.payload)
            self.notify(6, ch=4, result=ble_result)

        def prepare(m):
            f = self.fields(m)
            data = blocks.get((f["type"], f["argument"]))
            if data is None:
                self.answer(m, result=1, size=0)
                return
            win_in.write(MIDI_DATA_AT, data)
            self.answer(m, result=0, size=len(data))

        def apply(m):
            f = self.fields(m)
            self.applied.append((f["kind"], f["argument"], win_out.read(MIDI_DATA_AT, f["size"])))
            self.answer(m, result=apply_result)

        self.notified[(4, 2)] = ble_tx
        self.on(5, prepare, ch=4)
        self.on(7, apply, ch=4)

    def serve_files(self, folder, silent=()):
        """Channel 3 as fxcore's file service over folder (paths are taken
        below it): Open mode 0 reads, other modes write anew; Read and Write
        move the bytes through the FileTransferWindow (0x10 out, 0x210 in);
        FindFirst lists a directory. Requests are kept in .file_ops as (op,
        fields); ops in silent get no answer."""
        self.file_ops = []
        win = self.window("FileTransferWindow")
        files, listing, nxt = {}, [], [1]

        def local(p):
            return os.path.join(folder, p.lstrip("/"))

        def entry(m):
            if not listing:
                return self.answer(m)
            name = listing.pop(0)
            full = os.path.join(listing_dir[0], name)
            d = os.path.isdir(full)
            self.answer(m, found=1, directory=int(d), size=0 if d else os.path.getsize(full), name=name)

        listing_dir = [folder]

        def op(m):
            f = self.fields(m) if FILE_OPS[m.cmd][0] is not NONE else {}
            self.file_ops.append((m.cmd, f))
            if m.cmd in silent:
                return
            if m.cmd == 1:
                try:
                    h = open(local(f["path"]), "rb" if f["mode"] == 0 else "wb")
                except OSError:
                    return self.answer(m)
                files[nxt[0]] = h
                nxt[0] += 1
                return self.answer(m, word0=1, handle=nxt[0] - 1)
            if m.cmd == 2:
                h = files.pop(f["handle"], None)
                if h:
                    h.close()
                return self.answer(m)
            if m.cmd == 3:
                h = files.get(f["handle"])
                data = h.read(min(f["count"], 512)) if h else b""
                win.write(0x10, data)
                return self.answer(m, count=len(data))
            if m.cmd == 4:
                h = files.get(f["handle"])
                if h:
                    h.write(win.read(0x210, f["count"]))
                return self.answer(m, count=f["count"] if h else 0)
            if m.cmd == 5:
                try:
                    os.unlink(local(f["path"]))
                    return self.answer(m, done=1)
                except OSError:
                    return self.answer(m, done=0)
            if m.cmd == 6:
                listing[:] = []
                if os.path.isdir(local(f["pattern"])):
                    listing_dir[0] = local(f["pattern"])
                    listing.extend(sorted(os.listdir(listing_dir[0])))
                return entry(m)
            if m.cmd == 7:
                return entry(m)
            if m.cmd == 9:
                p = local(f["path"])
                return self.answer(m, word0=int(os.path.isfile(p)), length=os.path.getsize(p) if os.path.isfile(p) else 0)
            if m.cmd == 10:
                return self.answer(m, word0=1 << 30, word1=1 << 29)
            self.answer(m)

        for cmd in FILE_OPS:
            self.on(cmd, op, ch=3)

    def ble_message(self, start, seconds=30):
        """Joins the relay's Bluetooth writes from index start up to an F7 (a
        long message comes in 20-byte packets, each waiting for the relay's
        answer); gives (bytes, the index after them)."""
        end = time.monotonic() + seconds
        while True:
            data = b"".join(self.ble_out[start:])
            if data.endswith(b"\xF7"):
                return data, len(self.ble_out)
            if time.monotonic() > end:
                raise AssertionError("no whole message on Bluetooth: %d bytes %r" % (len(data), data[:64]))
            self.poll(0.02)

    def until(self, what, ok, seconds=10):
        """Reads the link until ok() holds; AssertionError after seconds."""
        run_helpers.wait(what, ok, seconds, pause=lambda: self.poll(0.05))

    def sync(self, seconds=120):
        """Two pings on channel 1, each waited for: the panel has handled what
        was sent to it before (its reader takes a later write only after the
        earlier ones, and a ping's turn comes once its tasks have settled), and
        what it sent before is read."""
        end = time.monotonic() + seconds
        for _ in range(2):
            pongs = self.pongs
            self.send(1, 1, REQ)
            while self.pongs == pongs:
                if time.monotonic() > end:
                    raise AssertionError("no pong from the panel within %d s" % seconds)
                self.poll(0.002)

    def poll(self, timeout, first=False):
        """Reads for up to timeout seconds (first: only until something was
        read and handled); the messages that came."""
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
                    data = os.read(fd, 4096)
                except BlockingIOError:
                    continue
                self._buf[ch] += data
                self.read_bytes[ch] += len(data)
                while len(self._buf[ch]) >= HEADER:
                    cmd, kind, status, length = struct.unpack_from("<IIII", self._buf[ch])
                    if length > MAX_PAYLOAD or len(self._buf[ch]) < HEADER + length:
                        break
                    b = self._buf[ch]
                    m = Msg(ch, cmd, kind, status, b[HEADER:HEADER + length])
                    self._buf[ch] = b[HEADER + length:]
                    self.received.append(m)
                    got.append(m)
                    self.pongs += (ch, cmd, kind) == (1, 1, RES)
                    fn = self.handlers.get((ch, cmd)) if kind == REQ else self.notified.get((ch, cmd))
                    if fn and kind in (REQ, NTF):
                        fn(m)
            if first and r:
                return got

    def expect(self, cmd, kind=REQ, ch=2, timeout=5.0):
        end = time.monotonic() + max(timeout, run_helpers.HANG)
        for m in self.received:
            if (m.ch, m.cmd, m.kind) == (ch, cmd, kind):
                return m
        while time.monotonic() < end:
            for m in self.poll(min(0.1, end - time.monotonic())):
                if (m.ch, m.cmd, m.kind) == (ch, cmd, kind):
                    return m
        raise AssertionError("no ch=%d cmd=%d kind=%d from the panel; got %r" % (ch, cmd, kind, self.received))


# fxcore's settings: (Set, Get, Changed) triplets from 72 to 188 in steps of
# three, 244..249, and the rig volume; Set and Get are answered by Changed.
SETTING_TRIPLETS = tuple((s, s + 1, s + 2) for s in range(72, 189, 3)) + ((244, 245, 246), (247, 248, 249),
                                                                          (190, 191, 192))


class SettingsStore:
    """Keeps every setting as fxcore does (values by Changed command), the
    rig-menu requests, the version texts and the Bluetooth status and name.
    .serve(peer) installs the handlers; .values, .sent (cmd, value) show
    what the panel stored and what was notified."""

    def __init__(self, values=None, versions=None, bt_name="R382", bt_status=(0, 0, 0)):
        self.values = {c: 0 for _, _, c in SETTING_TRIPLETS}
        self.values[134] = 120   # BpmChanged
        self.values[149] = 1     # UsbModeChanged: MIDI and audio
        self.values[192] = 100   # RigVolumeChanged
        self.values.update(values or {})
        self.versions = versions or {4: "1.0.0", 5: "1.0", 6: "1.0", 7: "1.0.0"}
        self.bt_name = bt_name
        self.bt_status = bt_status
        self.scene_volume = [100] * 4
        self.sent = []

    def _changed(self, peer, cmd):
        peer.send(2, cmd, NTF, 0, struct.pack("<I", self.values[cmd] & 0xFFFFFFFF))
        self.sent.append((cmd, self.values[cmd]))

    def serve(self, peer):
        for s, g, c in SETTING_TRIPLETS:
            def on_set(m, c=c):
                if len(m.payload) >= 4:
                    self.values[c] = struct.unpack_from("<I", m.payload)[0]
                self._changed(peer, c)
            peer.on(s, on_set)
            peer.on(g, lambda m, c=c: self._changed(peer, c))
        for cmd, text in self.versions.items():
            peer.on(cmd, lambda m, t=text: peer.reply(m, t.encode() + b"\0"))

        def scene_volume(m):
            scene = struct.unpack_from("<I", m.payload)[0] & 3 if len(m.payload) >= 4 else 0
            if m.cmd == 241 and len(m.payload) >= 8:
                self.scene_volume[scene] = struct.unpack_from("<I", m.payload, 4)[0]
            peer.send(2, 243, NTF, 0, struct.pack("<II", scene, self.scene_volume[scene]))
        peer.on(241, scene_volume)
        peer.on(242, scene_volume)
        peer.on(232, lambda m: peer.reply(m, self.bt_name.encode()[:31].ljust(32, b"\0")))
        peer.on(231, lambda m: setattr(self, "bt_name", m.payload.split(b"\0")[0].decode(errors="replace")))
        peer.on(236, lambda m: peer.reply(m, struct.pack("<III", *self.bt_status)))


class RigStore:
    """fxcore's stored rigs as the lists see them: 200 named rigs, four named
    programs each, the current rig and program. serve(peer) answers the
    list commands and changes the store as fxcore changes its patch files."""

    RIGS, PROGRAMS, PAGE = 200, 4, 10

    def __init__(self, current=0):
        self.names = ["Rig %03d" % i for i in range(self.RIGS)]
        self.programs = [["R%d P%d" % (i, p) for p in range(self.PROGRAMS)] for i in range(self.RIGS)]
        self.current = current
        self.program = 0

    @staticmethod
    def _cut(text, n):
        return text.split("\0", 1)[0][:n]

    @staticmethod
    def _moved(items, source, destination):
        items = list(items)
        items.insert(destination, items.pop(source))
        return items

    # Each handler takes the request's fields and returns the answer's fields
    # (entries, status) so that the store can be driven without a panel too.
    def name_read(self, first):
        n = 0 if first >= self.RIGS else min(self.RIGS - first, self.PAGE)
        entries = [dict(patch=first + k, name=self.names[first + k]) for k in range(n)]
        return dict(first=first, count=n, total=self.RIGS), entries, 0

    def list_get(self, patch):
        names = self.programs[patch] if patch < self.RIGS else [""] * self.PROGRAMS
        return dict(first=patch, count=self.PROGRAMS, **{"name%d" % i: names[i] for i in range(4)}), (), 0

    def select(self, patch):
        if patch < self.RIGS:
            self.current = patch
        return dict(patch=self.current), (), 0

    def move(self, source, destination):
        if source < self.RIGS and destination < self.RIGS:
            self.names = self._moved(self.names, source, destination)
            self.programs = self._moved(self.programs, source, destination)
            self.current = destination
        return dict(done=1, from_=source, to=destination), (), 0 if self.current == destination else 2

    def store(self, source, destination):
        # the edit buffer (the current rig) is stored as the destination, which becomes current
        if destination < self.RIGS:
            self.names[destination] = self.names[self.current]
            self.programs[destination] = list(self.programs[self.current])
            self.current = destination
        return dict(done=1, from_=source, to=destination), (), 0

    def name_set(self, name):
        name = self._cut(name, 32)
        if name:
            self.names[self.current] = name
        return dict(done=1, number=self.current, name=self.names[self.current]), (), 0

    def program_move(self, source, destination, copy=False):
        p = self.programs[self.current]
        if source < self.PROGRAMS and destination < self.PROGRAMS:
            if copy:
                p[destination] = p[source]
            else:
                self.programs[self.current] = self._moved(p, source, destination)
        return dict(done=1, from_=source, to=destination), (), 0

    def program_name_set(self, program, name):
        if program < self.PROGRAMS:
            self.programs[self.current][program] = self._cut(name, 32)
        shown = self.programs[self.current][program] if program < self.PROGRAMS else ""
        return dict(done=1, number=program, name=shown), (), 0

    def init(self, patch):
        if patch < self.RIGS:
            self.names[patch] = "Empty"
            self.programs[patch] = ["Program %d" % (p + 1) for p in range(self.PROGRAMS)]
        return dict(word0=1, patch=patch), (), 0

    def handlers(self):
        """cmd -> function(request fields) -> (answer fields, entries, status)."""
        return {
            64: lambda f: self.name_read(f["first"]),
            65: lambda f: self.list_get(f["first"]),
            26: lambda f: self.select(f["patch"]),
            67: lambda f: self.move(f["from_"], f["to"]),
            66: lambda f: self.store(f["source"], f["destination"]),
            68: lambda f: self.name_set(f["name"]),
            70: lambda f: self.program_move(f["from_"], f["to"]),
            69: lambda f: self.program_move(f["from_"], f["to"], copy=True),
            71: lambda f: self.program_name_set(f["program"], f["name"]),
            28: lambda f: self.init(f["patch"]),
        }

    def serve(self, peer):
        for cmd, fn in self.handlers().items():
            def answer(m, fn=fn):
                fields, entries, status = fn(peer.fields(m))
                peer.answer(m, status=status, entries=entries, **fields)
            peer.on(cmd, answer)


class ProgramStore(RigStore):
    """The rig store with fxcore's programs: the current program and the
    program each rig's file keeps (rig n keeps n % 4 at first). A rig change
    keeps the current program in the rig that is left and loads the kept
    program of the new one, answered with fxcore's three-message report; a
    direct program select sets the current program and the rig's kept one.
    Each change is printed ("rig 0 program 2", "rig 0 program 0 (direct)",
    "rig 0 kept program 0", "rig 1 loaded with program 1")."""

    def __init__(self, current=0, log=None):
        super().__init__(current)
        self.kept = [r % self.PROGRAMS for r in range(self.RIGS)]
        self.program = self.kept[current]
        self.log = log or (lambda line: print(line, flush=True))

    def select(self, patch):
        if patch < self.RIGS:
            self.kept[self.current] = self.program
            self.log("rig %d kept program %d" % (self.current, self.program))
            self.current = patch
            self.program = self.kept[patch]
            self.log("rig %d loaded with program %d" % (patch, self.program))
        return dict(patch=self.current), (), 0

    def program_select(self, program, direct):
        if direct and program < self.PROGRAMS:
            self.program = self.kept[self.current] = program
        elif not direct and program <= self.PROGRAMS:
            self.program = self.kept[self.current] if program == self.PROGRAMS else program
        self.log("rig %d program %d%s" % (self.current, self.program, " (direct)" if direct else ""))
        return dict(scene=self.program), (), 0

    def handlers(self):
        h = super().handlers()
        h.update({
            31: lambda f: (dict(patch=self.current, word=f["value"]), (), 0),
            34: lambda f: (dict(scene=self.program), (), 0),
            35: lambda f: self.program_select(f["scene"], f["flag"]),
        })
        return h

    def serve(self, peer):
        super().serve(peer)
        select = peer.handlers[(2, 26)]

        def report(m):
            select(m)
            peer.notify(27, scene=self.program)
            peer.notify(134, value=120)
        peer.on(26, report)


# --- an effect unit of twelve parameters and its picture ---------------------------------

def lz4_block(data):
    """data as one LZ4 block, packed by the system's liblz4."""
    import ctypes
    import ctypes.util
    lib = ctypes.CDLL(ctypes.util.find_library("lz4") or "liblz4.so.1")
    bound = lib.LZ4_compressBound(len(data))
    out = ctypes.create_string_buffer(bound)
    n = lib.LZ4_compress_default(data, out, len(data), bound)
    if n <= 0:
        raise RuntimeError("LZ4_compress_default failed")
    return out.raw[:n]


PICTURE_SIDE, PICTURE_STRIDE = 150, 300
PICTURE_PIXELS = PICTURE_SIDE * PICTURE_SIDE * 3   # RGB565 colour, then the alpha plane
EFFECT_PICTURE_MAGIC = 0x42474D47                  # "GMGB"


def picture_pixels(seed=7):
    """The picture's unpacked bytes: rows of stripes that change every 300 bytes."""
    return bytes(((i // 300) * 3 + seed + (0 if i % 300 < 150 else 0x40)) & 0xFF for i in range(PICTURE_PIXELS))


def picture_file(pixels):
    """A ".lz4" picture file: the image header (RGB565A8, 150x150, stride 300),
    the compression record (method 2, packed and unpacked sizes), the block."""
    packed = lz4_block(pixels)
    return (struct.pack("<BBHHHHH", 0x19, 0x14, 0, PICTURE_SIDE, PICTURE_SIDE, PICTURE_STRIDE, 0)
            + struct.pack("<III", 2, len(packed), len(pixels)) + packed)


class FixtureUnit:
    """One effect on one unit as fxcore serves it to the editor: twelve
    parameters (ranges 1, 2, 5, 40, 2000; two-option rows; a split point;
    note glyph codes 22..26 in value texts), the initial value in the
    descriptor at offset 41, the current values in the value answers, and a
    picture written into the EffectPictureBlock before EffectImage is answered.
    serve(peer) answers 29, 17, 16, 60, 18, 19, 25, 255; drop = {cmd: n}
    leaves the first n requests of cmd unanswered. .values, .asked (cmd, fields)."""

    # name, minimum, maximum, initial, split, value text, two option texts
    PARAMS = (
        ("Level", 0, 2000, 1200, 0, "60.0", None),
        ("Gain", 0, 40, 25, 0, "25", None),
        ("Tone", 0, 5, 2, 0, "2", None),
        ("Mode", 0, 1, 1, 0, "", ("Soft", "Hard")),
        ("Voice", 0, 2, 1, 0, "Mid", None),
        ("Time", 0, 4, 2, 0, "\x18", None),             # a quarter note
        ("Split", 0, 40, 20, 20, "C#2", None),
        ("Bass", 0, 40, 10, 0, "10", None),
        ("Treble", 0, 40, 30, 0, "30", None),
        ("Mix", 0, 2000, 1000, 0, "50%", None),
        ("Boost", 0, 1, 0, 0, "", ("Off", "On")),
        ("Sync", 0, 4, 0, 0, "\x16\x17\x18\x19\x1a", None),  # every note glyph
    )
    NOTES = "\x16\x17\x18\x19\x1a"   # thirty-second to half note

    def __init__(self, unit=0, name="Demo Boost", caption="BOOST", category=3, type_id=0x0301,
                 on=1, picture=None, drop=None):
        self.unit, self.name, self.caption = unit, name, caption
        self.category, self.type_id, self.on = category, type_id, on
        self.values = [p[3] for p in self.PARAMS]
        self.picture = picture if picture is not None else picture_file(picture_pixels())
        self.drop = dict(drop or {})
        self.asked = []

    def text(self, i):
        """The value text of parameter i at its current value."""
        name, lo, hi, init, split, text_, options = self.PARAMS[i]
        v = self.values[i]
        if options:
            return options[v - lo]
        if name in ("Time", "Sync"):
            return self.NOTES[v] if name == "Time" else self.NOTES[v:] + self.NOTES[:v]
        if v == init:
            return text_
        if hi == 2000:
            return "%.1f" % (v / 20.0) if name == "Level" else "%d%%" % (v // 20)
        return "%d" % v

    def _value(self, peer, m, i):
        peer.answer(m, unit=self.unit, param=i, value=self.values[i] & 0xFFFFFFFF, text=self.text(i))

    def _mine(self, f):
        return f.get("unit", f.get("patch")) == self.unit

    def serve(self, peer):
        self.window = peer.window("EffectPictureBlock")

        def dropped(m):
            if self.drop.get(m.cmd, 0) > 0:
                self.drop[m.cmd] -= 1
                return True
            return False

        def handle(m):
            f = peer.fields(m)
            self.asked.append((m.cmd, f))
            if dropped(m):
                return
            if m.cmd == 29:
                unit_fields = {"patch": f["patch"], "category%d" % self.unit: self.category,
                               "on%d" % self.unit: self.on, "type%d" % self.unit: self.type_id,
                               "missing%d" % self.unit: 3}
                return peer.answer(m, **unit_fields)
            if m.cmd == 17:
                n = len(self.PARAMS) if f["unit"] == self.unit else 0
                return peer.answer(m, unit=f["unit"], count=n)
            if m.cmd == 25:
                return peer.answer(m, unit=f["unit"], name0=self.name if f["unit"] == self.unit else "",
                                   name1=self.caption)
            if m.cmd == 255:
                if f["unit"] != self.unit:
                    return peer.answer(m, status=1, unit=f["unit"])
                self.window.set_u32(0, 0)
                self.window.set_u32(4, len(self.picture))
                self.window.write(8, self.picture)
                self.window.set_u32(0, EFFECT_PICTURE_MAGIC)   # the magic last
                return peer.answer(m, unit=f["unit"])
            i = f.get("param", 0)
            if f["unit"] != self.unit or i >= len(self.PARAMS):
                return peer.reply(m, status=1)
            name, lo, hi, init, split, text_, options = self.PARAMS[i]
            if m.cmd == 16:
                two = options is not None
                return peer.answer(m, index=i, name=name, minimum=lo, maximum=hi, value=init, split=split,
                                   text=self.text(i), text_kind=2 if two else 0,
                                   alt0=options[0] if two else "", alt1=options[1] if two else "")
            if m.cmd == 18:
                self.values[i] = max(lo, min(hi, struct.unpack("<i", struct.pack("<I", f["value"]))[0]))
            elif m.cmd == 19:
                self.values[i] = max(lo, min(hi, self.values[i] + f["steps"]))
            self._value(peer, m, i)

        for cmd in (29, 17, 16, 60, 18, 19, 25, 255):
            peer.on(cmd, handle)


def serve_main(argv):
    """link_peer.py serve BOARD_ROOT [fixture] [programs]: fxcore's side for an
    in-process panel until its standard input closes or its parent ends: the
    greeting and, with "fixture", the fixture unit on unit 0; with "programs",
    the program store and StartupDone after the greeting, as fxcore sends it.
    Prints each message it gets, and after what it read was handled the
    bytes read and written on each tty so far ("counts read R0..R4 wrote
    W0..W4"): an in-process panel on virtual time waits for that line before
    it lets time pass."""
    peer = LinkPeer(argv[0], timeout=30.0)
    if "fixture" in argv[1:]:
        FixtureUnit(unit=0).serve(peer)
    programs = "programs" in argv[1:]
    if programs:
        ProgramStore().serve(peer)
    peer.greet()
    if programs:
        peer.send(2, panel_peer.CMD_STARTUP_DONE, NTF)
    print("serving", flush=True)
    parent = os.getppid()
    counted = None
    while os.getppid() == parent:
        r, _, _ = select.select([sys.stdin], [], [], 0)
        if r and not os.read(sys.stdin.fileno(), 64):
            break
        counts = (tuple(peer.read_bytes), tuple(peer.wrote_bytes))
        if counts != counted:
            print("counts read %s wrote %s" % (" ".join(map(str, counts[0])), " ".join(map(str, counts[1]))),
                  flush=True)
            counted = counts
        for m in peer.poll(0.02, first=True):
            print("ch %d cmd %d kind %d %s" % (m.ch, m.cmd, m.kind, m.payload[:12].hex()), flush=True)
    peer.close()


class TypeRegistry:
    """fxcore's effect type registry and one patch's chain as the type list and
    chain editing see them: over 100 built-in drives, NAM and DAZ models of
    every sub-kind (some from a captured source), IR cabinets, a few types
    too heavy to place, and the routing tools. serve(peer) answers the count,
    page, type-info and load commands, and type changes, deletes and chain
    moves change the chain as fxcore's would (moves refused with its codes)."""

    PAGE, UNITS, TOP_END = 10, 14, 6
    SPLITTER, LINE_SELECTOR, MIXER = 0x1C000030, 0x1C000035, 0x1C000040
    NAM, DAZ = 23, 20

    def __init__(self):
        t = []

        def add(category, number, name, sub_kind=0, source=0, unavailable=0, share=5):
            t.append(dict(type=(category << 24) | number, name=name, category=category, sub_kind=sub_kind,
                          source=source, unavailable=unavailable, share=share))
        for i, (kind, source) in enumerate([(1, 0), (1, 1), (2, 0), (2, 1), (4, 0), (4, 1)]):
            add(self.NAM, i + 1, "NAM %s %d" % ({1: "Drive", 2: "Amp", 4: "Rig"}[kind], i), kind, source, share=30)
            add(self.DAZ, i + 1, "DAZ %s %d" % ({1: "Drive", 2: "Amp", 4: "Rig"}[kind], i), kind, share=25)
        for i in range(120):
            add(3, i + 1, "Drive %03d" % (i + 1), unavailable=1 if i in (7, 50) else 0)
        for i in range(12):
            add(4, i + 1, "Amp %02d" % (i + 1), share=15)
        for i in range(6):
            add(27, i + 1, "IR Cab %d" % (i + 1))
            add(5, i + 1, "Cab %d" % (i + 1))
        add(1, 1, "Compressor")
        add(8, 1, "Tape Echo", unavailable=1, share=60)
        add(8, 2, "Digital Delay")
        for number, name in [(0x20, "FX Loop"), (0x23, "Send"), (0x26, "Return"), (0x30, "Splitter"),
                             (0x35, "Line Selector"), (0x40, "Mixer")]:
            add(28, number, name)
        self.types = t
        self.by_type = {e["type"]: e for e in t}
        self.chain = [0] * self.UNITS      # type id per unit, 0 empty
        self.on = [1] * self.UNITS
        self.matches = []
        self.mask = 0
        self.moves = []                   # (from, to, code) in arrival order

    # The registry.
    def count(self, n, categories, flags, unit):
        wanted = list(categories[:min(n, 8)])
        self.mask = sum(1 << c for c in set(wanted) if c < 32)
        self.matches = [e for e in self.types if e["category"] in wanted
                        and (e["category"] not in (self.NAM, self.DAZ) or e["sub_kind"] & flags)]
        current = self.chain[unit] if unit < self.UNITS else 0
        rows = [i for i, e in enumerate(self.matches[:100]) if e["type"] == current]
        return dict(mask=self.mask, count=len(self.matches), position=rows[0] if rows else -1), (), 0

    def page(self, first):
        rows = self.matches[first:first + self.PAGE] if first < len(self.matches) else []
        present = sum(1 << c for c in {e["category"] for e in self.matches} if c < 32)
        return (dict(mask=self.mask, first=first, n=len(rows), total=len(self.matches), present=present),
                [dict(e) for e in rows], 0)

    def type_info(self, unit):
        return dict(unit=unit, type=self.chain[unit] if unit < self.UNITS else 0), (), 0

    def load(self, unit):
        fields = dict(total=0, limit=100, left_out=unit if unit < self.UNITS else 0xFF, spare=0, share=0.0)
        for u in range(self.UNITS):
            e = self.by_type.get(self.chain[u])
            used = e["share"] if e and u != unit else 0
            fields.update({"load%d" % u: used, "present%d" % u: 1 if used else 0,
                           "name%d" % u: e["name"][:20] if e else "", "spare%d" % u: 0})
            fields["total"] += used
        return fields, (), 0

    # The chain.
    def routing(self, kind):
        types = (self.SPLITTER, self.LINE_SELECTOR) if kind == "split" else (self.MIXER,)
        at = [u for u in range(self.UNITS) if self.chain[u] in types]
        return at[0] if at else -1

    def move(self, source, destination):
        if source >= self.UNITS or destination >= self.UNITS:
            code = 2
        else:
            after = list(self.chain)
            after.insert(destination, after.pop(source))
            s = [u for u in range(self.UNITS) if after[u] in (self.SPLITTER, self.LINE_SELECTOR)]
            m = [u for u in range(self.UNITS) if after[u] == self.MIXER]
            if any(u > self.TOP_END for u in s + m):
                code = 1                   # a routing unit would leave the top row
            elif s and m and m[0] < s[0]:
                code = 2                   # the mixer before the split point
            else:
                code = 0
                self.chain = after
                self.on.insert(destination, self.on.pop(source))
        self.moves.append((source, destination, code))
        return dict(result=code, from_=source, to=destination), (), 0 if code == 0 else 2

    def type_change(self, unit, type_id):
        if unit < self.UNITS and type_id in self.by_type:
            self.chain[unit] = type_id
            self.on[unit] = 1
        return dict(unit=unit, count=4, on=self.on[unit] if unit < self.UNITS else 0, scene=0), (), 0

    def delete(self, unit):
        if unit < self.UNITS:
            self.chain[unit] = 0
        return dict(unit=unit), (), 0

    def unit_list(self, patch):
        fields = dict(patch=patch)
        for u in range(self.UNITS):
            e = self.by_type.get(self.chain[u])
            fields.update({"category%d" % u: e["category"] if e else 0, "on%d" % u: self.on[u],
                           "preset%d" % u: 0, "type%d" % u: self.chain[u],
                           "sub_kind%d" % u: e["sub_kind"] if e else 0, "missing%d" % u: 0,
                           "source%d" % u: e["source"] if e else 0})
        return fields, (), 0

    def handlers(self):
        """cmd -> function(request fields) -> (answer fields, entries, status)."""
        return {
            23: lambda f: self.count(f["n"], f["categories"], f["flags"], f["unit"]),
            24: lambda f: self.page(f["first"]),
            59: lambda f: self.type_info(f["unit"]),
            257: lambda f: self.load(f["unit"]),
            21: lambda f: self.move(f["from_"], f["to"]),
            15: lambda f: self.type_change(f["unit"], f["type"]),
            20: lambda f: self.delete(f["unit"]),
            29: lambda f: self.unit_list(f["patch"]),
        }

    serve = RigStore.serve


if __name__ == "__main__" and sys.argv[1:2] == ["serve"]:
    serve_main(sys.argv[2:])
