#!/usr/bin/python3
"""build/bin/panelfw on a fresh board with LinkPeer as fxcore's MIDI relay
(channel 4) and a computer editor (sysex_editor.py) on the Bluetooth MIDI
link: the identity request is answered with the version digits, a stored
patch asked with 0x46 arrives as one 0x45 dump in writes of 20 bytes, a 0x45
write lands in the outgoing window byte for byte with the apply result as
its status.
    panelfw_midi_run.py SOURCE_DIR PANELFW"""
import os
import struct
import sys
import tempfile

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, NTF, REQ, start_panelfw  # noqa: E402
from run_helpers import text  # noqa: E402
import sysex_editor as editor  # noqa: E402


with tempfile.TemporaryDirectory() as work:
    board, env, log, fw = start_panelfw(src, panelfw, work)
    try:
        peer = LinkPeer(board)
        patch = bytes((i * 37 + (i >> 5)) & 0xFF for i in range(9588))
        peer.relay_midi(blocks={(1, 123): patch}, apply_result=0)
        peer.greet()
        # Bluetooth input is answered once the MIDI engine has started
        peer.until("the MIDI engine", lambda: "[MidiData] shm" in text(log.name), 40)
        peer.notify(3, ch=4, up=1)
        peer.poll(0.2)
        # Identity: the version is "----" until SystemVersionGet is answered.
        peer.send(4, 1, NTF, 0, bytes([0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7]))
        reply, at = peer.ble_message(0)
        assert reply == bytes([0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6E, 0x00, 0x2E, 0x00]) + b"----\xF7", reply
        # A stored patch dump, 20 bytes a write, each answered by the relay.
        peer.send(4, 1, NTF, 0, editor.frame(0x46, editor.patch_parts(123)))
        dump, end = peer.ble_message(at)
        assert all(len(w) <= 20 for w in peer.ble_out[at:end])
        number, size, data, crc_ok = editor.parse_dump(dump)
        assert (number, size, crc_ok, data == patch) == (123, 9588, True, True), (number, size, crc_ok)
        # A patch written by the editor: its bytes reach fxcore, the result is the status.
        block = bytes((i * 11) & 0xFF for i in range(3000))
        msg = editor.frame(0x45, editor.patch_parts(77) + editor.encode(len(block), 2) + editor.pack_msb(block)
                           + editor.encode32(editor.dump_crc(block)))
        for i in range(0, len(msg), 256):
            peer.send(4, 1, NTF, 0, msg[i:i + 256])
        status, end = peer.ble_message(end)
        assert status == editor.frame(0x00, b"\x00"), status
        assert peer.applied == [(1, 77, block)], [(k, a, len(d)) for k, a, d in peer.applied]
        assert fw.poll() is None, "panelfw ended"
        peer.close()
    finally:
        fw.terminate()
        fw.wait(5)
print("ok")
