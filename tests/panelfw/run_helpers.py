"""What the panelfw run scripts share: waiting for a condition or a log line,
reading a log, and the board's control interface (scripts/panelctl)."""
import os
import signal
import subprocess
import sys
import time


def wait(what, ok, seconds=15, pause=lambda: time.sleep(0.05)):
    """Until ok(), calling pause() between looks; AssertionError after seconds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if ok():
            return
        pause()
    raise AssertionError("no " + what)


def text(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_for(log, line, seconds=15):
    """Waits for line in the open log file; returns the log so far."""
    end = time.time() + seconds
    while time.time() < end:
        log.seek(0)
        out = log.read()
        if line in out:
            return out
        time.sleep(0.05)
    log.seek(0)
    raise AssertionError("no %r in:\n%s" % (line, log.read()))


def new_board(src, work, *make_args, **extra_env):
    """A fresh board under work (make_board with make_args): its root and the
    environment the programs run with (extra_env added)."""
    board = os.path.join(work, "board")
    env = dict(os.environ, BOARD_ROOT=board, BOARD_TOOLS=os.path.join(src, "platform", "board", "tools"), **extra_env)
    subprocess.run([os.path.join(src, "platform", "board", "make_board"), board, *make_args], check=True,
                   stdout=subprocess.DEVNULL, env=env)
    return board, env


def panelctl(src, env, *args):
    r = subprocess.run([os.path.join(src, "scripts", "panelctl")] + [str(a) for a in args], env=env,
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, (args, r.stdout, r.stderr)
    return r.stdout.strip()


def keep_panels(work, snapshots, names, prefix):
    """Moves work/NAME_l.png and work/NAME_r.png of each name to
    snapshots/PREFIX_NAME_l.png / _r.png (nothing without snapshots)."""
    if not snapshots:
        return
    os.makedirs(snapshots, exist_ok=True)
    for name in names:
        for side in "lr":
            png = os.path.join(work, "%s_%s.png" % (name, side))
            if os.path.exists(png):
                os.replace(png, os.path.join(snapshots, "%s_%s_%s.png" % (prefix, name, side)))


def print_tails(*logs, chars=1500):
    """The ends of the programs' logs on stderr, for a failed run (a missing log is skipped)."""
    for log in logs:
        if os.path.exists(log):
            print(text(log)[-chars:], file=sys.stderr)


def end_programs(fx, fw):
    """fxcore gets SIGINT (its own shutdown), panelfw SIGTERM; either is killed if it hangs.
    fx may be None when the run failed before starting it."""
    for proc, stop, limit in ((fx, signal.SIGINT, 30), (fw, signal.SIGTERM, 5)):
        if not proc:
            continue
        proc.send_signal(stop)
        try:
            proc.wait(limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
