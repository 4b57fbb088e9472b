#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one fresh board, a computer
editor (sysex_editor.py) on the panel's USB-MIDI: fxcore's own file service
behind the panel's file-transfer frames. A folder of the board listed
(names and sizes as on disk); a board file read whole (CRCs checked);
10 KB written in 512-byte Writes land in the board's tree at Close, read
back equal, their length answered; unlinked, gone; paths outside what
fxcore lets an editor reach are refused; the disk words. A new IR list
or NAM list written as a file is taken up by its list apply (then "no
file"); the edited query answered from fxcore.
    panelfw_usb_files_run.py SOURCE_DIR PANELFW FXCORE"""
import os
import sys
import tempfile

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import (end_programs, new_board, print_tails, start_programs, stop_cleanly, text,  # noqa: E402
                         wait)
import sysex_editor as ed  # noqa: E402
from usb_editor import UsbEditor  # noqa: E402

TREE = "/usr/local/R382"

with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work)
    tree = os.path.join(board, TREE.lstrip("/"))
    fw, fx, fw_log, fx_log = start_programs(panelfw, fxcore, board, env, work)
    try:
        pc = UsbEditor(src, env)
        pc.open()

        def ft(frame):
            [reply] = pc.ask(frame, seconds=30)
            return ed.parse_ft(reply)

        d = ft(ed.ft_descriptor())
        assert d == {"kind": "descriptor", "sizes": (512, 512)}, d

        # A folder listed: every file once, sizes as on disk (and its . and ..).
        folder = TREE + "/ir_data"
        on_disk = {n: os.path.getsize(os.path.join(tree, "ir_data", n)) for n in os.listdir(os.path.join(tree, "ir_data"))}
        listed = {}
        e = ft(ed.ft_find_first(folder))
        while e["found"]:
            assert e["kind"] == "entry" and e["failed"] == 0, e
            if e["directory"]:
                assert e["name"] in (".", ".."), e
            else:
                listed[e["name"]] = e["size"]
            e = ft(ed.ft_find_next())
        assert e["failed"] == 0, e
        assert ft(ed.ft_find_close()) == {"kind": "status", "code": 0}
        assert listed == on_disk, (listed, on_disk)

        def read_all(path):
            h = ft(ed.ft_open(path, 0))["value"]
            assert h != 0, path
            back = b""
            while True:
                r = ft(ed.ft_read(h, 1000))
                assert r["kind"] == "read" and r["crc_ok"] and len(r["data"]) <= 512, r
                if not r["data"]:
                    break
                back += r["data"]
            assert ft(ed.ft_close(h)) == {"kind": "status", "code": 0}
            return back

        # A board file read whole.
        with open(os.path.join(tree, "ir_data", "ir_list.json"), "rb") as f:
            assert read_all(folder + "/ir_list.json") == f.read()

        # Written, in the tree at Close, read back, measured, unlinked.
        data = bytes((i * 131 + (i >> 8)) & 0xFF for i in range(10240))
        path = TREE + "/UserData/Patch/usb_take.bin"
        local = os.path.join(tree, "UserData", "Patch", "usb_take.bin")
        h = ft(ed.ft_open(path, 1))["value"]
        assert h != 0
        for at in range(0, len(data), 512):
            got = ft(ed.ft_write(h, data[at:at + 512]))
            assert got == {"kind": "value", "op": 0x23, "value": len(data[at:at + 512])}, got
        bad = ft(ed.ft_write(h, b"x" * 100, crc=1))
        assert bad["value"] == 0, bad
        assert not os.path.exists(local)  # under its name only at Close
        assert ft(ed.ft_close(h)) == {"kind": "status", "code": 0}
        with open(local, "rb") as f:
            assert f.read() == data
        assert read_all(path) == data
        assert ft(ed.ft_file_length(path))["value"] == len(data)
        assert ft(ed.ft_unlink(path)) == {"kind": "status", "code": 0}
        assert not os.path.exists(local)
        assert ft(ed.ft_file_length(path))["value"] == 0

        # What fxcore keeps from an editor: outside the tree, hidden areas,
        # writing where only reading is allowed.
        for p, mode in (("/etc/passwd", 0), (TREE + "/unique_data/unique_data.json", 0),
                        (TREE + "/contents_version.txt", 1), (TREE + "/../../../etc/hostname", 0)):
            assert ft(ed.ft_open(p, mode))["value"] == 0, p
        assert ft(ed.ft_unlink(TREE + "/contents_version.txt"))["code"] != 0
        assert os.path.exists(os.path.join(tree, "contents_version.txt"))

        disk = ft(ed.ft_disk_free())
        assert disk["kind"] == "disk" and disk["words"][0] > 0 and disk["words"][1] <= disk["words"][0], disk

        # fxcore's list commands behind the panel's list frames: a new IR or
        # NAM list sent as a file is taken up (its models registered); with no
        # new list, the apply answers "no file".
        def write_file(path, body):
            h = ft(ed.ft_open(path, 1))["value"]
            assert h != 0, path
            for at in range(0, len(body), 512):
                assert ft(ed.ft_write(h, body[at:at + 512]))["value"] == len(body[at:at + 512])
            assert ft(ed.ft_close(h)) == {"kind": "status", "code": 0}
        for sub, kind, ext in ((0x56, "ir", ".kir"), (0x54, "nam", ".knam")):
            lib = "%s/%s_data" % (TREE, kind)
            listing = read_all("%s/%s_list.json" % (lib, kind))
            write_file("%s/%s_list.json.new" % (lib, kind), listing)
            models = len([n for n in os.listdir(os.path.join(tree, kind + "_data")) if n.endswith(ext)])
            results = []
            for _ in range(2):
                [result] = pc.ask(ed.list_apply(sub, 0), seconds=30)
                results.append(ed.parse_list_result(result))
            assert results == [(sub, 0x11, 0, -1, models, 0), (sub, 0x11, 1, -1, models, 0)], (kind, results)
            assert not os.path.exists(os.path.join(tree, kind + "_data", kind + "_list.json.new"))
            with open(os.path.join(tree, kind + "_data", kind + "_list.json"), "rb") as f:
                assert f.read() == listing, kind
        # The current patch is as stored: not edited.
        assert pc.ask(ed.edited_query(), seconds=10) == [ed.editor(0x60, b"\x00")]

        stop_cleanly(fx, fx_log, fw_log)
        fx = None
    except AssertionError:
        print_tails(fw_log, fx_log, chars=20000)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
