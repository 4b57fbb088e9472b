"""What the panelfw run scripts share: waiting for a condition or a log line,
reading a log, and the board's control interface (scripts/panelctl)."""
import os
import signal
import subprocess
import sys
import threading
import time

# Every wait's limit is only against a hang: a busy machine may take long for
# what a wait looks for, and no wait judges by time.
HANG = 120
# A virtual panelfw's time in which what a message or an input set going is
# drawn and written to both panels (flow and GUI passes at most 30 ms apart,
# LVGL's 33 ms refresh, 31 ms of SPI a panel), many times over.
REDRAW_MS = 500


def wait(what, ok, seconds=HANG, pause=lambda: time.sleep(0.05)):
    """Until ok(), calling pause() between looks; AssertionError after
    seconds, and never before HANG."""
    end = time.monotonic() + max(seconds, HANG)
    while time.monotonic() < end:
        if ok():
            return
        pause()
    raise AssertionError("no " + what)


def act_then(what, act, ok, pause, seconds=30):
    """act() once, then pause() until ok(mark) holds, mark being what act()
    gave. Gives the mark; AssertionError after seconds."""
    mark = act()
    wait(what, lambda: ok(mark), seconds, pause)
    return mark


def main_events(log):
    """How many inputs the Main task has logged in the panelfw log at path log."""
    return text(log).count("[Main] event {")


def input_seen(src, env, log, *args, pause=lambda: time.sleep(0.05), seconds=20):
    """panelctl(*args) for one key or turn, then waits until the Main task has
    logged it: each input seen before the next, as a player's would be (a key
    let go before a loaded computer's scan saw it would be lost)."""
    n = main_events(log)
    panelctl(src, env, *args)
    wait("the Main task's %s" % " ".join(map(str, args)), lambda: main_events(log) > n, seconds, pause)


def text(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_for(log, line, seconds=HANG):
    """Waits for line in the open log file (at least HANG seconds); returns
    the log so far."""
    end = time.monotonic() + max(seconds, HANG)
    while time.monotonic() < end:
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
    env = dict(os.environ, BOARD_ROOT=board, BOARD_TOOLS=os.path.join(src, "platform", "sim", "board_tools"), **extra_env)
    subprocess.run([os.path.join(src, "platform", "tools", "board", "make_board"), board, *make_args], check=True,
                   stdout=subprocess.DEVNULL, env=env)
    return board, env


def _control(src):
    """scripts/panelctl's own sender, loaded once (no process per command)."""
    with _control.lock:
        return _load_control(src)


def _load_control(src):
    if _control.module is None:
        import importlib.machinery
        import importlib.util
        path = os.path.join(src, "scripts", "panelctl")
        loader = importlib.machinery.SourceFileLoader("panelctl", path)
        spec = importlib.util.spec_from_loader("panelctl", loader)
        _control.module = importlib.util.module_from_spec(spec)
        loader.exec_module(_control.module)
    return _control.module


_control.module = None
_control.lock = threading.Lock()


def _lifts(env, panel):
    """How many lifts the board has logged for panel."""
    path = os.path.join(env["BOARD_ROOT"], "var", "log", "panel_touch.log")
    return text(path).count("untouch%s\n" % panel) if os.path.exists(path) else 0


def _command(src, env, args, until_lifted):
    """One control command; its "ok ..." answer. For a tap or a drag,
    until_lifted(what, lifted) then waits until lifted() (the board has
    lifted it)."""
    lifts = _lifts(env, args[1]) if str(args[0]) in ("tap", "drag") else None
    try:
        answer = _control(src).ask(env["BOARD_ROOT"], args)
    except OSError as e:
        raise AssertionError("panelctl %s: %s" % (" ".join(map(str, args)), e)) from e
    assert answer.startswith("ok"), (args, answer)
    if lifts is not None:
        until_lifted("the lift of %s" % " ".join(map(str, args)), lambda: _lifts(env, args[1]) > lifts)
    return answer


def panelctl(src, env, *args, pause=None):
    """One control command to the panelfw of env's board; its "ok ..." answer.
    A tap or a drag returns once the board has lifted it, pause() called
    while it waits (on a virtual panelfw only advance lifts it: by default
    its time moves 10 ms a pause; see also virtual_input)."""
    virtual = env["BOARD_ROOT"] in _virtual
    if pause is None:
        pause = (lambda: panelctl(src, env, "advance", 10)) if virtual else (lambda: time.sleep(0.02))
    # the board lifts a tap once it has rested its time after the firmware read
    # it, a drag once it has held still at its last point
    answer = _command(src, env, args, lambda what, lifted: wait(what, lifted, 30, pause))
    if str(args[0]) in _INPUTS and not virtual:
        # the next command comes no sooner than a player's next move (the board's
        # time runs as the wall's)
        time.sleep(0.08)
    return answer


# The boards whose panelfw runs on its virtual time (start_virtual).
_virtual = set()


def start_virtual(src, panelfw, env, log, *args, seconds=120):
    """panelfw --virtual (its time moves only by advance) on env's board,
    logging into the path log; returns once its kernel answers (its
    scheduler runs: an advance before would find nothing to move)."""
    fw = subprocess.Popen([panelfw, "--virtual", *args], env=env, stdout=open(log, "w"), stderr=subprocess.STDOUT)
    _virtual.add(env["BOARD_ROOT"])

    def answers():
        assert fw.poll() is None, "panelfw ended: " + text(log)
        try:
            return _control(src).ask(env["BOARD_ROOT"], ["time"]).startswith("ok")
        except OSError:
            return False
    try:
        wait("panelfw's kernel", answers, seconds, lambda: time.sleep(0.01))
    except AssertionError:
        fw.kill()
        fw.wait()
        raise
    return fw


def virtual_board(src, panelfw, work, *args):
    """A fresh board under work and panelfw (with args) on its virtual time on
    it, logging into work/panelfw.log, moved on until the link's ttys are
    there. Gives (board, env, log, fw)."""
    board, env = new_board(src, work)
    log = os.path.join(work, "panelfw.log")
    fw = start_virtual(src, panelfw, env, log, *args)
    try:
        advance_until(src, env, "ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")))
    except AssertionError:
        print_tails(log)
        end_virtual(fw)
        raise
    return board, env, log, fw


def end_virtual(fw, peer=None, seconds=10):
    """The end of a start_virtual run: the link peer closed, panelfw ended
    (SIGTERM if it still runs) and waited for up to seconds."""
    if peer:
        peer.close()
    if fw.poll() is None:
        fw.terminate()
    fw.wait(seconds)


def advance_until(src, env, what, ok, step=100, limit=60000, pace=None):
    """Moves a virtual panelfw's time by step ms (its tasks settled after
    each) until ok(); AssertionError after limit ms of its time. pace(), when
    given, runs before each look (LinkLog.answered: the panel's time waits
    for what fxcore, on the wall's time, owes it)."""
    moved = 0
    while True:
        if pace:
            pace()
        if ok():
            return
        if moved >= limit:
            raise AssertionError("no %s within %d ms of the panel's time" % (what, limit))
        panelctl(src, env, "advance", step)
        moved += step


class PanelClock:
    """A start_virtual panelfw's time, moved step ms at a time with the link
    settled after each step (settle_link): what the panel sends within a step
    the peer answers at its end, so nothing depends on this computer's speed.
    peer may be set once the link's ttys are there."""

    def __init__(self, src, env, peer=None, step=20):
        self.src, self.env, self.peer, self.step = src, env, peer, step

    def settle_link(self):
        """Syncs the peer (LinkPeer.sync) until one brings nothing but its
        pongs: time standing still, the panel has handled all the peer sent
        and the peer (its handlers answering) all the panel sent."""
        if self.peer is None:
            return
        while True:
            n, pongs = len(self.peer.received), self.peer.pongs
            self.peer.sync()
            if len(self.peer.received) - n == self.peer.pongs - pongs:
                return

    def advance(self, ms):
        """ms of the panel's time, in steps."""
        advance(self.src, self.env, ms, self.step, pace=self.settle_link)

    def pause(self):
        """One step: the pause of a wait on the panel."""
        self.advance(self.step)

    def until(self, what, ok):
        """Moves the panel's time step by step until ok() holds with the link
        settled (HANG only against a hang)."""
        self.settle_link()
        wait(what, ok, HANG, self.pause)

    def settled(self, look, ms=REDRAW_MS):
        """look() once ms of the panel's time have passed, and again after ms
        more: the two agree (the panels do not redraw endlessly). Gives what
        it saw."""
        self.advance(ms)
        first = look()
        self.advance(ms)
        now = look()
        assert now == first, "the panels keep changing"
        return now

    def until_settled(self, what, look, ok):
        """Moves the panel's time until ok(look()) holds, then gives look()
        settled (ok holds for that too)."""
        self.until(what, lambda: ok(look()))
        now = self.settled(look)
        assert ok(now), "%s, but not once settled" % what
        return now


def panel_rows(src, env, p, path, pause=None):
    """Panel p's picture saved at path and its rows of (r, g, b); a picture as
    the panel's last one is not decoded again (most looks of a wait find the
    panel as it was)."""
    from sysex_editor import read_png_rgb
    panelctl(src, env, "png", p, path, pause=pause)
    with open(path, "rb") as f:
        raw = f.read()
    key = env["BOARD_ROOT"], int(p)
    if _last_rows.get(key, (None,))[0] != raw:
        _last_rows[key] = raw, read_png_rgb(path)
    return _last_rows[key][1]


# Each panel's last picture and its rows, by board root and panel.
_last_rows = {}


def advance_until_exit(src, env, fw, pace=None):
    """Moves a virtual panelfw's time by 10 ms steps (pace() before each)
    until the process fw ended; AssertionError after HANG seconds."""
    def ended():
        if fw.poll() is None:
            if pace:
                pace()
            try:
                panelctl(src, env, "advance", 10)
            except AssertionError:
                try:
                    fw.wait(HANG)  # it went while its time moved
                except subprocess.TimeoutExpired:
                    raise AssertionError("panelfw neither answers nor ends") from None
        return fw.poll() is not None
    wait("the end of panelfw", ended, HANG, lambda: None)


def advance(src, env, ms, step=10, pace=None):
    """ms of a virtual panelfw's time, in steps of step ms with pace() before
    each and after the last when given; the panel's time in ms."""
    left = ms
    while True:
        if pace:
            pace()
        n = min(step, left) if pace else left
        now = int(panelctl(src, env, "advance", n).split()[1]) // 1000
        left -= n
        if left <= 0:
            break
    if pace:
        pace()
    return now


def virtual_input(src, env, *args, after=100, pace=None):
    """An input on a virtual panelfw: the command, then its time advanced
    until the board is done with it (a tap or a drag lifted: its hold counts
    from the firmware's read of each point, every 10 ms step paced), then
    after ms more for the passes that take it (the GUI reads the touch every
    few ms). Gives the panel's time in ms."""
    _command(src, env, args, lambda what, lifted: advance_until(src, env, what, lifted, 10, 15000, pace))
    return advance(src, env, after, pace=pace)


class LinkLog:
    """The board's log of the panel's link (var/log/panel_link.log, a line
    "TIME rx|tx CH CMD KIND LENGTH" for each message the panel took or sent):
    fxcore's answers as events. fxcore answers a request of the command API
    (channel 2) by a response of its command or, for a setting, by its
    Changed notification (the command after a Get, two after a Set);
    ANSWERS names the requests answered otherwise (None: by nothing)."""

    # PwrSwShutdown (fxcore powers off), MasterLvlSet, SceneStateIndexSet,
    # FinishedOpening; FactoryReset by FactoryResetDone
    ANSWERS = {1: None, 3: None, 36: None, 49: None, 58: 189}
    REQ, RES, NTF = 0, 1, 2

    def __init__(self, board):
        self.path = os.path.join(board, "var", "log", "panel_link.log")
        self._read = 0
        self.pending = []   # the panel's requests not answered yet, oldest first
        self.taken = []     # (cmd, kind) of every channel 2 message the panel took, in order
        self.sent = []      # and of every one it sent

    def update(self):
        """Reads the lines logged since the last look."""
        if not os.path.exists(self.path):
            return
        with open(self.path, "rb") as f:
            f.seek(self._read)
            chunk = f.read()
        whole = chunk[:chunk.rfind(b"\n") + 1]
        self._read += len(whole)
        for line in whole.decode(errors="replace").splitlines():
            f = line.split()
            if len(f) != 6 or f[2] != "2" or not f[4].isdigit():
                continue
            way, cmd, kind = f[1], int(f[3]), int(f[4])
            if way == "tx":
                self.sent.append((cmd, kind))
                if kind == self.REQ and self.ANSWERS.get(cmd, cmd) is not None:
                    self.pending.append(cmd)
            elif way == "rx":
                self.taken.append((cmd, kind))
                done = next((i for i, asked in enumerate(self.pending) if self._answers(asked, cmd, kind)), None)
                if done is not None:
                    del self.pending[done]

    def _answers(self, asked, cmd, kind):
        """Whether fxcore's message (cmd, kind) answers the panel's request asked."""
        if asked in self.ANSWERS:
            return kind == self.NTF and cmd == self.ANSWERS[asked]
        return cmd == asked if kind == self.RES else kind == self.NTF and cmd - asked in (1, 2)

    def mark(self):
        """Where the messages the panel takes from now on begin (for took)."""
        self.update()
        return len(self.taken)

    def answered(self):
        """Until fxcore has answered every request the panel sent (its answers
        come on the wall's time; no panel time moves meanwhile)."""
        def done():
            self.update()
            return not self.pending
        try:
            wait("fxcore's answers", done, HANG, lambda: time.sleep(0.005))
        except AssertionError:
            raise AssertionError("no answer from fxcore to the panel's requests %s" % self.pending) from None

    def took(self, what, cmd, kind=NTF, since=0):
        """Until the panel took fxcore's message cmd of kind (channel 2) after
        the mark since; no panel time moves meanwhile."""
        def came():
            self.update()
            return (cmd, kind) in self.taken[since:]
        wait(what, came, HANG, lambda: time.sleep(0.005))


# Commands that move an input of the board.
_INPUTS = {"press", "release", "bounce", "turn", "count", "touch", "untouch", "tap", "drag", "knob", "pedal",
           "battery", "adc", "jack"}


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


def start_programs(panelfw, fxcore, board, env, work, ready="Recieve Finished Opening!", seconds=60):
    """panelfw on the board, then fxcore once the link's ttys are there, each
    logging into work; waits up to seconds for ready in fxcore's log (None: no
    wait). Gives (fw, fx, fw_log, fx_log); on a failure both are ended."""
    fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
    fw = subprocess.Popen([panelfw], env=env, stdout=open(fw_log, "w"), stderr=subprocess.STDOUT)
    fx = None
    try:
        wait("ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")), 20)
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
        if ready:
            wait(ready, lambda: ready in text(fx_log), seconds)
    except AssertionError:
        print_tails(fw_log, fx_log)
        end_programs(fx, fw)
        raise
    return fw, fx, fw_log, fx_log


def start_virtual_programs(src, panelfw, fxcore, board, env, work):
    """panelfw on its virtual time, then fxcore once the link's ttys are
    there, each logging into work. The panel's time stands until fxcore's
    StartupDone came (fxcore starts on the wall's time), then moves paced by
    fxcore's answers until the panel's event loop. Gives (fw, fx, fw_log,
    fx_log, link); on a failure both are ended."""
    fw_log, fx_log = os.path.join(work, "panelfw.log"), os.path.join(work, "fxcore.log")
    fw = start_virtual(src, panelfw, env, fw_log)
    fx = None
    link = LinkLog(board)
    try:
        advance_until(src, env, "ttys", lambda: os.path.lexists(os.path.join(board, "dev", "ttyRPMSG4")))
        fx = subprocess.Popen([fxcore], env=env, stdout=open(fx_log, "w"), stderr=subprocess.STDOUT)
        link.took("fxcore's StartupDone", 61)
        advance_until(src, env, "the panel's event loop", lambda: "[Main] event loop" in text(fw_log), 10, 10000,
                      link.answered)
    except AssertionError:
        print_tails(fw_log, fx_log)
        end_programs(fx, fw)
        raise
    return fw, fx, fw_log, fx_log, link


def stop_cleanly(fx, fx_log, fw_log):
    """panelfw did not halt, and fxcore's own shutdown on SIGINT ends it with 0."""
    out = text(fw_log)
    assert "[Halt]" not in out, out
    fx.send_signal(signal.SIGINT)
    assert fx.wait(30) == 0, text(fx_log)
