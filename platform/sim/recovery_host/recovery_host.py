#!/usr/bin/python3
"""A computer's side of the recovery line protocol, on the cable's ttyACM0.

Used as a module by the tests and as a small program:
    recovery_host.py PORT board-id | versions
    recovery_host.py PORT update --mask HEX --version TEXT [PART=FILE ...] [--user PATH=FILE ...]
"""
import argparse
import os
import select
import sys
import termios
import time
import tty
import zlib

POLL_S = 0.05
REPLY_S = 10.0
ERASE_S = 60.0
WRITE_S = 60.0
ORDER = ("bootfs", "rootfs", "fsbl-1", "fsbl-2", "fip-1", "fip-2")


def container(payload, board=0, version=b"v1.0"):
    """An unsigned 128-byte Kfwc-style header over payload (doubles do not check it)."""
    hdr = bytearray(128)
    hdr[0:4] = b"KFWC"
    hdr[4:6] = (1).to_bytes(2, "little")
    hdr[6:8] = (128).to_bytes(2, "little")
    hdr[8:12] = (1).to_bytes(4, "little")
    hdr[12:16] = (1).to_bytes(4, "little")
    hdr[20:20 + len(version)] = version
    hdr[124] = board
    return bytes(hdr) + payload


def announced_crc(image):
    """The check value announced for an image file: CRC-32 of the payload, 0 when none."""
    return zlib.crc32(image[128:]) & 0xFFFFFFFF if len(image) > 128 else 0


class Host:
    def __init__(self, port):
        self.fd = os.open(port, os.O_RDWR | os.O_NONBLOCK | os.O_NOCTTY)
        attrs = termios.tcgetattr(self.fd)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B115200
        attrs[2] = (attrs[2] & ~(termios.PARENB | termios.CSTOPB | termios.CSIZE)) | termios.CS8 \
            | termios.CREAD | termios.CLOCAL
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.log = []

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read_some(self):
        try:
            b = os.read(self.fd, 65536)
        except BlockingIOError:
            return b""
        except OSError:
            return None  # the port went away
        return b if b else None  # end of file: hung up

    def discard(self):
        while True:
            b = self._read_some()
            if not b:
                return

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)

    def collect(self, expect, timeout, fail="Error"):
        """Polls until expect (success), fail (failure) or the time-out (None). Returns (result, text)."""
        text = ""
        end = time.monotonic() + timeout
        while True:
            b = self._read_some()
            if b is None:
                return None, text
            text += b.decode("utf-8", "replace")
            if expect in text:
                return True, text
            if fail and fail in text:
                return False, text
            if time.monotonic() >= end:
                return None, text
            time.sleep(POLL_S)

    def command(self, line, expect, timeout=REPLY_S):
        self.discard()
        self.write(line.encode() + b"\n")
        ok, text = self.collect(expect, timeout)
        self.log.append((line, text))
        return ok, text

    def board_id(self):
        ok, text = self.command("Board ID Request", "Board ID Reply:")
        if not ok:
            return None
        tail = text.split("Board ID Reply:", 1)[1]
        if "\n" not in tail and "\r" not in tail:
            _, more = self.collect("\n", 0.5, fail=None)
            tail += more
        cut = [i for i in (tail.find("\r"), tail.find("\n")) if i >= 0]
        if not cut:
            return None
        tail = tail[:min(cut)]
        try:
            t = tail.strip(" \t")
            return int(t[2:], 16) if t[:2].lower() == "0x" else int(t, 10)
        except ValueError:
            return None

    def versions(self):
        ok, text = self.command("Version Request", "Version Reply:")
        if not ok:
            return None
        # Give the rest of the line a moment.
        if "\n" not in text.split("Version Reply:", 1)[1]:
            _, more = self.collect("\n", 0.5, fail=None)
            text += more
        return text.split("Version Reply:", 1)[1].strip()

    def block(self, image):
        for i in range(0, len(image), 4096):
            self.write(image[i:i + 4096])

    def write_result(self, timeout=WRITE_S):
        return self.collect("Write Completed", timeout, fail="Write Error")

    def image(self, part, image):
        """One partition image; the write result (True, False or None) and the last text."""
        ok, text = self.command("Update Info:%s,%d,%08X" % (part, len(image), announced_crc(image)),
                                "Update Info Ack")
        if not ok:
            return ok, text
        ok, text = self.command("Erase Start", "Erase Start Ack", ERASE_S)
        if not ok:
            return ok, text
        self.block(image)
        return self.write_result()

    def user_file(self, path, image):
        ok, text = self.command("Update User File:%s,%d,%08X" % (path, len(image), announced_crc(image)),
                                "Update User File Ack")
        if not ok:
            return ok, text
        self.block(image)
        return self.write_result()

    def update(self, mask, version, images, user_files=(), clear=None):
        """The whole update in the protocol's order; the step that failed, or None."""
        if self.board_id() is None:
            return "Board ID Request"
        if not self.command("Update Start", "Update Start Ack")[0]:
            return "Update Start"
        if not self.command("Update Target:%08X,%s" % (mask, version), "Update Target Ack")[0]:
            return "Update Target"
        if clear is not None and not self.command("Userfs Clear:%X" % clear, "Userfs Clear Ack")[0]:
            return "Userfs Clear"
        for part in ORDER:
            if part in images and not self.image(part, images[part])[0]:
                return part
        for path, image in user_files:
            if not self.user_file(path, image)[0]:
                return path
        if not self.command("Update Finished", "Update Finished Ack")[0]:
            return "Update Finished"
        return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("port")
    ap.add_argument("action", choices=("board-id", "versions", "update"))
    ap.add_argument("--mask", default="0")
    ap.add_argument("--version", default="")
    ap.add_argument("--user", action="append", default=[], help="PATH=FILE")
    ap.add_argument("images", nargs="*", help="PART=FILE")
    a = ap.parse_intermixed_args()
    with Host(a.port) as h:
        if a.action == "board-id":
            v = h.board_id()
        elif a.action == "versions":
            v = h.versions()
        else:
            images = {}
            for spec in a.images:
                part, _, path = spec.partition("=")
                with open(path, "rb") as f:
                    images[part] = f.read()
            users = []
            for spec in a.user:
                dest, _, path = spec.partition("=")
                with open(path, "rb") as f:
                    users.append((dest, f.read()))
            failed = h.update(int(a.mask, 16), a.version, images, users)
            v = "update failed at %s" % failed if failed else "update finished"
    if v is None:
        print("no reply", file=sys.stderr)
        return 1
    print(v)
    return 0


if __name__ == "__main__":
    sys.exit(main())
