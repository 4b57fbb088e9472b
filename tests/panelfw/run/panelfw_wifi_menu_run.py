#!/usr/bin/python3
"""build/bin/panelfw with link_peer as fxcore, the Wi-Fi page driven by
touches: the menu button, the System tab and the Wi-Fi icon (lit only with
the cloud credentials); "On" sends WifiOn; the Network row fetches the saved
list and the right panel turns to it; a tap on the second row connects to
that network by name; the result's "Connected!" is followed at once by the
status poll, and the row shows its tick. The pictures are left in SNAPSHOTS.
panelfw runs on its virtual time, the peer answering within each step of it:
taps are held in the panel's time and every wait moves that time until what
it waits for came.
    panelfw_wifi_menu_run.py SOURCE_DIR PANELFW [SNAPSHOTS]"""
import os
import sys
import tempfile

src, panelfw = sys.argv[1], sys.argv[2]
snapshots = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, SettingsStore  # noqa: E402
from run_helpers import (REDRAW_MS, PanelClock, end_virtual, input_seen, keep_panels, panel_rows,  # noqa: E402
                         panelctl, print_tails, text, virtual_board)

WIFI_ON, HISTORY_GET, HISTORY_CONNECT, STATUS, CREDENTIAL, CONNECT_RESULT = 50, 239, 240, 55, 259, 54
NETWORKS = [("Home", -50), ("Studio", -70)]


def white(p):
    return min(p) > 200


def main():
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        board, env, log, fw = virtual_board(src, panelfw, work)
        peer = None
        clock = PanelClock(src, env)
        try:
            peer = clock.peer = LinkPeer(board)
            SettingsStore().serve(peer)
            wifi = {"on": 0, "name": ""}
            asked = {}

            def seen(cmd):
                return asked.get(cmd, [])

            def record(cmd, then=None):
                def handler(m):
                    asked.setdefault(cmd, []).append(m)
                    if then:
                        then(m)
                peer.on(cmd, handler)

            def power(m):
                wifi["on"] = 1
                peer.answer(m, on=wifi["on"])

            record(CREDENTIAL, lambda m: peer.answer(m, value=1))
            record(STATUS, lambda m: peer.answer(m, on=wifi["on"], name=wifi["name"], signal=-55))
            record(WIFI_ON, power)
            record(HISTORY_GET, lambda m: peer.answer(
                m, offset=0, count=len(NETWORKS), total=len(NETWORKS),
                entries=[{"name": n, "signal": s, "spare": 0} for n, s in NETWORKS]))
            record(HISTORY_CONNECT)
            peer.greet()

            def ctl(*args):
                panelctl(src, env, *args, pause=clock.pause)

            def png(p, name=None):
                return panel_rows(src, env, p, os.path.join(work, (name or "panel") + "_" + "lr"[p] + ".png"))

            def until(what, p, ok):
                """Panel p's picture once ok() holds for it, settled."""
                return clock.until_settled(what, lambda: png(p), ok)

            def now_ms():
                """The panel's time."""
                return int(panelctl(src, env, "time").split()[1]) // 1000

            def tap(p, x, y):
                ctl("tap", p, x, y, 150)

            def push():
                for what in ("press", "release"):
                    input_seen(src, env, log, what, "button", pause=clock.pause)

            clock.until("the credential question", lambda: seen(CREDENTIAL))
            clock.until("start-up", lambda: "[Main] event {0, 1, 15, 0, 0}" in text(log))
            home_r = clock.settled(lambda: png(1))
            tap(0, 30, 25)  # the menu button
            until("the rig menu", 1, lambda r: r != home_r)
            tap(0, 233, 20)  # System tab
            clock.advance(REDRAW_MS)
            ctl("drag", 0, 160, 215, 160, 115, 400)  # the third row of icons comes up
            menu_r = clock.settled(lambda: png(1))
            tap(0, 58, 160)
            wifi_page = until("the Wi-Fi page", 1, lambda r: r != menu_r)
            tap(1, 219, 101)  # State "On"
            clock.until("WifiOn", lambda: seen(WIFI_ON))
            until("State On", 1, lambda r: r != wifi_page)
            # a touch on the Network row selects it; the encoder's push presses it (the first
            # push shows the cursor)
            tap(1, 200, 132)
            selected = clock.settled(lambda: png(1))
            push()
            until("the cursor", 1, lambda r: r != selected)
            assert not seen(HISTORY_GET), "the first push pressed the row"
            push()
            clock.until("the saved list asked for", lambda: seen(HISTORY_GET))
            assert peer.fields(seen(HISTORY_GET)[0])["offset"] == 0
            # the list screen: a row's divider at y 96 (rows of 47 from y 50)
            listed = until("the list screen", 1, lambda r: sum(max(p) > 40 for p in r[96][60:300]) > 150)
            os.replace(os.path.join(work, "panel_r.png"), os.path.join(work, "wifi_list_r.png"))

            def tick(r):  # white pixels left of the second row's name
                return sum(white(r[y][x]) for y in range(100, 140) for x in range(4, 36))
            assert tick(listed) == 0, "a tick before any connection"
            tap(1, 160, 120)  # "Studio"
            clock.until("WifiHistoryConnect", lambda: seen(HISTORY_CONNECT))
            name = peer.fields(seen(HISTORY_CONNECT)[0])["name"]
            assert name == "Studio", name
            polls = len(seen(STATUS))
            wifi["name"] = "Studio"
            peer.notify(CONNECT_RESULT, result=0, name="Studio")
            sent = now_ms()
            clock.until("the status poll after the connection", lambda: len(seen(STATUS)) > polls)
            assert now_ms() - sent < REDRAW_MS, "the poll did not start at once"
            until("the tick on Studio", 1, lambda r: tick(r) > 20)
            png(0, "wifi_connected")
            png(1, "wifi_connected")
            keep_panels(work, snapshots, ["wifi_list", "wifi_connected"], "wifi_menu_run")
            assert fw.poll() is None, "panelfw ended"
        except AssertionError:
            print_tails(log, chars=3000)
            keep_panels(work, snapshots, ["panel"], "wifi_menu_run_failed")
            raise
        finally:
            end_virtual(fw, peer, 5)
    print("ok")


if __name__ == "__main__":
    main()
