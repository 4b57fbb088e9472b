#!/usr/bin/python3
"""The link peer's rig store answering the list commands in fxcore's layouts:
moves, copies, renames and pages of names read back in the order the panel's
list shows after the same steps."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "peers"))
import link_peer  # noqa: E402
from link_peer import ANSWERS, REQUESTS, RigStore  # noqa: E402


class FakePeer:
    """Enough of LinkPeer: requests in, answers kept."""

    def __init__(self):
        self.handlers, self.answers = {}, []

    def on(self, cmd, fn, ch=2):
        self.handlers[cmd] = fn

    fields = link_peer.LinkPeer.fields

    def answer(self, m, status=0, entries=(), **fields):
        payload = ANSWERS[m.cmd].pack(entries, **fields)
        self.answers.append((m.cmd, status, ANSWERS[m.cmd].unpack(payload), ANSWERS[m.cmd].entries(payload)
                             if ANSWERS[m.cmd].entry else []))

    def ask(self, cmd, **fields):
        m = link_peer.panel_peer.Msg(2, cmd, link_peer.REQ, 0, REQUESTS[cmd].pack(**fields))
        self.handlers[cmd](m)
        return self.answers[-1]


def moved(items, source, destination):
    items = list(items)
    items.insert(destination, items.pop(source))
    return items


class RigStoreTest(unittest.TestCase):
    def setUp(self):
        self.store = RigStore(current=5)
        self.peer = FakePeer()
        self.store.serve(self.peer)

    def all_names(self):
        names, first = [], 0
        while True:
            _, _, head, entries = self.peer.ask(64, first=first)
            self.assertEqual(head["total"], 200)
            self.assertLessEqual(head["count"], 10)
            names += [e["name"] for e in entries]
            if head["count"] == 0:
                return names
            first += head["count"]

    def test_move_rename_copy_read_back_as_the_panel_shows(self):
        panel = ["Rig %03d" % i for i in range(200)]
        cmd, status, head, _ = self.peer.ask(67, from_=5, to=2)
        self.assertEqual((cmd, status, head["done"], head["to"]), (67, 0, 1, 2))
        panel = moved(panel, 5, 2)
        self.assertEqual(self.store.current, 2)
        _, _, head, _ = self.peer.ask(68, name="Dream Tone")
        self.assertEqual((head["number"], head["name"]), (2, "Dream Tone"))
        panel[2] = "Dream Tone"
        self.assertEqual(self.all_names(), panel)
        # the current rig's programs: 0 copied to 3
        _, _, before, _ = self.peer.ask(65, first=2)
        self.peer.ask(69, from_=0, to=3)
        _, _, after, _ = self.peer.ask(65, first=2)
        self.assertEqual(after["name3"], before["name0"])
        self.assertEqual([after["name%d" % i] for i in range(3)], [before["name%d" % i] for i in range(3)])
        self.assertEqual(after["name0"], "R5 P0", "the moved rig kept its programs")

    def test_copy_program_move_init_and_edges(self):
        self.peer.ask(66, source=5, destination=9)  # the current rig stored as rig 9
        self.assertEqual(self.store.current, 9)
        self.assertEqual(self.all_names()[9], "Rig 005")
        self.peer.ask(70, from_=3, to=0)
        _, _, p, _ = self.peer.ask(65, first=9)
        self.assertEqual([p["name%d" % i] for i in range(4)], ["R5 P3", "R5 P0", "R5 P1", "R5 P2"])
        _, _, head, _ = self.peer.ask(71, program=1, name="Solo")
        self.assertEqual(head["name"], "Solo")
        self.peer.ask(28, patch=9)
        self.assertEqual(self.all_names()[9], "Empty")
        _, _, head, entries = self.peer.ask(64, first=195)
        self.assertEqual((head["count"], len(entries)), (5, 5))
        _, _, head, _ = self.peer.ask(64, first=200)
        self.assertEqual(head["count"], 0)
        _, _, head, _ = self.peer.ask(68, name="")
        self.assertEqual(head["name"], "Empty", "an empty name renames nothing")
        self.peer.ask(26, patch=150)
        self.assertEqual(self.store.current, 150)
        self.peer.ask(68, name="X" * 40)
        self.assertEqual(self.store.names[150], "X" * 32)


if __name__ == "__main__":
    unittest.main()
