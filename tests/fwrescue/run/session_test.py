#!/usr/bin/python3
"""fwrescue with writer doubles on a fresh simulated board, through the
simulated USB cable, driven by the scripted computer side.

    session_test.py FWRESCUE_DOUBLE FX_ACM_CABLE SOURCE_DIR [unittest names...]
"""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig as rigs  # noqa: E402
from rig import NEW, Rig, changes, fwu, levels  # noqa: E402

rh = rigs.configure(*sys.argv[1:4])
SRC = sys.argv[3]


def images(*parts):
    return {p: rh.container(("%s payload " % p).encode() * (300 + 40 * i)) for i, p in enumerate(parts)}


def unanswered(h, line):
    """What the receiver sent for line before its answer to a Version Request
    sent after it (it answers in order): "" when line had no answer."""
    h.discard()
    h.write(line.encode() + b"\nVersion Request\n")
    ok, text = h.collect("Version Reply:", rigs.HANG_S, fail=None)
    assert ok, "no answer to the Version Request after %r: %r" % (line, text)
    return text.split("Version Reply:", 1)[0]


class Sessions(unittest.TestCase):
    def test_full_update(self):
        # The LED's states in their order; how long each lasts (the start's 500 ms,
        # 1000 ms waiting, 500 ms updating) recovery_port_test holds on the virtual clock.
        rig = Rig(self)
        # Waiting for a host: blinking.
        t_update = rig.wait_changes(rig.t_start, 3)
        with rig.host() as h:
            self.assertEqual(h.board_id(), 0)
            self.assertTrue(h.command("Update Start", "Update Start Ack")[0])
            # stored just after the Ack went out
            end = time.monotonic() + rigs.HANG_S
            while rig.getenv("update_result") != "0x40000000" and time.monotonic() < end:
                time.sleep(0.05)
            self.assertEqual(rig.getenv("update_result"), "0x40000000")
            # Updating: blinking.
            t_busy = time.monotonic()
            t_target = rig.wait_changes(t_busy, 2)
            ok, text = h.command("Update Target:0000006F," + NEW, "Update Target Ack")
            self.assertTrue(ok, text)
            for part, image in images(*rh.ORDER).items():
                ok, text = h.image(part, image)
                self.assertTrue(ok, (part, text))
                self.assertIn("Write Completed\n", text)
            ok, text = h.command("Update Finished", "Update Finished Ack")
            self.assertTrue(ok, text)
            t_end = time.monotonic()
        self.assertEqual(rig.wait_exit(), 0, rig.output())
        out = rig.output()
        self.assertIn("Update Target Bank Linux: A", out)
        self.assertIn("[Recovery] Stop", out)
        self.assertEqual(rig.getenv("main_boot_bank"), "A")
        self.assertEqual(rig.getenv("fsbl_version"), "v3.0")
        self.assertEqual(rig.getenv("fip_version"), "v3.0")
        self.assertEqual(rig.getenv("update_flg"), "0")
        self.assertEqual(rig.getenv("update_result"), "0x00000000")
        for dev in ("/dev/mtd2", "/dev/mtd3"):
            self.assertEqual(fwu(rig, dev), (1, 0, 0xFC, 0xFC, 1, 1), dev)
        self.assertTrue(os.path.exists(rig.path("/var/log/poweroff")))
        done = [l.split()[0] for l in rig.read("/var/log/writer_double.log").decode().splitlines()]
        self.assertEqual(done, list(rh.ORDER))
        led = rig.led()
        self.assertGreaterEqual(len(changes(led, rig.t_start, t_update)), 3, led)
        self.assertGreaterEqual(len(changes(led, t_busy, t_target)), 2, led)
        # Steady once the reply is out: at most the off whose half-period was under
        # way (the LED thread takes a change at its next half-period), then on,
        # as it is lit before the power-off (0: lit).
        after = levels(led, t_end)
        self.assertLessEqual(after.count(1), 1, led)
        self.assertEqual(led[-1][1], 0, led)

    def fip_or_fsbl(self, mask, parts, fail, board_fail=None):
        env = {"FWRESCUE_DOUBLE_FAIL": fail}
        if board_fail:
            env["BOARD_FAIL"] = board_fail
        rig = Rig(self, env=env)
        replies = []
        with rig.host() as h:
            self.assertTrue(h.command("Update Start", "Update Start Ack")[0])
            self.assertTrue(h.command("Update Target:%08X,%s" % (mask, NEW), "Update Target Ack")[0])
            for part, image in images(*parts).items():
                ok, text = h.image(part, image)
                self.assertTrue(ok, (part, text))
                replies.append(text)
            finished = h.command("Update Finished", "Update Finished Ack")
        return rig, replies, finished

    def test_fsbl_mirror_saves_the_pair(self):
        rig, replies, (ok, text) = self.fip_or_fsbl(0x03, ("fsbl-1", "fsbl-2"), "fsbl-1")
        self.assertEqual(replies, ["Write Completed with Error\n", "Write Completed\n"])
        self.assertTrue(ok, text)
        self.assertEqual(rig.wait_exit(), 0)
        self.assertEqual(rig.getenv("update_result"), "0x00000000")
        self.assertEqual(rig.getenv("fsbl_version"), "v3.0")
        self.assertEqual(rig.getenv("fip_version"), "v2.10.0")
        self.assertEqual(rig.getenv("main_boot_bank"), "B")

    def test_both_fip_copies_fail(self):
        rig, replies, (ok, text) = self.fip_or_fsbl(0x0C, ("fip-1", "fip-2"), "fip-1 fip-2")
        self.assertEqual(replies, ["Write Completed with Error\n"] * 2)
        self.assertFalse(ok)
        self.assertEqual(text, "Error\n")
        self.assertTrue(rig.wait_log("Set update_result to 0x0000000C"))
        self.assertEqual(rig.getenv("update_result"), "0x0000000C")
        # Blinks for ever (at 100 ms, which recovery_port_test holds).
        t = time.monotonic()
        t_seen = rig.wait_changes(t, 5)
        self.assertGreaterEqual(len(changes(rig.led(), t, t_seen)), 5, rig.led())
        self.assertIsNone(rig.fw.poll())
        self.assertFalse(os.path.exists(rig.path("/var/log/poweroff")))
        self.assertEqual(rig.getenv("fip_version"), "v2.10.0")

    def test_failing_rootfs_ends_at_once(self):
        rig = Rig(self, env={"FWRESCUE_DOUBLE_FAIL": "rootfs"})
        with rig.host() as h:
            self.assertTrue(h.command("Update Start", "Update Start Ack")[0])
            self.assertTrue(rig.holds_gadget_tty())
            self.assertTrue(h.command("Update Target:00000060," + NEW, "Update Target Ack")[0])
            imgs = images("bootfs", "rootfs")
            self.assertEqual(h.image("bootfs", imgs["bootfs"])[1], "Write Completed\n")
            ok, text = h.image("rootfs", imgs["rootfs"])
            self.assertFalse(ok)
            self.assertEqual(text, "Write Error CRC32\n")
            # Still updating when it ends: the unfinished update's bit too.
            self.assertTrue(rig.wait_log("Set update_result to 0x80000040"), rig.output())
            # Nothing further is answered: the tty is closed, the host's port still open.
            self.assertFalse(rig.holds_gadget_tty())
            self.assertIsNone(rig.fw.poll())
        self.assertEqual(rig.getenv("update_result"), "0x80000040")
        self.assertEqual(rig.getenv("update_flg"), "0")
        self.assertEqual(rig.getenv("main_boot_bank"), "B")
        self.assertFalse(os.path.exists(rig.path("/var/log/poweroff")))

    def test_volumes_only(self):
        rig, replies, (ok, text) = self.fip_or_fsbl(0x60, ("bootfs", "rootfs"), "")
        self.assertTrue(ok, text)
        self.assertEqual(rig.wait_exit(), 0)
        self.assertEqual(rig.getenv("main_boot_bank"), "A")
        env_writes = [l.split()[1] for l in rig.tools() if l.startswith("fw_setenv")]
        self.assertEqual(env_writes, ["update_result", "update_flg", "update_result", "main_boot_bank"])
        self.assertFalse([l for l in rig.tools() if l.startswith(("flash_erase", "nandwrite"))])
        self.assertEqual(fwu(rig, "/dev/mtd2")[0], 0)

    def test_fwu_write_fails(self):
        rig, replies, (ok, text) = self.fip_or_fsbl(0x6C, ("bootfs", "rootfs", "fip-1", "fip-2"), "",
                                                    board_fail="nandwrite:mtd2 nandwrite:mtd3")
        self.assertTrue(ok, text)
        self.assertEqual(text, "Update Finished Ack")
        self.assertEqual(rig.wait_exit(), 0)
        out = rig.output()
        self.assertIn("FWU_METADATA_Write: Failed", out)
        self.assertEqual(rig.getenv("update_result"), "0x0000000C")
        self.assertEqual(rig.getenv("main_boot_bank"), "A")
        self.assertEqual(rig.getenv("fip_version"), "v3.0")
        self.assertEqual(rig.getenv("fsbl_version"), "v2.10.0")
        self.assertTrue(os.path.exists(rig.path("/var/log/poweroff")))

    def test_host_gone_after_start(self):
        rig = Rig(self)
        with rig.host() as h:
            t = time.monotonic()
            self.assertTrue(h.command("Update Start", "Update Start Ack")[0])
            # The port stays open and silent: the wait for a line while updating ends it.
            self.assertTrue(rig.wait_log("Set update_result to 0x80000000"), rig.output())
            waited = time.monotonic() - t
        # Never before the wait's 5 s have passed since the line was sent (the
        # wait's exact length is held on the virtual clock by the link's test).
        self.assertGreaterEqual(waited, 5.0)
        out = rig.output()
        self.assertIn("Receive message timeout/disconnect (update aborted)", out)
        self.assertIn("Update aborted without 'Update Finished' message", out)
        self.assertEqual(rig.getenv("update_result"), "0x80000000")
        self.assertEqual(rig.getenv("update_flg"), "0")

    def test_hang_up_while_idle(self):
        rig = Rig(self)
        with rig.host() as h:
            self.assertEqual(h.board_id(), 0)
        rig.pull()
        self.assertEqual(rig.expect_cable("unplugged"), "")
        # The wait for a line has no time limit while idle: only the hang-up ends it.
        self.assertTrue(rig.wait_log("Set update_result to 0x80000000"), rig.output())
        self.assertNotIn("Update aborted", rig.output())
        self.assertEqual(rig.getenv("update_result"), "0x80000000")
        self.assertEqual(rig.getenv("update_flg"), "0")
        self.assertFalse(os.path.exists(os.path.join(rig.work, "host/dev/ttyACM0")))


class Lines(unittest.TestCase):
    def test_replies_and_refusals(self):
        rig = Rig(self)
        with rig.host() as h:
            ok, text = h.command("Version Request, please", "Version Reply:")
            self.assertTrue(ok)
            self.assertIn("Version Reply:BOOT1v2.10.0_BOOT2v2.10.0_SYSTEM1.0.0", text)
            for line in ("Update Start ", "", "Erase Start"):
                self.assertEqual(unanswered(h, line), "", line)
            # Before "Update Start": a boot copy is refused and the loop goes on.
            ok, text = h.command("Update Info:fip-1,200,00000000", "Update Info Ack")
            self.assertFalse(ok)
            self.assertEqual(text, "Error\n")
            self.assertFalse(h.command("Update Finished", "Update Finished Ack")[0])
            self.assertTrue(h.command("Userfs Clear:1", "Userfs Clear Ack")[0])
            self.assertFalse(h.command("Userfs Clear:zz", "Userfs Clear Ack")[0])
            self.assertEqual(h.board_id(), 0)
            self.assertTrue(h.command("Update Start", "Update Start Ack")[0])
            # A valid target, then two refused ones: the mask ends empty.
            self.assertTrue(h.command("Update Target:00000063," + NEW, "Update Target Ack")[0])
            for line in ("Update Target:00000001,BOOT1v3.0", "Update Target:00000003"):
                ok, text = h.command(line, "Update Target Ack")
                self.assertFalse(ok, line)
                self.assertEqual(text, "Error\n")
            self.assertFalse(h.command("Update Info:userfs,200,0", "Update Info Ack")[0])
            self.assertFalse(h.command("Update Info:rootfs,200", "Update Info Ack")[0])
            ok, text = h.command("Update Finished", "Update Finished Ack")
            self.assertTrue(ok, text)
        self.assertEqual(rig.wait_exit(), 0)
        out = rig.output()
        self.assertIn("Unknown command: Update Start \n", out)
        self.assertIn("Invalid Update Target: mirror must be paired (0x00000001)", out)
        self.assertIn("Invalid Update Target\n", out)
        self.assertIn("Invalid Partition Name", out)
        self.assertIn("Invalid File Info", out)
        env_writes = [l.split()[1] for l in rig.tools() if l.startswith("fw_setenv")]
        self.assertEqual(env_writes, ["update_result", "update_flg", "update_result"])
        self.assertEqual(rig.getenv("update_result"), "0x00000000")

    def test_equal_versions_skip_pairs(self):
        rig = Rig(self)
        with rig.host() as h:
            self.assertTrue(h.command("Update Start", "Update Start Ack")[0])
            ok, _ = h.command("Update Target:00000003,BOOT1v2.10.0_BOOT2v3.0", "Update Target Ack")
            self.assertTrue(ok)
            self.assertTrue(rig.wait_log("Update Target: Skip FSBL (same version: v2.10.0)"))
            # Still received and answered.
            for part, image in images("fsbl-1", "fsbl-2").items():
                self.assertEqual(h.image(part, image)[1], "Write Completed\n")
            # BOOT2 beyond the 31st character is not seen: the pair stays.
            ok, _ = h.command("Update Target:0000000C,SYSTEMv1.0.0.0.0.0.0.0.0.0.0_BOOT2v2.10.0",
                              "Update Target Ack")
            self.assertTrue(ok)
            self.assertTrue(h.command("Update Finished", "Update Finished Ack")[0])
        self.assertEqual(rig.wait_exit(), 0)
        out = rig.output()
        self.assertIn("Update Target: FIP  Version new = [], current = [v2.10.0]", out)
        self.assertNotIn("Skip FIP", out)
        self.assertIn("Update Target: Update Binary = 0x0000000C, Version = SYSTEMv1.0.0.0.0.0.0.0.0.0.0_BO\n",
                      out)
        # The last target line names the FIP pair without a BOOT2: metadata only.
        self.assertEqual(rig.getenv("fip_version"), "v2.10.0")
        self.assertEqual(rig.getenv("fsbl_version"), "v2.10.0")
        self.assertEqual(fwu(rig, "/dev/mtd2")[0], 1)

    def test_bootfs_before_start(self):
        rig = Rig(self)
        with rig.host() as h:
            ok, text = h.command("Update Info:bootfs,200,00000000", "Update Info Ack")
            self.assertFalse(ok)
            self.assertEqual(text, "Error\n")
        self.assertTrue(rig.wait_log("Set update_result to 0x00000020"))
        self.assertEqual(rig.getenv("update_flg"), "0")


class Start(unittest.TestCase):
    def test_banks(self):
        for bank, linux, opts, fip in (("B", "A", (), "B"), ("A", "B", ("--bank", "b"), "A")):
            rig = Rig(self, board_opts=opts, bank=bank)
            out = rig.output()
            self.assertIn("Update Target Bank Linux: %s\n" % linux, out)
            self.assertIn("Update Target Bank FIP: %s\n" % fip, out)
            rig.close()

    def test_no_bank_or_metadata_stops_before_the_tty(self):
        cases = (
            ("C", None, "Invalid main_boot_bank value: C"),
            ("B", b"bad", "FWU Metadata corrupted on both sides!"),
        )
        for bank, mtd, message in cases:
            rig = Rig(self, bank=bank, start=False)
            if mtd:
                for dev in ("/dev/mtd2", "/dev/mtd3"):
                    with open(rig.path(dev), "r+b") as f:
                        f.write(mtd)
            before = rig.read("/var/uboot.env")
            rig.start(plugged=False)
            self.assertEqual(rig.wait_exit(), 0, rig.output())
            out = rig.output()
            self.assertIn(message, out)
            self.assertIn("[Recovery] Stop", out)
            self.assertNotIn("Error opening port", out)
            self.assertEqual(rig.read("/var/uboot.env"), before)
            self.assertFalse([l for l in rig.tools() if l.startswith("fw_setenv")])
            rig.close()


class StartUp(unittest.TestCase):
    def test_banner_gadget_and_view(self):
        rig = Rig(self, board_opts=("--system", "1.20", "--contents", "7.1", "--uid",
                                    "00112233445566778899aabb", "--board-id", "7"))
        out = rig.output()
        self.assertTrue(out.startswith("[Recovery] Start\n\n" + "=" * 40 + "\n SYSTEM   = 1.20\n"
                                       " BOOT1    = v2.10.0\n BOOT2    = v2.10.0\n CONTENTS = 7.1\n"
                                       + "=" * 40 + "\n\n"), out)
        self.assertNotIn("Failed to setup USB COM", out)
        g = rig.path("/sys/kernel/config/usb_gadget/g1")

        def attr(p):
            with open(os.path.join(g, p)) as f:
                return f.read().strip()
        vendor = int(open(os.path.join(SRC, "common/formats/device_ids.h")).read()
                     .split("UsbVendorId = ", 1)[1].split(";", 1)[0], 16)
        self.assertEqual(int(attr("idVendor"), 16), vendor)
        self.assertEqual(attr("idProduct"), "0x095F")
        self.assertEqual(attr("bcdDevice"), "0x0001")
        self.assertEqual(attr("bcdUSB"), "0x0200")
        self.assertEqual(attr("strings/0x409/serialnumber"), "00112233445566778899aabb")
        self.assertEqual(attr("strings/0x409/manufacturer"), "VELK CORPORATION")
        self.assertEqual(attr("strings/0x409/product"), "MARVIT")
        self.assertEqual(attr("configs/c.1/strings/0x409/configuration"), "Config 1: ACM")
        self.assertTrue(os.path.islink(os.path.join(g, "configs/c.1/acm.usb0")))
        self.assertEqual(attr("UDC"), "48300000.usb")
        calls = rig.tools()
        self.assertEqual(calls[:3], ["modprobe libcomposite", "modprobe u_serial", "modprobe usb_f_acm"])
        self.assertIn("stty -F /dev/ttyGS0 raw -echo", calls)
        # The computer's view, as Linux lays it out.
        host = os.path.join(rig.work, "host")
        dev = os.path.join(host, "sys/class/tty/ttyACM0/device")
        self.assertTrue(os.path.islink(dev))
        iface = os.path.realpath(dev)
        self.assertEqual(os.path.basename(iface), "1-1:1.0")
        usb = os.path.dirname(iface)
        view = {n: open(os.path.join(usb, n)).read().strip()
                for n in ("idVendor", "idProduct", "bcdDevice", "serial", "manufacturer", "product")}
        self.assertEqual(view, {"idVendor": "%04x" % vendor, "idProduct": "095f", "bcdDevice": "0001",
                                "serial": "00112233445566778899aabb", "manufacturer": "VELK CORPORATION",
                                "product": "MARVIT"})
        with rig.host() as h:
            self.assertEqual(h.board_id(), 7)
            self.assertEqual(h.versions(), "BOOT1v2.10.0_BOOT2v2.10.0_SYSTEM1.20")
        # A port the computer closed is no hang-up.
        with rig.host() as h:
            self.assertEqual(h.board_id(), 7)

    def test_sigint_while_idle(self):
        rig = Rig(self)
        # The signal ends a wait on the link it interrupts: sent once the main
        # thread waits in poll for the first line.
        self.assertTrue(rig.main_thread_polls(), rig.output())
        rig.fw.send_signal(signal.SIGINT)
        self.assertTrue(rig.wait_log("Set update_result to 0x80000000"), rig.output())
        out = rig.output()
        self.assertIn("\n[Recovery] SIGINT\n", out)
        self.assertIn("Receive message timeout/disconnect (update aborted)", out)
        self.assertEqual(rig.getenv("update_flg"), "0")
        self.assertIsNone(rig.fw.poll())


if __name__ == "__main__":
    rigs.run_cases(sys.modules[__name__], sys.argv[4:])
