#!/usr/bin/python3
"""A computer editor's side of the instrument's system-exclusive protocol,
written from the protocol's description: frames, 7-bit number groups, both
packings and the two CRC conventions (zlib.crc32).

As a program:
  sysex_editor.py selftest
  sysex_editor.py check-dump DUMP DATA PATCH   a 0x45 dump of DATA for PATCH
  sysex_editor.py check-lsb PACKED DATA        LSB-first packing of DATA
  sysex_editor.py check-capture CHUNK PNG      capture chunk 0 against the panel's PNG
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


def editor(sub, data=b"", device=DEVICE):
    """An editor command (0x64) frame; the factory station uses device 0."""
    return bytes([0xF0, MANUFACTURER, 0x00, device, 0x64, sub]) + bytes(data) + b"\xF7"


def rigset(fn, data=b""):
    return editor(0x51, bytes([0x00, fn]) + bytes(data))


def parse_rigset(msg):
    """A RigSet notification -> (echo, fn, data)."""
    if len(msg) < 9 or msg[:6] != bytes([0xF0, MANUFACTURER, 0x00, DEVICE, 0x64, 0x51]) or msg[-1] != 0xF7:
        raise ValueError("not a RigSet frame")
    return msg[6], msg[7], msg[8:-1]


def inspection(op, item, value=0):
    return editor(0x0F, bytes([op, item, value]), device=0)


def parse_inspection(msg):
    """An inspection reply -> (kind, fields): 1 read (item, value), 3 write
    (item, value), 6 checksum (state, text)."""
    if len(msg) < 9 or msg[:6] != bytes([0xF0, MANUFACTURER, 0x00, 0x00, 0x64, 0x0F]) or msg[-1] != 0xF7:
        raise ValueError("not an inspection reply")
    kind = msg[6]
    if kind == 1:
        return kind, (msg[7], msg[9])
    if kind == 3:
        return kind, (msg[7], msg[8])
    if kind == 6:
        return kind, (msg[7], msg[8:16].decode("ascii"))
    raise ValueError("inspection kind %d" % kind)


def capture_start(display):
    return editor(0x50, bytes([0x01, display, 0x00]), device=0)


def capture_ack(index):
    return editor(0x50, bytes([0x04, (index >> 7) & 0x7F, index & 0x7F]), device=0)


def parse_capture_chunk(msg):
    """A capture chunk -> (display, index, pixel bytes, crc_ok)."""
    if len(msg) < 18 or msg[:7] != bytes([0xF0, MANUFACTURER, 0x00, 0x00, 0x64, 0x50, 0x03]) or msg[-1] != 0xF7:
        raise ValueError("not a capture chunk")
    display = msg[7]
    index = msg[8] << 7 | msg[9]
    length = msg[10] << 7 | msg[11]
    packed = msg[12:-6]
    if len(packed) != packed_length(length):
        raise ValueError("packed %d bytes for %d" % (len(packed), length))
    data = unpack_msb(packed)
    return display, index, data, decode(msg[-6:-1]) == file_crc(data)


def read_png_rgb(path):
    """Rows of (r, g, b) of an 8-bit RGB or RGBA PNG without interlace (alpha dropped)."""
    raw = open(path, "rb").read()
    pos, idat, width, height, bpp = 8, b"", 0, 0, 3
    while pos < len(raw):
        n = int.from_bytes(raw[pos:pos + 4], "big")
        kind, body = raw[pos + 4:pos + 8], raw[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            if body[8] != 8 or body[9] not in (2, 6) or body[12] != 0:
                raise ValueError("not an 8-bit RGB PNG")
            bpp = 3 if body[9] == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    rows = png_unfilter(zlib.decompress(idat), width, height, bpp)
    return [[tuple(line[bpp * x:bpp * x + 3]) for x in range(width)] for line in rows]


def png_unfilter(data, width, height, bpp):
    """The inflated image data's rows with the PNG filters undone (bytes, width * bpp each)."""
    stride, rows, prev = width * bpp, [], bytes(width * bpp)
    for y in range(height):
        f, line = data[y * (stride + 1)], bytearray(data[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return rows


def rgb565_to_rgb(v):
    r, g, b = (v >> 11) & 0x1F, (v >> 5) & 0x3F, v & 0x1F
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def check_capture(chunk, png_path):
    """Chunk 0 of a capture (210 pixels, processor byte order) against row 0 of the PNG."""
    display, index, data, crc_ok = parse_capture_chunk(chunk)
    rows = read_png_rgb(png_path)
    pixels = [rgb565_to_rgb(data[i] | data[i + 1] << 8) for i in range(0, len(data), 2)]
    same = index == 0 and len(data) == 420 and pixels == rows[0][:210]
    print("display=%d index=%d crc=%s pixels=%s" % (display, index, crc_ok, same))
    return crc_ok and same


# --- file transfer (0x66): paths and file data LSB-first packed ---------------------------

def _path(path):
    raw = path.encode() if isinstance(path, str) else bytes(path)
    return encode(len(raw), 2) + pack_lsb(raw)


def ft(op, data=b""):
    return frame(0x66, bytes([op]) + bytes(data))


def ft_descriptor():
    return ft(0x02)


def ft_open(path, mode):
    return ft(0x20, encode32(mode) + bytes(5) + _path(path))


def ft_close(handle):
    return ft(0x21, encode32(handle))


def ft_read(handle, count):
    return ft(0x22, encode32(handle) + encode32(count))


def ft_write(handle, data, crc=None):
    crc = file_crc(data) if crc is None else crc
    return ft(0x23, encode32(handle) + encode32(len(data)) + pack_lsb(data) + encode32(crc))


def ft_unlink(path):
    return ft(0x24, _path(path))


def ft_find_first(path):
    return ft(0x25, bytes(3) + _path(path))


def ft_find_next():
    return ft(0x26)


def ft_find_close():
    return ft(0x27)


def ft_file_length(path):
    return ft(0x28, _path(path))


def ft_disk_free():
    return ft(0x29)


def ft_abort():
    return ft(0x2A)


def parse_ft(msg):
    """A 0x66 answer or a status frame -> dict: kind "status" (code), "value"
    (op, value), "read" (data, crc_ok), "entry" (op, found, directory, failed,
    name, size), "disk" (words) or "descriptor" (sizes)."""
    if len(msg) < 7 or msg[:4] != bytes([0xF0, MANUFACTURER, 0x00, DEVICE]) or msg[-1] != 0xF7:
        raise ValueError("not an answer frame")
    if msg[4] == 0x00:
        return {"kind": "status", "code": msg[5]}
    if msg[4] != 0x66:
        raise ValueError("not a file-transfer frame")
    if msg[5] == 0x03 and msg[6] == 0x29:
        return {"kind": "disk", "words": (decode(msg[11:16]), decode(msg[16:21]))}
    if msg[5] == 0x03:
        return {"kind": "value", "op": msg[6], "value": decode(msg[11:16])}
    if msg[6] == 0x02:
        return {"kind": "descriptor", "sizes": (decode(msg[9:14]), decode(msg[14:19]))}
    if msg[6] == 0x22:
        n = decode(msg[9:11])
        p = packed_length(n)
        data = unpack_lsb(msg[11:11 + p])[:n]
        if len(msg) != 17 + p:
            raise ValueError("read frame of %d bytes for %d" % (len(msg), n))
        return {"kind": "read", "data": data, "crc_ok": decode(msg[11 + p:16 + p]) == file_crc(data)}
    n = decode(msg[10:15])
    p = packed_length(n)
    return {"kind": "entry", "op": msg[6], "found": msg[7], "directory": msg[8], "failed": msg[9],
            "name": unpack_lsb(msg[15:15 + p])[:n].decode(errors="replace"), "size": decode(msg[15 + p:20 + p])}


# --- library and effect lists ------------------------------------------------------------

def list_apply(sub, flags):
    """0x54 NAM, 0x55 DAZ, 0x56 IR: take up the installed files."""
    return editor(sub, bytes([0x10, flags & 0x7F]))


def efx_list_apply():
    return editor(0x58, b"\x10")


def efx_list_change(payload):
    return editor(0x58, bytes([0x12]) + bytes(payload))


def efx_list_sync(data):
    return editor(0x58, bytes([0x14]) + bytes(data))


def usage_request():
    return editor(0x5B)


def usage_data(offset, chunk):
    return editor(0x5D, encode(offset, 4) + encode(chunk, 2))


def category_summary():
    return editor(0x59)


def category_page(k):
    return editor(0x63, bytes([k]))


def edited_query():
    return editor(0x5F)


def _signed14(b):
    return -1 if b[0] == 0x7F and b[1] == 0x7F else decode(b, 2)


def parse_list_result(msg):
    """A list result -> (sub, kind, code, a, b, c): 15-byte results give
    slot/idx (signed), reg, missing; the 12-byte sync result gives updated,
    idx and None."""
    if len(msg) < 12 or msg[:5] != bytes([0xF0, MANUFACTURER, 0x00, DEVICE, 0x64]) or msg[-1] != 0xF7:
        raise ValueError("not a list result")
    if len(msg) == 12:
        return msg[5], msg[6], msg[7], msg[8], _signed14(msg[9:11]), None
    return msg[5], msg[6], msg[7], _signed14(msg[8:10]), decode(msg[10:12]), decode(msg[12:14])


# --- PlayStudio (0x53) and NamCapture (0x57) ----------------------------------------------

def play_studio(op):
    return editor(0x53, bytes([op]))


def nam_capture(op, data=b""):
    return editor(0x57, bytes([op]) + bytes(data))


def parse_nam_capture(msg):
    """A NamCapture notification -> (kind, phase, value): kind "progress" (05),
    "step" (09) or "result" (0A)."""
    if len(msg) < 10 or msg[:6] != bytes([0xF0, MANUFACTURER, 0x00, DEVICE, 0x64, 0x57]) or msg[-1] != 0xF7:
        raise ValueError("not a NamCapture frame")
    if msg[6] == 0x05:
        return "progress", msg[7], decode(msg[8:13])
    return {0x09: "step", 0x0A: "result"}[msg[6]], msg[7], msg[8]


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
    assert parse_ft(ft(0x02)[:4] + bytes([0x66, 0x04, 0x02, 0, 0]) + encode32(512) * 2 + b"\x00\xF7")["sizes"] == (512, 512)
    assert parse_list_result(bytes([0xF0, 0x7D, 0, 0x6E, 0x64, 0x56, 0x11, 1, 0x7F, 0x7F, 3, 0, 5, 0, 0xF7])) == \
        (0x56, 0x11, 1, -1, 3, 5)
    w = ft_write(3, b"\x80abc")
    assert decode(w[11:16]) == 4 and unpack_lsb(w[16:21]) == b"\x80abc"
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
    if argv[1:2] == ["check-capture"]:
        return 0 if check_capture(open(argv[2], "rb").read(), argv[3]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
