#!/usr/bin/python3
"""build/bin/panelfw's start-up checks with LinkPeer as fxcore: panel ids
(0, 0) and (1, 1) pass, (0, 1), (1, 0) and (2, 2) post the LCD-id event
{1, 3, 19, id0, id1}; boot status 3 and 12 leave the remote stop unarmed (a
remoteproc stop is not acknowledged), another status halts on it; `tasks`
lists the firmware's tasks.
    panelfw_startup_run.py SOURCE_DIR PANELFW"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import HANG, advance_until, advance_until_exit, panelctl, start_virtual, text, wait  # noqa: E402
from link_peer import NTF, LinkPeer  # noqa: E402

STARTUP_DONE = 61


def run(work, template, args, check):
    """panelfw on its virtual time on a copy of the fresh board template,
    brought to its event loop with LinkPeer as fxcore, then check()."""
    board = os.path.join(work, "board")
    subprocess.run(["rm", "-rf", board], check=True)
    subprocess.run(["cp", "-a", template, board], check=True)
    env = dict(os.environ, BOARD_ROOT=board)
    log = os.path.join(work, "panelfw.log")
    fw = start_virtual(src, panelfw, env, log, *args)
    try:
        advance_until(src, env, "ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")))
        peer = LinkPeer(board)
        peer.greet()
        peer.send(2, STARTUP_DONE, NTF)  # as fxcore once its start-up is done: no 3 s wait
        advance_until(src, env, "the event loop", lambda: "[Main] event loop" in text(log))
        check(board, env, log, fw)
        peer.close()
    except AssertionError:
        print("panelfw %s:\n%s" % (" ".join(args), text(log)[-2000:]), file=sys.stderr)
        raise
    finally:
        if fw.poll() is None:
            fw.terminate()
        fw.wait(5)


def ids(expect_event, pair):
    def check(board, env, log, fw):
        # the event is posted before the loop: every task has settled after these 300 ms
        panelctl(src, env, "advance", 300)
        event = "[Main] event {1, 3, 19, %d, %d}" % pair
        assert (event in text(log)) == expect_event, (pair, text(log))
    return check


def stop(expect_halt):
    def check(board, env, log, fw):
        with open(os.path.join(board, "sys/class/remoteproc/remoteproc0/state"), "w") as f:
            f.write("stop\n")
        if expect_halt:
            advance_until_exit(src, env, fw)  # the halt on the remote stop
            assert fw.wait(10) == 0, text(log)
        else:
            # the board logs the stop once its channel is filled; a second of the
            # panel's time later it still runs
            board_log = os.path.join(board, "var", "log", "panel_board.log")
            wait("the board's remoteproc stop", lambda: os.path.exists(board_log) and
                 "remoteproc stop" in text(board_log), 120)
            panelctl(src, env, "advance", 1000)
            assert fw.poll() is None, text(log)
            assert panelctl(src, env, "state") == "ok running", text(log)
    return check


def tasks(board, env, log, fw):
    out = subprocess.run([os.path.join(src, "scripts", "panelctl"), "tasks"], env=env, capture_output=True,
                         text=True, timeout=HANG).stdout
    names = {t.split(" ")[0] if " " not in t else t.rsplit(" ", 2)[0] for t in out[3:].strip().split(";")}
    for name in ("Main", "ApTimer", "IPC Tx", "IPC Process", "IPC Rx", "CpuAdc", "Port", "MIDI Tx", "MIDI Rx",
                 "MidiTxTask", "MidiRxTask", "GUI"):
        assert name in names, (name, out)


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    template = os.path.join(work, "fresh")
    subprocess.run([os.path.join(src, "platform", "tools", "board", "make_board"), template], check=True,
                   stdout=subprocess.DEVNULL)
    runs = [(["--panel-ids", "%d,%d" % pair], ids(posted, pair))
            for pair, posted in (((0, 0), False), ((1, 1), False), ((0, 1), True), ((1, 0), True), ((2, 2), True))]
    runs += [(["--boot-status", str(status)], stop(halts)) for status, halts in ((3, False), (12, False), (0, True))]
    runs.append(([], tasks))

    def one(i):
        folder = os.path.join(work, "run%d" % i)
        os.mkdir(folder)
        run(folder, template, *runs[i])

    # each start on its own board and its own time: three at once
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        for done in [pool.submit(one, i) for i in range(len(runs))]:
            done.result()
print("ok")
