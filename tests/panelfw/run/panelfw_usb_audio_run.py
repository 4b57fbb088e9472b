#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one fresh board, the simulated
computer on the panel's USB cable: once start-up is done it attaches at high
speed, plays a 440 Hz sine (sox) and records. The sine reaches output 1
through both bridges without gaps, the recording holds the instrument's
output (the 1 kHz guitar input), and a host volume of -20 dB (SET_CUR -5120)
lowers the sine 20 dB in out1.wav. A real-time recording: an attempt whose
panel bridge restarted its streams (its threads kept off a processor), whose
codec missed its time or whose programs waited for a processor is made again;
none of three kept its time: exit 77. The bridge's own timing is judged on the
virtual clock by panelfw_usb_bridge_run.py.
    panelfw_usb_audio_run.py SOURCE_DIR PANELFW FXCORE"""
import os
import signal
import subprocess
import sys
import tempfile
import time

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from audio_check import RATE, db, left, level  # noqa: E402
from run_helpers import HANG, wait, text  # noqa: E402


def waited_ms(pids):
    """Milliseconds the live threads of pids have stood ready to run while the
    computer ran others (the kernel's run-queue wait)."""
    total = 0
    for pid in pids:
        folder = "/proc/%d/task" % pid
        try:
            tids = os.listdir(folder)
        except OSError:
            continue
        for tid in tids:
            try:
                with open(os.path.join(folder, tid, "schedstat")) as f:
                    total += int(f.read().split()[1])
            except (OSError, IndexError, ValueError):
                pass
    return total / 1e6


def attempt():
    """None when the run kept its time and passed, else why it was late."""
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        board = os.path.join(work, "board")
        env = dict(os.environ, BOARD_ROOT=board, BOARD_TOOLS=os.path.join(src, "platform", "board", "tools"),
                   FX_SIM_OUTPUT=work, FX_SIM_INPUT=os.path.join(work, "guitar.wav"))
        subprocess.run([os.path.join(src, "platform", "board", "make_board"), board], check=True,
                       stdout=subprocess.DEVNULL, env=env)
        usb_src, usb_rec = os.path.join(work, "usb_src.wav"), os.path.join(work, "usb_rec.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "signed-integer", usb_src,
                        "synth", "10", "sine", "440", "vol", "0.25"], check=True)
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "24", env["FX_SIM_INPUT"],
                        "synth", "30", "sine", "1000", "vol", "0.1"], check=True)
        fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
        fw = subprocess.Popen([panelfw], env=env, stdout=open(fw_log, "w"), stderr=subprocess.STDOUT)
        fx = None
        ctl = [os.path.join(src, "scripts", "panelctl")]

        def usb(*args):
            subprocess.run(ctl + ["usb"] + list(args), env=env, check=True, stdout=subprocess.DEVNULL)
        try:
            wait("ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")), HANG)
            fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
            wait("handshake", lambda: "[Main] handshake" in text(fw_log), HANG)
            usb("attach", "hs")
            usb("play", usb_src, usb_rec)
            wait("playing", lambda: "[usb host] player: playing" in text(fw_log), HANG)
            time.sleep(1.5)
            mark = len(text(fw_log))  # what the panel logged before the judged seconds

            def restart():
                """The first stream restart the panel logged in the judged seconds, or None."""
                return next((l for l in text(fw_log)[mark:].splitlines() if "streams restarted" in l), None)

            def play_for(seconds):
                """Plays on for seconds; the restart that ends the attempt at once, or None."""
                end = time.monotonic() + seconds
                while time.monotonic() < end and not restart():
                    time.sleep(0.05)
                return restart()
            waited = waited_ms([fw.pid, fx.pid])
            # a restart ends the judged seconds at once (the checks of the
            # programs' ends still run)
            late = play_for(2.5)
            usb("volume", "-5120")
            wait("volume", lambda: "player: volume -5120: set" in text(fw_log), HANG)
            if not late:
                play_for(3.0)
            waited = waited_ms([fw.pid, fx.pid]) - waited
            usb("stop")
            time.sleep(0.3)
            fx.send_signal(signal.SIGINT)
            assert fx.wait(30) == 0, text(fx_log)
            fx = None
            out = text(fw_log)
            assert "[Halt]" not in out, out
            # The panel's bridge read late (this computer was busy): its
            # streams restarted, a gap by design.
            late = restart()
            if late:
                return "the panel's bridge was late: " + late
            # Both programs' threads waited for a processor during the judged
            # seconds longer than a few audio periods in all: not this run's time.
            if waited > 30.0:
                return "the programs waited %.1f ms for a processor" % waited
            keep = os.environ.get("FX_USB_RUN_KEEP")  # a folder for the run's files
            if keep:
                for name in ("out1.wav", "usb_rec.wav", "panelfw.log", "fxcore.log"):
                    subprocess.run(["cp", os.path.join(work, name), keep])
            # Where the simulated codec could not keep its time against the wall
            # clock (the computer's frame clock runs on it), the bridges re-level:
            # the windows of the next 0.6 s are not judged.
            lost = []
            for l in text(fx_log).split("SIGINT")[0].splitlines():
                if l.startswith("[r382sim] hw:") and "(forced)" not in l and (" at frame " in l or "time lost" in l):
                    lost.append(int(l.split("frame ")[1].split(")")[0].split()[0]))
            out1 = left(os.path.join(work, "out1.wav"))
            # The output's end is the run's end: place the phases from there.
            end = len(out1)
            stop_at = end - int(0.3 * RATE)
            # Windows of 10 ms over the last second before the volume change and
            # the last second before the stop.
            n = 480

            def levels(a, b, freq):
                return [level(out1, i, n, freq) for i in range(a, b - n, n)
                        if not any(f - n <= i <= f + int(0.6 * RATE) for f in lost)]
            before = levels(stop_at - int(4.6 * RATE), stop_at - int(3.6 * RATE), 440)
            after = levels(stop_at - int(1.2 * RATE), stop_at - int(0.2 * RATE), 440)
            if len(before) < 40 or len(after) < 40:
                return "the simulated codec lost time %d times in the judged seconds" % len(lost)
            mid = sorted(before)[len(before) // 2]
            assert mid > 0.01, "no sine on output 1: %.1f dB" % db(mid)
            worst = min(before)
            assert db(worst) > db(mid) - 1.5, "a gap: a window at %.1f dB against %.1f dB" % (db(worst), db(mid))
            low = sorted(after)[len(after) // 2]
            drop = db(mid) - db(low)
            assert 19.0 < drop < 21.0, "the host volume lowered the sine %.1f dB" % drop

            rec = left(usb_rec)
            assert len(rec) > 5 * RATE, "recorded %d frames" % len(rec)
            r1k = sorted(level(rec, i, 4800, 1000) for i in range(len(rec) // 2, len(rec) - 4800, 4800))
            o1k = sorted(level(out1, i, 4800, 1000) for i in range(stop_at - 3 * RATE, stop_at - 4800, 4800))
            rm, om = r1k[len(r1k) // 2], o1k[len(o1k) // 2]
            assert rm > 0.001, "no instrument output in the recording: %.1f dB" % db(rm)
            print("out1: sine %.1f dB, after -20 dB %.1f dB; guitar %.1f dB, recorded %.1f dB; waited %.1f ms"
                  % (db(mid), db(low), db(om), db(rm), waited))
        except AssertionError:
            print(text(fw_log))
            print(text(fx_log) if os.path.exists(fx_log) else "")
            raise
        finally:
            for p in (fx, fw):
                if p and p.poll() is None:
                    p.kill()
                    p.wait()


# A run that could not keep time is made again; none of three: skip (77).
why = None
for _ in range(3):
    why = attempt()
    if why is None:
        sys.exit(0)
    print("late: " + why)
print("skip: " + why)
sys.exit(77)
