#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer as fxcore's MIDI relay
(channel 4) and its file service over a temporary folder (channel 3), and a
computer editor (sysex_editor.py) on the Bluetooth MIDI link: the descriptor
byte for byte; a 10 KB file written in 512-byte Writes lands in the folder
at Close and reads back equal (zlib CRCs); a Read of 1000 gives at most 512;
a Write with a wrong CRC writes nothing; a 255-character path reaches
channel 3 whole; "cloud_server.txt" is refused over Bluetooth for writing and
unlinking, opened for reading; directory entries; a NAM list apply's result
frame; an answer that never comes gives value 0, status 6 and the failure flag.
    panelfw_file_run.py SOURCE_DIR PANELFW"""
import os
import sys
import tempfile
import time
import zlib

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, NTF, start_panelfw  # noqa: E402
from run_helpers import text  # noqa: E402
import sysex_editor as editor  # noqa: E402


def ask(peer, msg):
    """Sends msg to the Bluetooth port in pieces; the whole answer back."""
    start = len(peer.ble_out)
    for i in range(0, len(msg), 256):
        peer.send(4, 1, NTF, 0, msg[i:i + 256])
    return peer.ble_message(start)[0]


def ops(peer, since):
    return [op for op, _ in peer.file_ops[since:]]


with tempfile.TemporaryDirectory() as work:
    board, env, log, fw = start_panelfw(src, panelfw, work)
    files = os.path.join(work, "files")
    os.makedirs(os.path.join(files, "music"))
    try:
        peer = LinkPeer(board)
        peer.relay_midi()
        silent = set()
        peer.serve_files(files, silent)
        peer.greet()
        # Bluetooth input is answered once the MIDI engine has started
        peer.until("the MIDI engine", lambda: "[MidiData] shm" in text(log.name), 40)
        peer.notify(3, ch=4, up=1)
        peer.poll(0.2)

        d = ask(peer, editor.ft_descriptor())
        assert d == bytes([0xF0, 0x7D, 0x00, 0x6E, 0x66, 0x04, 0x02, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0xF7]), d

        # 10 KB in 512-byte writes, then read back in asks of 1000.
        data = bytes((i * 131 + (i >> 8)) & 0xFF for i in range(10240))
        h = editor.parse_ft(ask(peer, editor.ft_open("/music/take1.wav", 1)))["value"]
        assert h != 0
        for at in range(0, len(data), 512):
            got = editor.parse_ft(ask(peer, editor.ft_write(h, data[at:at + 512])))
            assert got == {"kind": "value", "op": 0x23, "value": 512}, got
        at = len(peer.file_ops)
        bad = editor.parse_ft(ask(peer, editor.ft_write(h, b"x" * 512, crc=1)))
        assert bad["value"] == 0 and ops(peer, at) == [], (bad, ops(peer, at))
        assert editor.parse_ft(ask(peer, editor.ft_close(h))) == {"kind": "status", "code": 0}
        with open(os.path.join(files, "music", "take1.wav"), "rb") as f:
            assert f.read() == data
        length = editor.parse_ft(ask(peer, editor.ft_file_length("/music/take1.wav")))
        assert length["value"] == 10240, length
        h = editor.parse_ft(ask(peer, editor.ft_open("/music/take1.wav", 0)))["value"]
        back = b""
        while True:
            r = editor.parse_ft(ask(peer, editor.ft_read(h, 1000)))
            assert r["kind"] == "read" and r["crc_ok"] and len(r["data"]) <= 512, r
            if not r["data"]:
                break
            back += r["data"]
        assert zlib.crc32(back) == zlib.crc32(data) and back == data
        ask(peer, editor.ft_close(h))

        # A 255-character path arrives whole.
        long_path = "/" + "p" * 254
        ask(peer, editor.ft_open(long_path, 0))
        opened = [f for op, f in peer.file_ops if op == 1]
        assert opened[-1]["path"] == long_path, len(opened[-1]["path"])

        # The cloud server file: no write or unlink over Bluetooth, reading forwarded.
        at = len(peer.file_ops)
        assert editor.parse_ft(ask(peer, editor.ft_open("/etc/cloud_server.txt", 1)))["value"] == 0
        assert editor.parse_ft(ask(peer, editor.ft_unlink("/etc/cloud_server.txt"))) == {"kind": "status", "code": 6}
        assert ops(peer, at) == [], ops(peer, at)
        ask(peer, editor.ft_open("/etc/cloud_server.txt", 0))
        assert ops(peer, at) == [1]

        # Entries of a directory, names LSB-first packed, then the end.
        with open(os.path.join(files, "music", "b.txt"), "wb") as f:
            f.write(b"12345")
        first = editor.parse_ft(ask(peer, editor.ft_find_first("/music")))
        nxt = editor.parse_ft(ask(peer, editor.ft_find_next()))
        end = editor.parse_ft(ask(peer, editor.ft_find_next()))
        assert (first["found"], first["name"], first["size"]) == (1, "b.txt", 5), first
        assert (nxt["found"], nxt["name"], nxt["size"], nxt["failed"]) == (1, "take1.wav", 10240, 0), nxt
        assert (end["found"], end["failed"]) == (0, 0), end
        assert editor.parse_ft(ask(peer, editor.ft_find_close())) == {"kind": "status", "code": 0}
        assert editor.parse_ft(ask(peer, editor.ft_unlink("/music/b.txt"))) == {"kind": "status", "code": 0}
        assert not os.path.exists(os.path.join(files, "music", "b.txt"))
        disk = editor.parse_ft(ask(peer, editor.ft_disk_free()))
        assert disk["words"] == (1 << 30, 1 << 29), disk

        # A NAM list apply: fxcore's result reaches the port that asked.
        peer.on(263, lambda m: peer.notify(264, code=0, slot=2, reg=3, missing=0))
        got = ask(peer, editor.list_apply(0x54, 0))
        assert got == bytes([0xF0, 0x7D, 0x00, 0x6E, 0x64, 0x54, 0x11, 0, 2, 0, 3, 0, 0, 0, 0xF7]), got
        assert editor.parse_list_result(got) == (0x54, 0x11, 0, 2, 3, 0)

        # No answer from channel 3: after 3 s value 0, status 6, failure flag 1.
        silent.update({1, 5, 7})
        t0 = time.monotonic()
        assert editor.parse_ft(ask(peer, editor.ft_open("/music/x", 0)))["value"] == 0
        assert time.monotonic() - t0 >= 2.5
        assert editor.parse_ft(ask(peer, editor.ft_unlink("/music/x")))["code"] == 6
        assert editor.parse_ft(ask(peer, editor.ft_find_next()))["failed"] == 1
        assert fw.poll() is None, "panelfw ended"
        peer.close()
    except BaseException:
        log.seek(0)
        sys.stderr.write("".join(log.readlines()[-40:]))
        raise
    finally:
        fw.terminate()
        fw.wait(5)
print("ok")
