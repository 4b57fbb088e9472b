#!/usr/bin/python3
"""build/bin/panelfw with link_peer as fxcore, the Wi-Fi page driven by
touches: the menu button, the System tab and the Wi-Fi icon (lit only with
the cloud credentials); "On" sends WifiOn; the Network row fetches the saved
list and the right panel turns to it; a tap on the second row connects to
that network by name; the result's "Connected!" is followed at once by the
status poll, and the row shows its tick. The pictures are left in SNAPSHOTS.
    panelfw_wifi_menu_run.py SOURCE_DIR PANELFW [SNAPSHOTS]"""
import os
import sys
import tempfile
import time

src, panelfw = sys.argv[1], sys.argv[2]
snapshots = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import LinkPeer, SettingsStore, start_panelfw  # noqa: E402
from run_helpers import act_then, end_programs, keep_panels, panelctl, text, wait  # noqa: E402
from sysex_editor import read_png_rgb  # noqa: E402

SECONDS = 30
WIFI_ON, HISTORY_GET, HISTORY_CONNECT, STATUS, CREDENTIAL, CONNECT_RESULT = 50, 239, 240, 55, 259, 54
NETWORKS = [("Home", -50), ("Studio", -70)]


def white(p):
    return min(p) > 200


def main():
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        board, env, log, fw = start_panelfw(src, panelfw, work)
        peer = None
        try:
            peer = LinkPeer(board)
            SettingsStore().serve(peer)
            wifi = {"on": 0, "name": ""}
            asked = {}

            def seen(cmd):
                return asked.get(cmd, [])

            def record(cmd, then=None):
                def handler(m):
                    asked.setdefault(cmd, []).append((time.monotonic(), m))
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
                panelctl(src, env, *args)
                peer.poll(0.05)

            def png(p, name=None):
                path = os.path.join(work, (name or "panel") + "_" + "lr"[p] + ".png")
                ctl("png", p, path)
                return read_png_rgb(path)

            def until(what, p, ok):
                """Panel p's picture once ok() holds for it, the link read meanwhile."""
                shown = []
                wait(what, lambda: shown.append(png(p)) or ok(shown[-1]), SECONDS, pause=lambda: peer.poll(0.3))
                return shown[-1]

            def tap(p, x, y):
                ctl("tap", p, x, y, 150)
                peer.poll(0.4)

            def tap_until(what, p, x, y, ok):
                """A tap, then the link read until ok()."""
                act_then(what, lambda: tap(p, x, y), lambda _: ok(), lambda: peer.poll(0.05), SECONDS)

            def push():
                ctl("press", "button")
                peer.poll(0.15)
                ctl("release", "button")

            peer.until("the credential question", lambda: seen(CREDENTIAL), SECONDS)
            home_r = png(1)
            for _ in range(10):  # the menu button, again while start-up settles
                tap(0, 30, 25)
                if png(1) != home_r:
                    break
            else:
                raise AssertionError("the menu button did not open the rig menu")
            tap(0, 233, 20)  # System tab
            peer.poll(1.0)
            ctl("drag", 0, 160, 215, 160, 115, 400)  # the third row of icons comes up
            peer.poll(1.2)
            menu_r = png(1)
            shown = []
            tap_until("the Wi-Fi page", 0, 58, 160, lambda: shown.append(png(1)) or shown[-1] != menu_r)
            wifi_page = shown[-1]
            tap_until("WifiOn", 1, 219, 101, lambda: seen(WIFI_ON))  # State "On"
            until("State On", 1, lambda r: r != wifi_page)
            # a touch on the Network row selects it; the encoder's push presses it (the first
            # push shows the cursor)
            tap(1, 200, 132)
            for _ in range(3):
                push()
                peer.poll(0.5)
                if seen(HISTORY_GET):
                    break
            peer.until("the saved list asked for", lambda: seen(HISTORY_GET), SECONDS)
            assert peer.fields(seen(HISTORY_GET)[0][1])["offset"] == 0
            # the list screen: a row's divider at y 96 (rows of 47 from y 50)
            listed = until("the list screen", 1, lambda r: sum(max(p) > 40 for p in r[96][60:300]) > 150)
            os.replace(os.path.join(work, "panel_r.png"), os.path.join(work, "wifi_list_r.png"))

            def tick(r):  # white pixels left of the second row's name
                return sum(white(r[y][x]) for y in range(100, 140) for x in range(4, 36))
            assert tick(listed) == 0, "a tick before any connection"
            tap_until("WifiHistoryConnect", 1, 160, 120, lambda: seen(HISTORY_CONNECT))  # "Studio"
            name = peer.fields(seen(HISTORY_CONNECT)[0][1])["name"]
            assert name == "Studio", name
            polls = len(seen(STATUS))
            wifi["name"] = "Studio"
            peer.notify(CONNECT_RESULT, result=0, name="Studio")
            sent = time.monotonic()
            peer.until("the status poll after the connection", lambda: len(seen(STATUS)) > polls, SECONDS)
            assert seen(STATUS)[-1][0] - sent < 5.0, "the poll did not start at once"
            until("the tick on Studio", 1, lambda r: tick(r) > 20)
            png(0, "wifi_connected")
            png(1, "wifi_connected")
            keep_panels(work, snapshots, ["wifi_list", "wifi_connected"], "wifi_menu_run")
            assert fw.poll() is None, "panelfw ended"
        except AssertionError:
            print(text(log.name)[-3000:], file=sys.stderr)
            keep_panels(work, snapshots, ["panel"], "wifi_menu_run_failed")
            raise
        finally:
            if peer:
                peer.close()
            end_programs(None, fw)
    print("ok")


if __name__ == "__main__":
    main()
