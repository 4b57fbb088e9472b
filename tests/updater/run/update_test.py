#!/usr/bin/python3
"""The desktop updater's model against the real fwrescue on the simulated
board, through the simulated USB cable: the computer's view of the cable is
the updater's HOST_ROOT, the firmware set is the build's bundle (or a copy
changed by the case).

    update_test.py FWRESCUE FX_ACM_CABLE SOURCE_DIR UPDATER_DRIVE BUNDLE [unittest names...]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv[3], "tests", "fwrescue", "run"))
import rig as rigs  # noqa: E402
from rig import Rig  # noqa: E402

rigs.configure(*sys.argv[1:4])
DRIVE, BUNDLE = sys.argv[4:6]
ORDER = ["bootfs", "rootfs", "fsbl-1", "fsbl-2", "fip-1", "fip-2"]


def bundle_copy(case):
    d = tempfile.mkdtemp(prefix="updater-bundle.", dir=os.environ.get("TMPDIR"))
    case.addCleanup(shutil.rmtree, d, True)
    out = os.path.join(d, "Updater_Updater.bundle")
    shutil.copytree(BUNDLE, out)
    return out


def write_versions(bundle, text):
    with open(os.path.join(bundle, "Firmware", "Version.txt"), "w") as f:
        f.write(text)


def drive(rig, bundle=BUNDLE, *extra):
    env = dict(os.environ, HOST_ROOT=os.path.join(rig.work, "host"))
    r = subprocess.run([DRIVE, "--resources", bundle, *extra], env=env, capture_output=True, text=True,
                       timeout=90)
    assert r.returncode == 0, r.stderr
    return r.stdout.splitlines()


def alerts(out):
    return [l[len("alert "):] for l in out if l.startswith("alert ")]


def sent_parts(rig):
    """The partitions fwrescue was told about, in order."""
    return [l.split()[2] for l in rig.output().splitlines() if l.startswith("Update Partition: ")]


class Updates(unittest.TestCase):
    def test_full_set(self):
        rig = Rig(self)
        out = drive(rig)
        self.assertIn("title VELK MARVIT System v1.1.0 Updater", out)
        self.assertIn("status Device found.|Ready for update.", out)
        self.assertEqual(alerts(out), [], out)
        log = rig.output()
        # (fwrescue logs the version text cut to 31 characters)
        self.assertIn("Update Target: Update Binary = 0x0000006F, Version = BOOT1v2.11.0_BOOT2v2.11.0_SYSTE\n",
                      log)
        self.assertEqual(sent_parts(rig), ORDER)
        steps = [l for l in out if l.startswith("step ")]
        self.assertEqual(steps, ["step %d/7" % i for i in range(1, 8)] + ["step "])
        # Byte progress per image in 4096-byte packets; the two user files as one
        # step (signed: 164 + 2128 bytes).
        progress = [l[len("progress Data transmit "):] for l in out if l.startswith("progress Data")]
        self.assertEqual(progress[:3], ["4096/10379", "8192/10379", "10379/10379"])
        self.assertEqual(progress[-2:], ["164/2292", "2292/2292"])
        self.assertEqual(out[out.index("step 7/7") + 1], "progress Data transmit 164/2292")
        self.assertIn("progress Firmware update completed.", out)
        self.assertIn("end completed 1 canExecute 0", out)
        self.assertEqual(rig.wait_exit(30), 0)
        self.assertTrue(os.path.exists(rig.path("/var/log/poweroff")))
        # The instrument switched itself off: the cable lost it before the
        # update ended, so the window says so and a rescan offers nothing.
        self.assertEqual(rig.expect_cable("unplugged"), "")
        self.assertIn("end status No device found.", out)
        self.assertIn("rescan canExecute 0", out)
        self.assertEqual(rig.getenv("update_result"), "0x00000000")
        # What landed: the signed payloads (after the 128-byte header) of board 0's set.
        img = os.path.join(BUNDLE, "Firmware", "Signed", "R382-A")
        with open(os.path.join(img, "r382-main-rootfs.ubifs.b0.kfwc"), "rb") as f:
            self.assertEqual(rig.read("/dev/ubi0_3"), f.read()[128:])
        with open(os.path.join(img, "r382-tf-a.stm32.b0.kfwc"), "rb") as f:
            payload = f.read()[128:]
        self.assertEqual(rig.read("/dev/mtd1")[:len(payload)], payload)
        self.assertEqual(rig.read("/usr/local/R382/presets/factory_01.json"),
                         b'{"name": "Clean Room", "chain": []}\n')
        self.assertTrue(os.path.exists(rig.path("/usr/local/R382/ir/cab_4x12.wav")))

    def test_version_sets(self):
        cases = [("SYSTEM = 1.1.0\r\n", 0x60, "SYSTEM1.1.0", 3),
                 ("SYSTEM=1.1.0\nBOOT2=v2.11.0\n", 0x6C, "BOOT2v2.11.0_SYSTEM1.1.0", 5)]
        for versions, mask, text, steps in cases:
            with self.subTest(mask=mask):
                b = bundle_copy(self)
                write_versions(b, versions)
                rig = Rig(self)
                out = drive(rig, b)
                self.assertEqual(alerts(out), [], out)
                self.assertIn("Update Target: Update Binary = 0x%08X, Version = %s" % (mask, text), rig.output())
                self.assertIn("step %d/%d" % (steps, steps), out)
                self.assertEqual(sent_parts(rig), ORDER[:2] + ORDER[4:] if mask == 0x6C else ORDER[:2])
                self.assertIn("progress Firmware update completed.", out)
                self.assertEqual(rig.wait_exit(30), 0)
                tools = "\n".join(rig.tools())
                self.assertNotIn("mtd0", tools)
                self.assertNotIn("mtd1", tools)

    def test_missing_fip_for_board_3(self):
        b = bundle_copy(self)
        os.remove(os.path.join(b, "Firmware", "Signed", "R382-D", "r382-fip.bin.b3.kfwc"))
        rig = Rig(self, board_opts=("--board-id", "3"))
        out = drive(rig, b)
        self.assertEqual(alerts(out), ["Error|Missing required file: R382-D/r382-fip.bin"])
        self.assertNotIn("Update Start", rig.output())
        self.assertIn("end completed 0 canExecute 0", out)
        self.assertIn("rescan canExecute 1", out)

    def test_tampered_bootfs(self):
        b = bundle_copy(self)
        p = os.path.join(b, "Firmware", "Signed", "R382-A", "r382-main-bootfs.ubifs.b0.kfwc")
        data = bytearray(open(p, "rb").read())
        data[len(data) // 2] ^= 0x5A
        open(p, "wb").write(bytes(data))
        rig = Rig(self)
        out = drive(rig, b)
        self.assertEqual(alerts(out), ["Error|Device reported a write error for: bootfs"])
        self.assertIn("end completed 0 canExecute 0", out)
        self.assertIn("rescan canExecute 1", out)  # fwrescue blinks on, still plugged
        # The volume went to the idle bank as it streamed; the bank stays as it was.
        self.assertIn("Partition bootfs: SIGNATURE ERROR", rig.output())
        self.assertEqual(rig.getenv("main_boot_bank"), "B")

    def test_write_completed_with_error_goes_on(self):
        rig = Rig(self, env={"BOARD_FAIL": "nandwrite:mtd0"})
        out = drive(rig)
        self.assertEqual(alerts(out), [], out)
        self.assertIn("Partition fsbl-1: WRITE FAILED (mirror tolerated)", rig.output())
        self.assertEqual(sent_parts(rig), ORDER)
        self.assertIn("progress Firmware update completed.", out)
        self.assertEqual(rig.wait_exit(30), 0)

    def test_unknown_board(self):
        rig = Rig(self, board_opts=("--board-id", "5"))
        out = drive(rig)
        self.assertEqual(alerts(out), ["Compatibility Error|No firmware found for board ID 5 in BoardTable.txt."])
        self.assertNotIn("Update Start", rig.output())
        self.assertIn("end completed 0 canExecute 0", out)
        self.assertIn("rescan canExecute 1", out)

    def test_version_check(self):
        rig = Rig(self)
        out = drive(rig, BUNDLE, "--version-check")
        self.assertEqual(alerts(out), ["Version|SYSTEM: 1.0.0 -> 1.1.0|BOOT1: v2.10.0 -> v2.11.0|"
                                       "BOOT2: v2.10.0 -> v2.11.0"])

    def test_no_device(self):
        d = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.addCleanup(shutil.rmtree, d, True)
        env = dict(os.environ, HOST_ROOT=d)
        out = subprocess.run([DRIVE, "--resources", BUNDLE], env=env, capture_output=True, text=True,
                             timeout=30).stdout.splitlines()
        self.assertIn("status No device found.", out)
        self.assertEqual(alerts(out), ["Error|No device found."])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
