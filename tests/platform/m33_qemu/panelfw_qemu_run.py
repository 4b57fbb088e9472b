#!/usr/bin/python3
"""build-m33/bin/panelfw.elf under qemu-system-arm -M mps2-an505 and
build/bin/fxcore on one fresh board, joined through the UARTs' pseudo-terminals
(UART n is the board's /dev/ttyRPMSGn): the firmware takes fxcore's greeting as
the handshake, sends its first requests and FinishedOpening and reaches its
event loop with both panels on Home (a read every half second); footswitch 2 pressed over the board's
control file asks fxcore for scene 1, which fxcore answers as the current
scene. Both framebuffers, read out by qemu's monitor, equal pixel for pixel the
pictures of the host build (PANELFW_HOST with its own fxcore and board) after
the same steps. Prints the times from reset to the event loop and to Home.
    panelfw_qemu_run.py SOURCE_DIR PANELFW_ELF FXCORE PANELFW_HOST
    panelfw_qemu_run.py SOURCE_DIR PANELFW_ELF FXCORE --stay S LOG_DIR
(the second form: no comparison; both keep running S more seconds, their logs
in LOG_DIR: scripts/run_m33)"""
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

src, image, fxcore = (os.path.abspath(a) for a in sys.argv[1:4])
stay = sys.argv[4] == "--stay"
host_fw = None if stay else os.path.abspath(sys.argv[4])
seconds, log_dir = (float(sys.argv[5]), sys.argv[6]) if stay else (0, None)
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import LinkLog, end_programs, new_board, panelctl, print_tails, start_programs, text, wait  # noqa: E402
from sysex_editor import png_unfilter  # noqa: E402

UARTS = 5
PTY = re.compile(r"char device redirected to (/dev/pts/\d+) \(label serial(\d)\)")
FRAMES = 0x80F00000  # the board's two pictures: 240 rows of 320 RGB565 values each, little-endian
FRAME_BYTES = 320 * 240 * 2
SCENE = 35  # the scene request (channel 2); its answer carries the current scene


def qemu(log, monitor, folder):
    cmd = ["qemu-system-arm", "-M", "mps2-an505", "-nographic", "-monitor", "unix:%s,server,nowait" % monitor,
           "-semihosting-config", "enable=on,target=native", "-kernel", image]
    for _ in range(UARTS):
        cmd += ["-serial", "pty"]
    return subprocess.Popen(cmd, stdout=open(log, "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=folder)


def control(folder, line):
    """A control command to the board (its panel.ctl in qemu's folder)."""
    with open(os.path.join(folder, "panel.ctl"), "a") as f:
        f.write(line + "\n")


def frames(monitor, work):
    """Both panels' pictures read out of the guest's RAM by qemu's monitor, as
    lists of RGB565 values."""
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
    values = list(struct.unpack("<%dH" % (2 * FRAME_BYTES // 2), data))
    return values[:FRAME_BYTES // 2], values[FRAME_BYTES // 2:]


def png565(path):
    """A 320 x 240 PNG of the host board as RGB565 values (its 8-bit channels
    are the 565 ones widened, so this is exact)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, bpp = 8, b"", 3
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            bpp = 4 if body[9] == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    out = []
    for row in png_unfilter(zlib.decompress(idat), 320, 240, bpp):
        for x in range(0, 320 * bpp, bpp):
            out.append((row[x] >> 3) << 11 | (row[x + 1] >> 2) << 5 | row[x + 2] >> 3)
    return out


def settled(read, what):
    """read() again every half second until two readings agree."""
    last = read()
    for _ in range(240):
        time.sleep(0.5)
        now = read()
        if now == last:
            return now
        last = now
    raise AssertionError("%s never settled" % what)


def link_lines(log, way, cmd):
    return re.findall(r"^\[Link\] %s 2 %d (\d+) \d+ ?(\d*)$" % (way, cmd), text(log), re.M)


def same(read, want, what):
    """Waits until read() gives the pictures want (the hang limit: a slow
    guest may still be drawing); AssertionError naming the first difference."""
    got = []

    def equal():
        got[:] = [list(read())]
        return got[0] == list(want)
    try:
        wait(what, equal, 60, pause=lambda: time.sleep(0.5))
    except AssertionError:
        for p in (0, 1):
            diff = [i for i, (a, b) in enumerate(zip(got[0][p], want[p])) if a != b]
            if diff:
                raise AssertionError("%s: panel %d has %d pixels unlike the host build's, first at (%d, %d)" % (
                    what, p, len(diff), diff[0] % 320, diff[0] // 320))
        raise


def qemu_run(work, logs, want):
    """The image's run: Home, then footswitch 2, each time both pictures
    equal to want's (the host build's). The time from reset to the event loop
    in s; with --stay (want None) the run just goes on for the seconds asked."""
    board, env = new_board(src, work)
    fw_log, fx_log = os.path.join(logs, "panelfw.log"), os.path.join(logs, "fxcore.log")
    monitor = os.path.join(work, "monitor")
    open(os.path.join(logs, "panel.ctl"), "w").close()
    start = time.monotonic()
    fw = qemu(fw_log, monitor, logs)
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
        print("reset to the event loop under qemu: %.1f s" % took, flush=True)
        out = text(fw_log)
        assert out.count("[Main] handshake") == 1, out
        assert "[Halt]" not in out, out
        if stay:
            print("running for %g s more; logs: %s %s" % (seconds, fw_log, fx_log), flush=True)
            time.sleep(seconds)
            assert fw.poll() is None and fx.poll() is None, "a program ended"
            return None
        wait("the inputs at rest", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(fw_log), 60)
        same(lambda: frames(monitor, work), want[0], "Home under qemu")
        print("reset to both panels on Home under qemu: %.1f s" % (time.monotonic() - start), flush=True)
        control(logs, "press fsw2")
        wait("fsw2 pressed", lambda: "[Main] event {0, 0, 3, 0, 0}" in text(fw_log), 30)
        control(logs, "release fsw2")
        wait("fsw2 released", lambda: "[Main] event {0, 1, 3, 0, 0}" in text(fw_log), 30)
        wait("scene 1 asked for", lambda: ("0", "1") in link_lines(fw_log, "tx", SCENE), 30)
        wait("fxcore's scene answer", lambda: ("1", "1") in link_lines(fw_log, "rx", SCENE), 30)
        same(lambda: frames(monitor, work), want[1], "scene 1 under qemu")
        assert fw.poll() is None, "qemu ended"
        return took
    except AssertionError:
        print_tails(fw_log, fx_log, chars=6000)
        raise
    finally:
        end_programs(fx, fw)


def host_run(work):
    """The host build's pictures on Home and after footswitch 2 selected scene 1."""
    board, env = new_board(src, work)
    fw, fx, fw_log, fx_log = start_programs(host_fw, fxcore, board, env, work)
    try:
        wait("the host's inputs at rest", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(fw_log), 60)

        def shot():
            got = []
            for p in (0, 1):
                path = os.path.join(work, "host_%d.png" % p)
                panelctl(src, env, "png", str(p), path)
                got.append(png565(path))
            return got
        home = settled(shot, "the host's Home")
        assert all(any(p) for p in home), "a panel of the host is black"
        link = LinkLog(board)
        panelctl(src, env, "press", "fsw2")
        wait("fsw2 pressed on the host", lambda: "[Main] event {0, 0, 3, 0, 0}" in text(fw_log), 30)
        panelctl(src, env, "release", "fsw2")
        wait("fsw2 released on the host", lambda: "[Main] event {0, 1, 3, 0, 0}" in text(fw_log), 30)

        def answered():
            link.update()
            return (SCENE, 1) in link.taken
        wait("fxcore's scene answer on the host", answered, 30)
        scene = settled(shot, "the host's scene 1")
        assert scene != home, "the footswitch changed nothing on the host's panels"
        return home, scene
    except AssertionError:
        print_tails(fw_log, fx_log, chars=6000)
        raise
    finally:
        end_programs(fx, fw)


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    if stay:
        qemu_run(work, log_dir, None)
    else:
        for d in ("host", "qemu"):
            os.makedirs(os.path.join(work, d))
        want = host_run(os.path.join(work, "host"))
        qemu_run(os.path.join(work, "qemu"), os.path.join(work, "qemu"), want)
        print("both panels equal the host build's pictures on Home and on scene 1")
print("ok")
