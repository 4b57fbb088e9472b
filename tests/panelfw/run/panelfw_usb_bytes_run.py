#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one fresh board, a computer on
the panel's USB-MIDI sending what its MIDI driver can carry, not only whole
short frames: a stored patch dumped and written back as one 11 KB message
with timing clocks inside it (applied, CRC and all); frames that never end,
cut off by the driver or by a host's own packets, get no answer and the
next request is answered; the longest message is taken and one byte more
makes it vanish; bank select and program changes in running status, from
the driver and as single-byte packets, select the rig they name.
    panelfw_usb_bytes_run.py SOURCE_DIR PANELFW FXCORE"""
import os
import sys
import tempfile
import time

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import end_programs, new_board, print_tails, start_programs, stop_cleanly, wait  # noqa: E402
import sysex_editor as ed  # noqa: E402
from usb_editor import UsbEditor  # noqa: E402


def status(code):
    return ed.frame(0x00, bytes([code]))


def singles(data):
    """Each byte in a packet of its own (code index 0xF), as a host may."""
    return b"".join(bytes([0x0F, b, 0, 0]) for b in data)


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work)
    fw, fx, fw_log, fx_log = start_programs(panelfw, fxcore, board, env, work)
    try:
        pc = UsbEditor(src, env)
        pc.open()

        def answered(frame, want, seconds=30):
            """Sends frame (any bytes); the first message for which want()
            holds, after no other answer (notifications to the editor may
            come between)."""
            pc.send(frame)
            got = pc.messages(lambda g: any(want(m) for m in g), seconds)
            at = next(i for i, m in enumerate(got) if want(m))
            others = [m.hex() for m in got[:at] if m[4] in (0x00, 0x43, 0x45, 0x47)]
            assert not others, others
            return got[at]

        assert answered(ed.frame(0x50), lambda m: m[4] == 0x00) == status(0)
        device_status = answered(ed.frame(0x44), lambda m: m[4] == 0x43)
        device_info = answered(ed.frame(0x48), lambda m: m[4] == 0x47)
        assert len(device_status) == 30 and len(device_info) == 22, (device_status.hex(), device_info.hex())

        # A stored patch back as one long message, timing clocks inside it.
        dump = answered(ed.frame(0x46, ed.patch_parts(7)), lambda m: m[4] == 0x45)
        patch, size, data, crc_ok = ed.parse_dump(dump)
        assert (patch, size, crc_ok) == (7, 9588, True), (patch, size, crc_ok)
        clocked = b"".join(dump[at:at + 1000] + b"\xF8" for at in range(0, len(dump), 1000))
        assert answered(clocked, lambda m: m[4] == 0x00) == status(0)
        assert answered(ed.frame(0x46, ed.patch_parts(7)), lambda m: m[4] == 0x45) == dump

        # Frames without their end: the next request alone is answered.
        unended = ed.frame(0x44)[:-1]
        pc.send(unended)  # the driver keeps its last two bytes, then drops them at F0
        assert answered(ed.frame(0x48), lambda m: m[4] == 0x47) == device_info
        pc.send_packets(bytes([0x04, *unended[0:3], 0x06, *unended[3:5], 0x00]))  # all five, no F7
        assert answered(ed.frame(0x48), lambda m: m[4] == 0x47) == device_info

        # The longest message a port takes (an edit buffer too large to be
        # one), and one data byte more.
        longest = ed.frame(0x28, bytes(i & 0x7F for i in range(16383 - 6)))
        assert len(longest) == 16383
        assert answered(longest, lambda m: m[4] == 0x00) == status(7)
        pc.send(ed.frame(0x28, bytes(i & 0x7F for i in range(16384 - 6))))
        assert answered(ed.frame(0x44), lambda m: m[4] == 0x43) == device_status

        # Running status: bank 2 program 3 (rig 23) from the driver, then
        # bank 4 programs 1 and 5 (rig 45) as single-byte packets; the
        # current program asked until it is the one named.
        def channel_bytes():
            pc.pending += pc.read()
            out, inside = bytearray(), False
            for b in pc.pending:
                inside = (b == 0xF0) or (inside and b != 0xF7)
                if not inside and b not in (0xF7,):
                    out.append(b)
            return bytes(out)

        def ask_program():
            pc.send(ed.frame(0x33))
            time.sleep(0.2)

        for send, data, want in ((pc.send, b"\xB0\x00\x00\x20\x02\xC0\x03", b"\xB0\x00\x00\xB0\x20\x02\xC0\x03"),
                                 (lambda b: pc.send_packets(singles(b)), b"\xB0\x00\x00\x20\x04\xC0\x01\x05",
                                  b"\xB0\x00\x00\xB0\x20\x04\xC0\x05")):
            pc.pending = b""
            send(data)
            wait("rig %s" % want.hex(), lambda: want in channel_bytes(), 30, ask_program)

        stop_cleanly(fx, fx_log, fw_log)
        fx = None
    except AssertionError:
        print_tails(fw_log, fx_log, chars=20000)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
