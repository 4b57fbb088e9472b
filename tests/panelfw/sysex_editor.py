#!/usr/bin/python3
"""A computer editor's side of the instrument's system-exclusive protocol,
written from the protocol's description: frames, 7-bit number groups, both
packings and the two CRC conventions (zlib.crc32).

As a program:
  sysex_editor.py selftest
  sysex_editor.py check-dump DUMP DATA PATCH   a 0x45 dump of DATA for PATCH
  sysex_editor.py check-lsb PACKED DATA        LSB-first packing of DATA
"""
import sys
import zlib

MANUFACTURER = 0x7D
DEVICE = 0x6E


def frame(cmd, data=b""):
    return bytes([0xF0, MANUFACTURER, 0x00, DEVICE, cmd]) + bytes(data) + b"\xF7"


def encode(value, groups):
    value &= (1 << (7 * groups)) - 1 if groups < 10 else (1 << 64) - 1
    return bytes((value >> (7 * i)) & 0x7F for i in range(groups))


def encode32(value):
    return encode(value & 0xFFFFFFFF, 5)


def decode(data, groups=None):
    groups = len(data) if groups is None else groups
    v = 0
    for i in range(groups):
        v |= (data[i] & 0x7F) << (7 * i)
    return v & 0xFFFFFFFF


def patch_parts(p):
    return encode(p // 200, 2) + encode((p % 200) // 10, 2) + encode(p % 10, 2)


def packed_length(n):
    return 8 * (n // 7) + (0 if n % 7 == 0 else n % 7 + 1)


def _pack(data, bit):
    out = bytearray()
    for at in range(0, len(data), 7):
        group = data[at:at + 7]
        top = 0
        for i, b in enumerate(group):
            if b & 0x80:
                top |= 1 << bit(i)
        out.append(top)
        out.extend(b & 0x7F for b in group)
    return bytes(out)


def _unpack(packed, bit):
    out = bytearray()
    for at in range(0, len(packed), 8):
        top = packed[at]
        for i, b in enumerate(packed[at + 1:at + 8]):
            out.append((b & 0x7F) | (((top >> bit(i)) & 1) << 7))
    return bytes(out)


def pack_msb(data):
    return _pack(data, lambda i: 6 - i)


def unpack_msb(packed):
    return _unpack(packed, lambda i: 6 - i)


def pack_lsb(data):
    return _pack(data, lambda i: i)


def unpack_lsb(packed):
    return _unpack(packed, lambda i: i)


def file_crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def dump_crc(data):
    return file_crc(data) ^ 0xFFFFFFFF


def parse_dump(msg):
    """A 0x45 dump -> (patch, size, data, crc_ok); raises ValueError."""
    if len(msg) < 19 or msg[0] != 0xF0 or msg[-1] != 0xF7 or msg[1] != MANUFACTURER or msg[4] != 0x45:
        raise ValueError("not a patch dump")
    if any(b >= 0x80 for b in msg[1:-1]):
        raise ValueError("a data byte with bit 7")
    patch = 200 * decode(msg[5:7]) + 10 * decode(msg[7:9]) + decode(msg[9:11])
    size = decode(msg[11:13])
    packed = msg[13:13 + packed_length(size)]
    data = unpack_msb(packed)
    crc = decode(msg[13 + packed_length(size):13 + packed_length(size) + 5])
    if 13 + packed_length(size) + 6 != len(msg):
        raise ValueError("length %d for size %d" % (len(msg), size))
    return patch, size, data, crc == dump_crc(data)


def selftest():
    assert [packed_length(n) for n in (0, 1, 7, 8, 9588)] == [0, 2, 8, 10, 10958]
    ff = b"\xFF" * 10
    assert pack_msb(ff)[0] == 0x7F and pack_msb(ff)[8] == 0x70
    assert pack_lsb(ff)[0] == 0x7F and pack_lsb(ff)[8] == 0x07
    assert encode32(dump_crc(b"")) == bytes([0x7F, 0x7F, 0x7F, 0x7F, 0x0F])
    assert file_crc(b"") == 0
    assert encode32(-6) == bytes([0x7A, 0x7F, 0x7F, 0x7F, 0x0F])
    assert patch_parts(199) == bytes([0x00, 0x00, 0x13, 0x00, 0x09, 0x00])
    data = bytes(range(256)) * 3
    assert unpack_msb(pack_msb(data)) == data and unpack_lsb(pack_lsb(data)) == data
    return 0


def main(argv):
    if argv[1:2] == ["selftest"]:
        return selftest()
    if argv[1:2] == ["check-dump"]:
        dump = open(argv[2], "rb").read()
        data = open(argv[3], "rb").read()
        patch, size, got, crc_ok = parse_dump(dump)
        ok = patch == int(argv[4]) and size == 9588 and crc_ok and got == data.ljust(9588, b"\0")
        print("patch=%d size=%d crc=%s data=%s" % (patch, size, crc_ok, got == data.ljust(9588, b"\0")))
        return 0 if ok else 1
    if argv[1:2] == ["check-lsb"]:
        packed = open(argv[2], "rb").read()
        data = open(argv[3], "rb").read()
        return 0 if pack_lsb(data) == packed and unpack_lsb(packed) == data else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
