#!/usr/bin/python3
"""fwrescue's image writers end to end: signed containers from fx_make_kfwc,
sent by the scripted computer side through the simulated USB cable, written
by the board's tools.

    writer_test.py FWRESCUE FX_ACM_CABLE SOURCE_DIR FX_MAKE_KFWC TEST_KEY [unittest names...]
"""
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(sys.argv[3], "platform", "tools", "board"))
from board_volume import volume  # noqa: E402
import rig as rigs  # noqa: E402
from rig import NEW, Rig, fwu  # noqa: E402

rh = rigs.configure(*sys.argv[1:4])
MAKE_KFWC, KEY = sys.argv[4:6]
ERASE = 16384  # the board's erase block


PAYLOADS = {
    "bootfs": volume("boot"),
    "rootfs": volume("root", 6),
    "fsbl-1": b"FSBL v3.0 copy\n" * 1200,
    "fsbl-2": b"FSBL v3.0 copy\n" * 1200,
    "fip-1": b"FIP v3.0 image\n" * 2000,  # 30000 bytes: two erase blocks
    "fip-2": b"FIP v3.0 image\n" * 2000,
}


def sign(payload, board=0, tamper=False):
    """A bare signed container over payload (a Kfwc header, then the payload).
    Signing is the computer side's own work: a case signs before its update
    starts, since fwrescue then waits only 5 s for each next line."""
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "in"), os.path.join(d, "out")
        with open(src, "wb") as f:
            f.write(payload)
        args = [MAKE_KFWC, "--key", KEY, "--out", out, "--bare", src, "--board-id", str(board),
                "--version-text", "v3.0"]
        if tamper:
            off = 128 + len(payload) // 2
            args += ["--set", "%d=0x%02X" % (off, payload[len(payload) // 2] ^ 0x5A)]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()


def start_update(test, rig, h, mask, version=NEW):
    test.assertEqual(h.board_id(), 0)
    test.assertTrue(h.command("Update Start", "Update Start Ack")[0])
    test.assertTrue(h.command("Update Target:%08X,%s" % (mask, version), "Update Target Ack")[0])


def finish(test, h, ok=True):
    result, text = h.command("Update Finished", "Update Finished Ack")
    test.assertEqual(bool(result), ok, text)


def flash(rig, dev, n):
    return rig.read(dev)[:n]


class Partitions(unittest.TestCase):
    def test_full_update(self):
        rig = Rig(self)
        users = [("/usr/local/R382/notes/a.txt", b"first user file\n" * 20),
                 ("/usr/local/b.bin", bytes(range(256)) * 10)]
        images = [(part, sign(PAYLOADS[part])) for part in rh.ORDER]
        files = [(path, sign(data)) for path, data in users]
        with rig.host() as h:
            start_update(self, rig, h, 0x6F)
            for part, image in images:
                ok, text = h.image(part, image)
                self.assertEqual(text, "Write Completed\n", (part, rig.output()[-2000:]))
            for path, image in files:
                ok, text = h.user_file(path, image)
                self.assertEqual(text, "Write Completed\n", path)
            finish(self, h)
        self.assertEqual(rig.wait_exit(), 0)
        # main_boot_bank B: bank A's volumes; FWU active 0: FIP bank B.
        self.assertEqual(rig.read("/dev/ubi0_2"), PAYLOADS["bootfs"])
        self.assertEqual(rig.read("/dev/ubi0_3"), PAYLOADS["rootfs"])
        for part, dev in (("fsbl-1", "/dev/mtd0"), ("fsbl-2", "/dev/mtd1"), ("fip-1", "/dev/mtd6"),
                          ("fip-2", "/dev/mtd7")):
            n = len(PAYLOADS[part])
            self.assertEqual(flash(rig, dev, n), PAYLOADS[part], dev)
            self.assertEqual(set(rig.read(dev)[n:]), {0xFF}, dev)
        for path, data in users:
            self.assertEqual(rig.read(path), data)
            self.assertEqual(stat.S_IMODE(os.stat(rig.path(path)).st_mode), 0o644)
        self.assertEqual(os.listdir(rig.path("/usr/local/.fwrescue")), [])
        self.assertEqual(rig.getenv("update_result"), "0x00000000")
        self.assertEqual(rig.getenv("main_boot_bank"), "A")
        self.assertEqual(rig.getenv("fip_version"), "v3.0")
        self.assertEqual(fwu(rig, "/dev/mtd2")[0], 1)
        self.assertTrue(os.path.exists(rig.path("/var/log/poweroff")))

    def test_fsbl_copy_fails_mirror_saves(self):
        rig = Rig(self, env={"BOARD_FAIL": "nandwrite:mtd0"})
        one, two = sign(PAYLOADS["fsbl-1"]), sign(PAYLOADS["fsbl-2"])
        with rig.host() as h:
            start_update(self, rig, h, 0x03)
            self.assertEqual(h.image("fsbl-1", one)[1], "Write Completed with Error\n")
            self.assertEqual(h.image("fsbl-2", two)[1], "Write Completed\n")
            finish(self, h)
        self.assertEqual(rig.wait_exit(), 0)
        self.assertEqual(rig.getenv("update_result"), "0x00000000")
        self.assertEqual(rig.getenv("fsbl_version"), "v3.0")

    def test_bad_boot_copies_leave_the_flash(self):
        for image in (sign(PAYLOADS["fsbl-1"], tamper=True), sign(PAYLOADS["fsbl-1"], board=3)):
            rig = Rig(self)
            before = rig.read("/dev/mtd0")
            with rig.host() as h:
                start_update(self, rig, h, 0x03)
                self.assertEqual(h.image("fsbl-1", image)[1], "Write Error SHA256\n")
                self.assertTrue(h.command("Version Request", "Version Reply:")[0])  # still in step
            self.assertEqual(rig.read("/dev/mtd0"), before)
            self.assertFalse([l for l in rig.tools() if l.startswith(("flash_erase", "nandwrite"))])
            rig.close()

    def test_skipped_copy_is_read_whole(self):
        rig = Rig(self)
        before = rig.read("/dev/mtd0")
        one, two = sign(PAYLOADS["fsbl-1"], tamper=True), sign(PAYLOADS["fsbl-2"])
        with rig.host() as h:
            start_update(self, rig, h, 0x03, "BOOT1v2.10.0_BOOT2v3.0")
            self.assertEqual(h.image("fsbl-1", one)[1], "Write Completed\n")
            self.assertEqual(h.image("fsbl-2", two)[1], "Write Completed\n")
            finish(self, h)
        self.assertEqual(rig.wait_exit(), 0)
        self.assertEqual(rig.read("/dev/mtd0"), before)
        self.assertFalse([l for l in rig.tools() if l.startswith(("flash_erase", "nandwrite"))])

    def test_bad_block_inside_a_fip_copy(self):
        rig = Rig(self, board_opts=("--bank", "b"), bank="A")  # FWU active 1: FIP bank A (mtd4, mtd5)
        with open(rig.path("/dev/mtd4.geometry"), "a") as g:
            g.write("bad 1\n")
        bad = rig.read("/dev/mtd4")[ERASE:2 * ERASE]
        data = PAYLOADS["fip-1"]
        image = sign(data)
        with rig.host() as h:
            start_update(self, rig, h, 0x0C)
            self.assertEqual(h.image("fip-1", image)[1], "Write Completed\n")
            self.assertEqual(h.image("fip-2", image)[1], "Write Completed\n")
            finish(self, h)
        self.assertEqual(rig.wait_exit(), 0)
        mtd4 = rig.read("/dev/mtd4")
        self.assertEqual(mtd4[ERASE:2 * ERASE], bad)
        self.assertEqual(mtd4[:ERASE] + mtd4[2 * ERASE:2 * ERASE + len(data) - ERASE], data)

    def test_rootfs_crc_or_signature_wrong(self):
        for how, reply in (("crc", "Write Error CRC32\n"), ("tamper", "Write Error SHA256\n")):
            rig = Rig(self)
            image = sign(PAYLOADS["rootfs"], tamper=how == "tamper")
            crc = rh.announced_crc(image) ^ (1 if how == "crc" else 0)
            with rig.host() as h:
                start_update(self, rig, h, 0x60)
                self.assertTrue(h.command("Update Info:rootfs,%d,%08X" % (len(image), crc), "Update Info Ack")[0])
                self.assertTrue(h.command("Erase Start", "Erase Start Ack")[0])
                h.block(image)
                self.assertEqual(h.write_result()[1], reply, how)
                self.assertTrue(rig.wait_log("Set update_result to 0x80000040"), how)
            self.assertEqual(rig.getenv("main_boot_bank"), "B")
            rig.close()

    def test_link_cut_inside_a_boot_copy(self):
        rig = Rig(self)
        before = rig.read("/dev/mtd0")
        image = sign(PAYLOADS["fsbl-1"])
        with rig.host() as h:
            start_update(self, rig, h, 0x03)
            self.assertTrue(h.command("Update Info:fsbl-1,%d,%08X" % (len(image), rh.announced_crc(image)),
                                      "Update Info Ack")[0])
            self.assertTrue(h.command("Erase Start", "Erase Start Ack")[0])
            h.block(image[:len(image) // 2])
            self.assertEqual(h.write_result()[1], "Write Error CRC32\n")
        self.assertEqual(rig.read("/dev/mtd0"), before)

    def test_header_only_bootfs(self):
        rig = Rig(self)
        image = sign(b"")
        self.assertEqual(len(image), 128)
        with rig.host() as h:
            start_update(self, rig, h, 0x60)
            self.assertTrue(h.command("Update Info:bootfs,128,00000000", "Update Info Ack")[0])
            self.assertTrue(h.command("Erase Start", "Erase Start Ack")[0])
            h.block(image)
            self.assertEqual(h.write_result()[1], "Write Completed\n")
        self.assertIn("KFWC verify OK: version=v3.0", rig.output())


class UserFiles(unittest.TestCase):
    def test_paths(self):
        rig = Rig(self)
        outside = tempfile.mkdtemp(dir=rig.work)
        os.symlink(outside, rig.path("/usr/local/out"))
        os.symlink(rig.path("/etc/system_version.txt"), rig.path("/usr/local/link.txt"))
        os.makedirs(rig.path("/usr/local/dir.txt"))
        good = sign(b"user data\n" * 10)
        cases = (
            ("/usr/local/a/b.txt", good, "Write Completed\n"),
            ("/etc/passwd", good, "Error\n"),
            ("/usr/local/../etc/x", good, "Error\n"),
            ("nofolder.txt", good, "Error\n"),
            ("/usr/local/out/new/x.txt", good, "Error\n"),
            ("/usr/local/link.txt", good, "Write Completed\n"),
            ("/usr/local/dir.txt", good, "Write Error CRC32\n"),
            ("/usr/local/tampered.txt", sign(b"user data\n" * 10, tamper=True), "Write Error SHA256\n"),
        )
        with rig.host() as h:
            start_update(self, rig, h, 0x00)
            for path, image, reply in cases:
                ok, text = h.user_file(path, image)
                self.assertEqual(text, reply, path)
            self.assertTrue(h.command("Version Request", "Version Reply:")[0])  # still in step
        self.assertEqual(rig.read("/usr/local/a/b.txt"), b"user data\n" * 10)
        self.assertEqual(stat.S_IMODE(os.stat(rig.path("/usr/local/a/b.txt")).st_mode), 0o644)
        self.assertFalse(os.path.islink(rig.path("/usr/local/link.txt")))
        self.assertEqual(rig.read("/usr/local/link.txt"), b"user data\n" * 10)
        self.assertNotEqual(rig.read("/etc/system_version.txt"), b"user data\n" * 10)
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists(rig.path("/usr/local/tampered.txt")))
        self.assertFalse(os.path.exists(rig.path("/usr/local/nofolder.txt")))
        self.assertEqual(os.listdir(rig.path("/usr/local/.fwrescue")), [])
        self.assertFalse(os.path.exists(rig.path("/etc/x")))

    def clear_session(self, clear_in_update, files):
        rig = Rig(self)
        with open(rig.path("/usr/local/keep.txt"), "w") as f:
            f.write("old\n")
        outside = sign(b"x")
        with rig.host() as h:
            if not clear_in_update:
                self.assertTrue(h.command("Userfs Clear:1", "Userfs Clear Ack")[0])
                self.assertEqual(h.user_file("/usr/local/x.txt", outside)[1], "Error\n")
            start_update(self, rig, h, 0x00)
            if clear_in_update:
                self.assertTrue(h.command("Userfs Clear:1", "Userfs Clear Ack")[0])
            for path, image, reply in files:
                self.assertEqual(h.user_file(path, image)[1], reply, path)
        return rig

    def test_userfs_clear(self):
        one, two = sign(b"one\n"), sign(b"two\n")
        rig = self.clear_session(False, [("/usr/local/R382/one.txt", one, "Write Completed\n")])
        self.assertTrue(os.path.exists(rig.path("/usr/local/keep.txt")))
        self.assertTrue(os.path.exists(rig.path("/usr/local/R382/UserData")))
        rig.close()
        rig = self.clear_session(True, [("/usr/local/R382/one.txt", sign(b"one\n", tamper=True),
                                         "Write Error SHA256\n")])
        self.assertTrue(os.path.exists(rig.path("/usr/local/keep.txt")))
        rig.close()
        rig = self.clear_session(True, [("/usr/local/R382/one.txt", one, "Write Completed\n"),
                                        ("/usr/local/two/two.txt", two, "Write Completed\n")])
        self.assertEqual(rig.read("/usr/local/R382/one.txt"), b"one\n")
        self.assertEqual(rig.read("/usr/local/two/two.txt"), b"two\n")
        left = sorted(os.listdir(rig.path("/usr/local")))
        self.assertEqual(left, [".fwrescue", "R382", "two"])
        self.assertEqual(os.listdir(rig.path("/usr/local/R382")), ["one.txt"])
        self.assertEqual(rig.output().count("Userfs Clear: removing all files under /usr/local"), 1)


class Memory(unittest.TestCase):
    def peak_kib(self, payload):
        rig = Rig(self)
        bootfs, rootfs = sign(PAYLOADS["bootfs"]), sign(payload)
        with rig.host() as h:
            start_update(self, rig, h, 0x60)
            try:
                self.assertEqual(h.image("bootfs", bootfs)[1], "Write Completed\n")
                self.assertEqual(h.image("rootfs", rootfs)[1], "Write Completed\n")
            except AssertionError:
                print("host log:", h.log[-3:], "\nfwrescue log:\n" + rig.output()[-3000:])
                raise
            finish(self, h)
        pid, status, usage = os.wait4(rig.fw.pid, 0)
        rig.fw.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(rig.fw.returncode, 0)
        self.assertEqual(zlib.crc32(rig.read("/dev/ubi0_3")), zlib.crc32(payload))
        rig.close()
        return usage.ru_maxrss

    def test_rootfs_streams(self):
        small = volume("root") + b"\0" * (32 * 1024 - len(volume("root")))
        big = volume("root") + os.urandom(32 * 1024 * 1024)
        t = time.monotonic()
        a, b = self.peak_kib(small), self.peak_kib(big)
        print("fwrescue peak resident memory: 32 KiB rootfs %d KiB, 32 MiB rootfs %d KiB (%.1f s)"
              % (a, b, time.monotonic() - t))
        self.assertLess(b - a, 2048)


if __name__ == "__main__":
    rigs.run_cases(sys.modules[__name__], sys.argv[6:])
