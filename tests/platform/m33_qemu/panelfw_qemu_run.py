#!/usr/bin/python3
"""build-m33/bin/panelfw.elf under qemu-system-arm -M mps2-an505 and
build/bin/fxcore on one fresh board, joined through the UARTs' pseudo-terminals
(UART n is the board's /dev/ttyRPMSGn): the firmware takes fxcore's greeting as
the handshake, sends its first requests and FinishedOpening, and reaches its
event loop. Prints the time from reset to the event loop. With --stay S both
keep running S more seconds (scripts/run_m33), their logs in LOG_DIR.
    panelfw_qemu_run.py SOURCE_DIR PANELFW_ELF FXCORE [--stay S LOG_DIR]"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

src, image, fxcore = sys.argv[1:4]
stay, log_dir = (float(sys.argv[5]), sys.argv[6]) if len(sys.argv) > 6 and sys.argv[4] == "--stay" else (0, None)
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import end_programs, new_board, print_tails, text, wait  # noqa: E402

UARTS = 5
PTY = re.compile(r"char device redirected to (/dev/pts/\d+) \(label serial(\d)\)")


FRAMES = 0x80F00000  # the board's two pictures: 240 rows of 320 RGB565 values each, high byte first
FRAME_BYTES = 320 * 240 * 2


def qemu(image, log, monitor):
    cmd = ["qemu-system-arm", "-M", "mps2-an505", "-nographic", "-monitor", "unix:%s,server,nowait" % monitor,
           "-semihosting-config", "enable=on,target=native", "-kernel", image]
    for _ in range(UARTS):
        cmd += ["-serial", "pty"]
    return subprocess.Popen(cmd, stdout=open(log, "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def frames(monitor, work):
    """Both panels' pictures read out of the guest's RAM by qemu's monitor."""
    out = os.path.join(work, "frames.raw")
    if os.path.exists(out):
        os.unlink(out)
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(monitor)
        s.sendall(b'pmemsave 0x%x %d "%s"\n' % (FRAMES, 2 * FRAME_BYTES, out.encode()))
        s.sendall(b"info status\n")
        got = b""
        while b"VM status" not in got:
            got += s.recv(4096)
    assert os.path.exists(out), got.decode(errors="replace")
    with open(out, "rb") as f:
        data = f.read()
    return data[:FRAME_BYTES], data[FRAME_BYTES:]


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work)
    logs = log_dir or work
    os.makedirs(logs, exist_ok=True)
    fw_log, fx_log = os.path.join(logs, "panelfw.log"), os.path.join(logs, "fxcore.log")
    start = time.monotonic()
    monitor = os.path.join(work, "monitor")
    fw = qemu(image, fw_log, monitor)
    fx = None
    try:
        wait("the UARTs' terminals", lambda: len(PTY.findall(text(fw_log))) == UARTS, 30)
        wait("the board's UARTs", lambda: "[Board] UARTs 0-4 open" in text(fw_log), 30)
        os.makedirs(os.path.join(board, "dev"), exist_ok=True)
        for pts, n in PTY.findall(text(fw_log)):
            link = os.path.join(board, "dev", "ttyRPMSG" + n)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(pts, link)
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL)
        wait("handshake", lambda: "[Main] handshake" in text(fw_log), 60)
        wait("FinishedOpening", lambda: "Recieve Finished Opening!" in text(fx_log), 60)
        wait("the event loop", lambda: "[Main] event loop" in text(fw_log), 60)
        took = time.monotonic() - start
        out = text(fw_log)
        assert out.count("[Main] handshake") == 1, out
        assert "[Halt]" not in out, out
        assert fw.poll() is None, "qemu ended"
        print("reset to the event loop under qemu: %.1f s" % took, flush=True)
        time.sleep(3)
        left, right = frames(monitor, work)
        with open(os.path.join(logs, "panel_l.raw"), "wb") as f:
            f.write(left)
        with open(os.path.join(logs, "panel_r.raw"), "wb") as f:
            f.write(right)
        if stay:
            print("running for %g s more; logs: %s %s" % (stay, fw_log, fx_log), flush=True)
            time.sleep(stay)
            assert fw.poll() is None and fx.poll() is None, "a program ended"
    except AssertionError:
        print_tails(fw_log, fx_log, chars=6000)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
