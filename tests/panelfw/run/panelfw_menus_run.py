#!/usr/bin/python3
"""build/bin/panelfw and build/bin/fxcore on one fresh board, the menus driven
by touches: a drag on the rig menu's BPM row comes back from fxcore as its
BpmChanged (the row moves only then, and the panel keeps running); a drag on
Master EQ "Low" lands in the board's global_pram.json; the firmware page shows
fxcore's version texts and the board's ids; Auto Save and a display brightness changed by touch
reach the file; Reset All's Execute ends its busy overlay on
FactoryResetDone, the file is back at the fresh board's settings and every
row the menu shows on the pages visited again is fxcore's value (Auto Save and
Eco are "On" and "10 h", which the panel's own table does not default to).
panelfw runs on its virtual time: a touch's hold and the GUI's passes are
the panel's time, which moves only once fxcore (on the wall's time) has
answered every request the panel sent (the board's link log).
    panelfw_menus_run.py SOURCE_DIR PANELFW FXCORE"""
import json
import os
import sys
import tempfile

src, panelfw, fxcore = sys.argv[1:4]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from run_helpers import advance, advance_until, end_programs, new_board, panelctl, print_tails, \
    start_virtual_programs, text, virtual_input, wait  # noqa: E402
from sysex_editor import read_png_rgb  # noqa: E402

SHOWN = 5000  # ms of the panel's time for a screen to come up: only against a hang


def white(p):
    return min(p) > 200


def grey(p):
    """The colour of a row's knob, indicator and chosen option's border."""
    return abs(p[0] - 174) < 12 and abs(p[2] - 178) < 12


def option(rows, i):
    """Which option of two-option row i shows as chosen (1, 2; 0 none)."""
    y = 92 + 55 * i
    if sum(grey(rows[y][x]) for x in range(24, 148)) > 100:
        return 1
    if sum(grey(rows[y][x]) for x in range(157, 281)) > 100:
        return 2
    return 0


def on_track(p):
    """A slider's track (#2C2C2E), its indicator or its knob."""
    return grey(p) or white(p) or all(abs(c - 45) < 8 for c in p)


def knobs(rows):
    """(y, x) of the centre of every slider knob shown, from the top: a run of
    at least 7 columns, grey (white for the edited row), 13 pixels high, on a
    track (tracks, indicators and ticks are at most 7 pixels high)."""
    def lit(p):
        return grey(p) or white(p)
    found = []
    for y in range(66, 234):
        if not (on_track(rows[y][22]) and on_track(rows[y][282])):
            continue
        run = []
        for x in range(14, 301):
            if x < 300 and lit(rows[y - 6][x]) and lit(rows[y + 6][x]):
                run.append(x)
            elif run:
                if len(run) >= 7:
                    found.append((y, (run[0] + run[-1]) / 2))
                run = []
    merged = []  # a larger (edited) knob meets the rule on a few lines
    for y, x in found:
        if merged and y - merged[-1][-1][0] <= 1 and abs(x - merged[-1][-1][1]) < 3:
            merged[-1].append((y, x))
        else:
            merged.append([(y, x)])
    return [g[len(g) // 2] for g in merged]


def knob_at(value, lo, hi):
    """Where a knob of that value is drawn on a row's slider."""
    return 18 + (value - lo) * 266 / (hi - lo)


with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
    board, env = new_board(src, work, FX_SIM_OUTPUT=work)
    global_json = os.path.join(board, "usr", "local", "R382", "UserData", "Global", "global_pram.json")

    def ctl(*args):
        panelctl(src, env, *args)

    def png(p):
        path = os.path.join(work, "panel_%d.png" % p)
        ctl("png", p, path)
        rows = read_png_rgb(path)
        assert (len(rows[0]), len(rows)) == (320, 240), path
        return rows

    def until(what, p, ok):
        """The panel's time moves (paced by fxcore's answers) until panel p's
        picture holds ok(rows); returns the rows."""
        got = []

        def shown():
            got[:] = [png(p)]
            return ok(got[0])
        advance_until(src, env, what, shown, 50, SHOWN, link.answered)
        return got[0]

    def tap(p, x, y):
        virtual_input(src, env, "tap", p, x, y, 150, pace=link.answered)  # 150 ms of the panel's time: never long

    def shown_after(what, act, ok):
        """act(), then until panel 1 shows ok(rows). Returns the rows."""
        act()
        return until(what, 1, ok)

    def open_page(what, x, y, ok):
        """A tap on panel 0's icon at (x, y) until panel 1 shows ok(rows)."""
        return shown_after(what, lambda: tap(0, x, y), ok)

    def drag(p, x0, x1, y):
        """A horizontal drag in the board's time (a slow caller makes no long press)."""
        ms = max(100, abs(x1 - x0) * 4)
        virtual_input(src, env, "drag", p, x0, y, x1, y, ms, pace=link.answered)

    def knob_right(rows, y0=92, y1=108):
        """The rightmost white pixel of a row's slider (the edited row's knob is white)."""
        return max((x for y in range(y0, y1) for x in range(320) if white(rows[y][x])), default=-1)

    def settings():
        with open(global_json) as f:
            return json.load(f)

    def setting(key):
        return settings()[key]

    def shows(r, want, lo, hi):
        """The knobs shown are at the values of want, from the top."""
        k = knobs(r)
        return len(k) >= len(want) and all(abs(x - knob_at(v, lo, hi)) < 5 for (_, x), v in zip(k, want))

    def scroll(p, x, y0, y1):
        """A vertical drag; the board holds it still before the release (no fling)."""
        ms = max(100, abs(y1 - y0) * 4)
        virtual_input(src, env, "drag", p, x, y0, x, y1, ms, pace=link.answered)

    fresh = settings()
    fw, fx, fw_log, fx_log, link = start_virtual_programs(src, panelfw, fxcore, board, env, work)
    try:
        wait("FinishedOpening", lambda: "Recieve Finished Opening!" in text(fx_log))
        advance(src, env, 1000, pace=link.answered)  # Home drawn with what fxcore sent
        home_r = png(1)

        # Home's menu button opens the rig menu
        open_page("the rig menu from the menu button", 30, 25, lambda r: r != home_r)

        # BPM tab: the row's knob at 120 of 40..250, a drag of 100 pixels right
        bpm_page = open_page("BPM row", 118, 95, lambda r: any(white(p) for p in r[77][5:300]) and
                             any(max(p) > 150 for p in r[100][20:285]))
        # the row becomes the edited one: its knob turns white
        start = shown_after("an edited BPM row", lambda: tap(1, 119, 100), lambda r: knob_right(r) > 0)
        k0 = knob_right(start)
        mark = link.mark()
        drag(1, k0 - 5, k0 + 95, 100)
        # only fxcore's BpmChanged moves the row
        link.took("BpmChanged", 134, since=mark)
        until("BpmChanged on the row", 1, lambda r: knob_right(r) > k0 + 40)
        assert "[GUI]" not in text(fw_log), text(fw_log)

        # System tab: Master EQ, "Low" from 0 (raw 50) dragged right
        # (the BPM page also has a bright row 100: wait for the three EQ knobs at 0)
        eq = open_page("Master EQ rows", 233, 20, lambda r: shows(r, [0, 0, 0], -50, 50))
        assert setting("masterEqLow") == "50", setting("masterEqLow")
        drag(1, 152, 252, 100)
        wait("masterEqLow in global_pram.json", lambda: int(setting("masterEqLow")) > 60)

        # the icon list scrolled up by 100 pixels: the third row of icons shows
        scroll(0, 160, 215, 115)

        # Auto Save "Off" by a tap on the option; Display "USB Power" dragged to "Dark"
        open_page("Auto Save On", 112, 160, lambda r: option(r, 0) == 2)
        tap(1, 85, 101)
        wait("autoSave OFF in global_pram.json", lambda: setting("autoSave") == "OFF")
        open_page("the display brightness rows", 112, 77, lambda r: shows(r, [1, 2], 0, 2))
        drag(1, 284, 14, 155)
        wait("displayBrightness Dark in global_pram.json", lambda: setting("displayBrightness") == "Dark")

        # Firmware: the four version texts and the identification text beside their labels
        bands = [(52, 70), (76, 94), (100, 118), (124, 142), (148, 166)]

        def versions_shown(r):
            return all(any(white(r[y][x]) for y in range(a, b) for x in range(150, 300)) for a, b in bands) and \
                any(white(r[y][x]) for y in range(52, 70) for x in range(18, 80))
        open_page("the firmware page with fxcore's versions and the ids", 262, 160, versions_shown)

        # Reset All: its button, the question, Execute
        def reset_button_lit(r):
            p = r[140][112]
            return p[2] > 200 and p[0] < 60

        open_page("the Reset All page", 187, 160, reset_button_lit)
        tap(1, 160, 130)
        until("the reset question", 1, lambda r: max(r[100][20]) > 20)
        mark = link.mark()
        tap(1, 232, 215)  # paced: fxcore answers the FactoryReset by FactoryResetDone
        wait("FactoryReset at fxcore", lambda: "Ev_Sys_UiEv_FactoryReset" in text(fx_log))
        link.took("FactoryResetDone", 189, since=mark)
        # the overlay came up with Execute and ends only on FactoryResetDone
        until("the busy overlay ended by FactoryResetDone", 1, lambda r: reset_button_lit(r) and max(r[100][20]) < 20)
        wait("the settings of the fresh board", lambda: settings() == fresh)
        after = settings()
        assert (after["autoSave"], after["eco"], after["displayBrightnessBattery"], after["displayBrightness"]) == \
            ("ON", "ON", "Middle", "Bright"), after

        # each page visited again shows fxcore's values, row by row
        open_page("Auto Save On after the reset", 112, 160, lambda r: option(r, 0) == 2)
        open_page("Eco 10 h after the reset", 37, 77, lambda r: option(r, 0) == 2)
        open_page("Display Middle and Bright after the reset", 112, 77, lambda r: shows(r, [1, 2], 0, 2))
        scroll(0, 160, 115, 215)  # back to the first row of icons
        open_page("Audio Level Inst, Inst, Inst after the reset", 112, 93,
                  lambda r: [option(r, i) for i in range(3)] == [1, 1, 1])
        eq = [int(after[k]) - 50 for k in ("masterEqLow", "masterEqLoMid", "masterEqHiMid", "masterEqHigh")]
        top = open_page("Master EQ's first three rows after the reset", 37, 93, lambda r: shows(r, eq[:3], -50, 50))
        # the fourth row comes up: rows 1..3 now, the first knob shown above
        # where row 0's was
        shown_after("Master EQ High after the reset", lambda: scroll(1, 150, 200, 110),
                    lambda r: len(knobs(r)) == 3 and knobs(r)[0][0] < knobs(top)[0][0] and shows(r, eq[1:], -50, 50))
        assert fw.poll() is None, "panelfw ended"
        assert "[Halt]" not in text(fw_log), text(fw_log)
    except AssertionError:
        print_tails(fw_log, fx_log, chars=3000)
        raise
    finally:
        end_programs(fx, fw)
print("ok")
