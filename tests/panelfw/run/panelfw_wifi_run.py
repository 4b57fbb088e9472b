#!/usr/bin/python3
"""build/bin/panelfw on its virtual time against link_peer as fxcore: while
the status says connected the panel asks again at once (in the same ms of its
time) and then every 10 s, never sooner and at the GUI task's next pass (it
sleeps at most 30 ms); once it says disconnected the asking stops. Each step
of the panel's time ends with the link settled (LinkPeer.sync), so what the
panel asked within it is known exactly.
    panelfw_wifi_run.py SOURCE_DIR PANELFW"""
import os
import sys
import tempfile

src, panelfw = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tests", "support", "peers"))
from link_peer import NTF, LinkPeer  # noqa: E402
from run_helpers import advance_until, end_virtual, panelctl, print_tails, text, virtual_board  # noqa: E402

STATUS, STARTUP_DONE = 55, 61
PERIOD, GUI_SLEEP = 10000, 30   # ms of the panel's time: the poll's period, the GUI task's longest sleep


def main():
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        board, env, log, fw = virtual_board(src, panelfw, work)
        peer = None
        try:
            peer = LinkPeer(board)
            asked = []      # the panel's time (ms) of each status question
            unanswered = []
            now = [0]

            def status(m):
                asked.append(now[0])
                unanswered.append(m)

            def advance(ms):
                now[0] = int(panelctl(src, env, "advance", ms).split()[1]) // 1000
                peer.sync()

            def answer(name):
                peer.answer(unanswered.pop(0), on=1, name=name, signal=-55)
                peer.sync()

            def next_question():
                """The next status question: not before the period has passed
                since the last one, and by the GUI task's next pass after it.
                Gives the ms between the two."""
                n, last = len(asked), asked[-1]
                advance(last + PERIOD - 1 - now[0])
                assert len(asked) == n, ("asked before %d ms" % PERIOD, asked)
                while len(asked) == n and now[0] - last < PERIOD + GUI_SLEEP:
                    advance(1)
                assert len(asked) == n + 1, ("no question by %d ms" % (PERIOD + GUI_SLEEP), asked)
                return asked[-1] - last

            peer.on(STATUS, status)
            peer.greet()
            peer.send(2, STARTUP_DONE, NTF)  # as fxcore once its start-up is done: no 3 s wait
            advance_until(src, env, "the event loop", lambda: "[Main] event loop" in text(log))
            now[0] = int(panelctl(src, env, "time").split()[1]) // 1000
            peer.sync()
            # the start-up's question
            while not asked and now[0] < 60000:
                advance(100)
            assert len(asked) == 1, asked
            answer("Home")
            # the poll's first question at once
            assert asked == [asked[0], now[0]], asked
            answer("Home")
            first = next_question()
            answer("Home")
            second = next_question()
            answer("")   # the question after the period learns of the disconnection
            advance(2 * PERIOD + GUI_SLEEP)
            assert len(asked) == 4, asked  # and no poll after it
            out = text(log)
            assert "unknown cmd" not in out, out
            print("asked at %s ms of the panel's time: periods %d and %d ms" % (asked, first, second))
        except AssertionError:
            print_tails(log, chars=3000)
            raise
        finally:
            end_virtual(fw, peer, 5)
    print("ok")


if __name__ == "__main__":
    main()
