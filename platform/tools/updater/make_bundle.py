#!/usr/bin/python3
"""Lays the updater's resource bundle: Firmware (versions, board table, the
four signed images of each board, the user files) and Images (guide pictures).

    make_bundle.py --out DIR --make-kfwc FX_MAKE_KFWC --key KEY --images SVG_DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board"))
from board_volume import volume  # noqa: E402

VERSIONS = {"SYSTEM": "1.1.0", "BOOT1": "v2.11.0", "BOOT2": "v2.11.0"}
BOARDS = {0: "R382-A", 3: "R382-D"}
USER_FILES = {
    "R382/presets/factory_01.json": b'{"name": "Clean Room", "chain": []}\n',
    "R382/ir/cab_4x12.wav": b"RIFF" + bytes(1996),
}


def images():
    return {
        "r382-main-bootfs.ubifs": volume("boot", 2, 40),
        "r382-main-rootfs.ubifs": volume("root", 4, 40),
        "r382-tf-a.stm32": b"TF-A v2.11.0 fsbl\n" * 600,
        "r382-fip.bin": b"FIP v2.11.0 image\n" * 1100,
    }


def version_code(text):
    """major << 24 | minor << 16 | patch << 8 of a text major.minor.patch."""
    major, minor, patch = (int(p) for p in text.split("."))
    assert all(0 <= p <= 255 for p in (major, minor, patch)), text
    return major << 24 | minor << 16 | patch << 8


def sign(make_kfwc, key, payload, out, board, version):
    with tempfile.NamedTemporaryFile() as f:
        f.write(payload)
        f.flush()
        subprocess.run([make_kfwc, "--key", key, "--out", out, "--bare", f.name, "--board-id", str(board),
                        "--version-text", version, "--version-code", "0x%08X" % version_code(version)],
                       check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--make-kfwc", required=True)
    ap.add_argument("--key", default="")
    ap.add_argument("--images", required=True)
    a = ap.parse_args()
    tmp = a.out + ".new"
    shutil.rmtree(tmp, ignore_errors=True)
    fw = os.path.join(tmp, "Firmware")
    os.makedirs(os.path.join(fw, "Signed"))
    with open(os.path.join(fw, "Version.txt"), "w") as f:
        f.writelines("%s=%s\n" % kv for kv in VERSIONS.items())
    with open(os.path.join(fw, "BoardTable.txt"), "w") as f:
        f.write("# board id, image folder\n")
        f.writelines("%d,%s\n" % kv for kv in BOARDS.items())
    if a.key:  # an own verification key: no test key to sign with, the set stays empty
        for board, folder in BOARDS.items():
            d = os.path.join(fw, "Signed", folder)
            os.makedirs(d)
            for name, payload in images().items():
                sign(a.make_kfwc, a.key, payload, os.path.join(d, "%s.b%d.kfwc" % (name, board)), board,
                     VERSIONS["SYSTEM"])
            for rel, payload in USER_FILES.items():
                out = os.path.join(fw, "Signed", "UserFileRoot", "%s.b%d.kfwc" % (rel, board))
                os.makedirs(os.path.dirname(out), exist_ok=True)
                sign(a.make_kfwc, a.key, payload, out, board, VERSIONS["SYSTEM"])
    shutil.copytree(a.images, os.path.join(tmp, "Images"))
    shutil.rmtree(a.out, ignore_errors=True)
    os.rename(tmp, a.out)


if __name__ == "__main__":
    main()
