#!/usr/bin/python3
"""File transfer end to end: the Python test panel uploads a NAM model, its
picture and a new nam_list.json over channel 3, has the list applied (263 ->
NTF 264 code 0 and 267), finds the type in the type list (24), installs it in
unit 1 (15), reads its picture through the picture block (255), and output 1
differs from a dry run. A run of its own moves 4 MiB each way over channel 3
and prints the slowest request against the panel's 3000 ms time-out.

    file_transfer_peer.py FXCORE SOURCE_DIR CODEC_PLUGIN EFX_DATA PICTURE_TOOL
"""
import json
import math
import os
import struct
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(sys.argv[2], "tests/support/peers"))
import panel_peer as pp  # noqa: E402

check = pp.check
CH_FILE = 3
WINDOW, WINDOW_SIZE = 0x81200000, 0xF0414
PICTURE, PICTURE_SIZE = 0x81100000, 8 + 65536
NEW_TYPE = 0x17000020
NAM = "/usr/local/R382/nam_data/"


class Files:
    """The panel's file-transfer client over channel 3 and the window."""

    def __init__(self, peer):
        self.peer = peer
        self.win = peer.window(WINDOW, WINDOW_SIZE)
        self.slowest = (0.0, "")

    def call(self, op, payload=b"", length=None):
        t = time.monotonic()
        self.peer.send(CH_FILE, op, pp.REQ, payload=payload)
        m = self.peer.expect(op, ch=CH_FILE, timeout=3.0, status=0, length=length)
        spent = time.monotonic() - t
        if spent > self.slowest[0]:
            self.slowest = (spent, "op %d" % op)
        return m

    def open(self, path, mode):
        m = self.call(1, pp.words(mode) + pp.text(path, 256), length=8)
        check(m.u32(0) == 1, "Open %s refused" % path)
        return m.u32(1)

    def put(self, path, data):
        h = self.open(path, 1)
        for at in range(0, len(data), 512):
            part = data[at:at + 512]
            self.win.write(0x210, part)
            n = self.call(4, pp.words(h, len(part)), length=4).u32(0)
            check(n == len(part), "Write of %s took %d of %d" % (path, n, len(part)))
        self.call(2, pp.words(h), length=0)
        size = self.call(9, pp.text(path, 256), length=8)
        check(size.u32(0) == 1 and size.u32(1) == len(data), "FileLength of %s: %r" % (path, size.payload))

    def get(self, path):
        h = self.open(path, 0)
        out = bytearray()
        while True:
            n = self.call(3, pp.words(h, 512), length=4).u32(0)
            if n == 0:
                break
            out += self.win.read(0x10, n)
        self.call(2, pp.words(h), length=0)
        return bytes(out)

    def close(self):
        self.win.close()


def write_input(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * 110 * i / 48000)))
                               for i in range(20 * 48000)))


def tail_samples(path, skip_s=0.5, span_s=0.5):
    with wave.open(path, "rb") as w:
        n, ch = w.getnframes(), w.getnchannels()
        w.setpos(max(0, n - int((skip_s + span_s) * 48000)))
        data = w.readframes(int(span_s * 48000))
    return struct.unpack("<%di" % (len(data) // 4), data)[::ch]


def rms(s):
    return math.sqrt(sum((x / 2147483648.0) ** 2 for x in s) / max(1, len(s)))


def measured(files):
    """4 MiB up and back down; the slowest request and the throughput."""
    data = os.urandom(4 << 20)
    files.slowest = (0.0, "")
    t = time.monotonic()
    files.put("/usr/local/R382/capture/big.bin", data)
    up = time.monotonic() - t
    t = time.monotonic()
    back = files.get("/usr/local/R382/capture/big.bin")
    down = time.monotonic() - t
    check(back == data, "the 4 MiB file came back different")
    print("channel 3: 4 MiB up %.2f s (%.0f KiB/s), down %.2f s (%.0f KiB/s); slowest request %.1f ms (%s) = %.1f %% "
          "of the 3000 ms time-out" % (up, 4096 / up, down, 4096 / down, files.slowest[0] * 1000, files.slowest[1],
                                       files.slowest[0] / 3.0 * 100))


def upload_model(peer, board, files):
    model = open(os.path.join(board, NAM[1:], "demo_drive.knam"), "rb").read()
    # A picture of its own, made for the new name.
    path = os.path.join(board, "tmp", "my_amp.lz4")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    check(os.system("'%s' '%s' my_amp" % (sys.argv[5], path)) == 0, "picture tool failed")
    picture = open(path, "rb").read()
    lst = json.load(open(os.path.join(board, NAM[1:], "nam_list.json")))
    lst["slots"].append({"slot": 2, "type_num": "0x%08X" % NEW_TYPE, "filename": "my_amp.knam",
                         "gear_type": "head", "lu_effect_id": ""})
    files.put(NAM + "my_amp.knam", model)
    files.put(NAM + "my_amp.lz4", picture)
    files.put(NAM + "nam_list.json.new", json.dumps(lst, indent=2).encode())

    peer.send(pp.CH_UI, 263, pp.REQ, payload=pp.words(1))
    r = peer.expect(264, pp.NTF, timeout=30, length=16)
    check(r.u32(0) == 0, "NTF 264 %r" % r.payload)
    peer.expect(267, pp.NTF, timeout=10)

    query = bytes([1, 23, 0, 0, 0, 0, 0, 0, 0]) + pp.words(0xFF, 0, 1)
    peer.send(pp.CH_UI, 24, pp.REQ, payload=query)
    listed = peer.expect(24)
    ids = [struct.unpack_from("<I", listed.payload, 20 + 41 * k)[0] for k in range(listed.u32(2))]
    check(NEW_TYPE in ids, "type list %s" % [hex(i) for i in ids])

    r = peer.ask(15, 1, NEW_TYPE, status=0, length=16)
    check(r.u32(0) == 1 and r.u32(1) > 0, "RES 15 %r" % r.payload)
    peer.send(pp.CH_UI, 235, pp.REQ, payload=pp.words(1, 1))
    peer.expect(22, length=8)

    peer.ask(255, 1, status=0, length=4)
    block = peer.window(PICTURE, PICTURE_SIZE)
    check(block.read(0, 4) == b"GMGB" and block.u32(4) == len(picture), "picture block header")
    check(block.read(8, len(picture)) == picture, "picture block holds the uploaded picture")
    block.close()


def run(model, work):
    """model None: the measured transfer only; False: the dry run; True: with the uploaded model."""
    out = tempfile.mkdtemp(dir=work)
    env = {"FX_SIM_INPUT": os.path.join(work, "in.wav"), "FX_SIM_OUTPUT": out}
    args = ["--last-patch", "4", "--codec-plugin", sys.argv[3], "--efx-data", sys.argv[4]]
    with pp.Instrument(sys.argv[1], sys.argv[2], args, env=env) as ins:
        ins.opened()
        files = Files(ins.peer)
        if model:
            upload_model(ins.peer, ins.board, files)
        elif model is None:
            measured(files)
        files.close()
        ins.peer.pump(2.0)
        rc = ins.power_off()
        check(rc == 0, "exit status %r" % rc)
        return tail_samples(os.path.join(out, "out1.wav")), pp.missed_periods(ins.output())


def main():
    work = tempfile.mkdtemp(prefix="file_transfer.", dir=os.environ.get("TMPDIR"))
    write_input(os.path.join(work, "in.wav"))
    run(None, work)
    tails = {}
    for model in (False, True):
        tail = pp.kept_time(lambda: run(model, work))
        if tail is None:
            return 77
        tails[model] = tail
    os.system("rm -rf '%s'" % work)
    dry, wet = tails[False], tails[True]
    check(rms(dry) > 1e-3, "no signal on output 1")
    diff = rms([a - b for a, b in zip(dry, wet)])
    check(diff > 0.05 * rms(dry), "output 1 with the model equals the dry run (difference %.5f)" % diff)
    print("ok (dry %.5f, with the model %.5f, difference %.5f)" % (rms(dry), rms(wet), diff))
    return 0


if __name__ == "__main__":
    pp.run_test(main)
