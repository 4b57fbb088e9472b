#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one fresh board: fxcore binds the
panel's five endpoints and greets; the panel takes the channel-2 greeting as
the handshake, once, and nothing else of it; start-up reaches FinishedOpening;
the power switch held for a second runs the power-off road (PwrSwShutdown,
the board's LEDs dark and panels off, fxcore's stop, the acknowledgement,
"offline") and
both programs end with 0.
    panelfw_fxcore_run.py SOURCE_DIR PANELFW FXCORE"""
import os
import subprocess
import sys
import tempfile
import time

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import end_programs, new_board, print_tails, start_programs, text, wait  # noqa: E402


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work)
    fw, fx, fw_log, fx_log = start_programs(panelfw, fxcore, board, env, work, ready=None)
    try:
        wait("handshake", lambda: "[Main] handshake" in text(fw_log), 30)
        time.sleep(0.5)
        out = text(fw_log)
        assert out.count("[Main] handshake") == 1, out
        assert "unknown" not in out and "[Halt]" not in out, out
        assert "IPC Init Finished." in text(fx_log), text(fx_log)
        assert fw.poll() is None, "panelfw ended"
        wait("FinishedOpening", lambda: "Recieve Finished Opening!" in text(fx_log), 30)
        ctl = [os.path.join(src, "scripts", "panelctl")]
        subprocess.run(ctl + ["press", "power"], env=env, check=True, stdout=subprocess.DEVNULL)
        time.sleep(1.2)
        subprocess.run(ctl + ["release", "power"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert fw.wait(30) == 0, text(fw_log)
        assert fx.wait(30) == 0, text(fx_log)
        assert "[Main] event {1, 0, 4, 0, 0}" in text(fw_log), text(fw_log)
        logs = os.path.join(board, "var", "log")

        def lines(name):
            return [l.split(" ", 1)[1] for l in text(os.path.join(logs, name + ".log")).splitlines()]
        # The board afterwards: every LED dark, output 9 on (PD2 low), both
        # panels told display off then sleep in.
        last = {}
        for l in lines("panel_led"):
            led, _, colour = l.partition(" ")
            last[led] = colour
        assert last and all(c == "#000000" for c in last.values()), last
        assert [l for l in lines("panel_gpio") if l.startswith("PD2 ")][-1] == "PD2 0"
        lcd = lines("panel_lcd")
        at = max(i for i, l in enumerate(lcd) if l == "lcd0 cmd 0x28")
        assert [l for l in lcd[at:] if " cmd " in l] == [
            "lcd0 cmd 0x28", "lcd1 cmd 0x28", "lcd0 cmd 0x10", "lcd1 cmd 0x10"], lcd[at:]
        assert "Ev_Sys_Power_PwrSwShutDown" in text(fx_log), text(fx_log)
        assert "offline" in text(os.path.join(board, "sys/class/remoteproc/remoteproc0/state"))
    except AssertionError:
        print_tails(fw_log, fx_log, chars=100000)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
