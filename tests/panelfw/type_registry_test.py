#!/usr/bin/python3
"""The link peer's type registry answering in fxcore's layouts: counts and
pages of at most ten for the type list's selectors, sub-kind filtering of
NAM and DAZ models, the load report, and chain moves accepted or refused
with fxcore's codes, read back through the unit list."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "peers"))
from link_peer import TypeRegistry  # noqa: E402
from rig_store_test import FakePeer  # noqa: E402


def query(categories, mask, unit=0, first=0):
    return dict(n=len(categories), categories=bytes(categories).ljust(8, b"\0"), flags=mask, first=first,
                unit=unit)


class TypeRegistryTest(unittest.TestCase):
    def setUp(self):
        self.reg = TypeRegistry()
        self.peer = FakePeer()
        self.reg.serve(self.peer)

    def rows(self, categories, mask, unit=0):
        """The rows as the panel reads them: the count, then pages up to it."""
        _, status, head, _ = self.peer.ask(23, **query(categories, mask, unit))
        self.assertEqual(status, 0)
        self.assertEqual(head["mask"], sum(1 << c for c in categories))
        rows, first = [], 0
        while first < min(head["count"], 100):
            _, _, page, entries = self.peer.ask(24, **query(categories, mask, unit, first))
            self.assertEqual(page["first"], first)
            self.assertEqual(page["mask"], head["mask"])
            self.assertLessEqual(page["n"], 10)
            self.assertGreater(page["n"], 0)
            self.assertEqual(len(entries), page["n"])
            rows += entries
            first += page["n"]
        return head, rows

    def test_selectors_count_pages_and_sub_kinds(self):
        cases = [
            # selector, its categories and sub-kind mask, the count, kinds of the DAZ and NAM rows
            ("drive", [20, 23, 3], 1, 124, {1}),
            ("amp", [20, 23, 4], 2, 16, {2}),
            ("amp + cabinet", [20, 23], 4, 4, {4}),
            ("cabinet", [27, 5], 7, 12, set()),
            ("dynamics", [1], 7, 1, set()),
        ]
        for what, categories, mask, count, kinds in cases:
            with self.subTest(what):
                head, rows = self.rows(categories, mask)
                self.assertEqual(head["count"], count)
                self.assertEqual(len(rows), min(count, 100))
                self.assertEqual({r["sub_kind"] for r in rows if r["category"] in (20, 23)}, kinds)
        # a NAM model from a captured source; rows too heavy to place
        _, rows = self.rows([20, 23, 4], 2)
        self.assertTrue(any(r["category"] == 23 and r["source"] == 1 for r in rows))
        _, rows = self.rows([20, 23, 3], 1)
        self.assertEqual([r["name"] for r in rows if r["unavailable"]], ["Drive 008", "Drive 051"])
        # the page past the end is empty; the chips' mask names what is present
        self.peer.ask(23, **query([27, 5], 7))
        _, _, page, entries = self.peer.ask(24, **query([27, 5], 7, first=12))
        self.assertEqual((page["n"], entries), (0, []))
        self.assertEqual(page["present"], (1 << 27) | (1 << 5))

    def test_current_type_position_and_load(self):
        amp = 0x04000003
        self.peer.ask(15, unit=2, type=amp)
        head, rows = self.rows([20, 23, 4], 2, unit=2)
        self.assertEqual(rows[head["position"]]["type"], amp)
        _, _, info, _ = self.peer.ask(59, unit=2)
        self.assertEqual(info["type"], amp)
        self.peer.ask(15, unit=5, type=0x17000001)  # a NAM drive
        _, _, load, _ = self.peer.ask(257, unit=5)
        self.assertEqual((load["left_out"], load["total"], load["limit"]), (5, 15, 100))
        self.assertEqual((load["present2"], load["load2"], load["name2"]), (1, 15, "Amp 03"))
        self.assertEqual(load["present5"], 0)

    def test_chain_moves_with_fxcore_codes(self):
        drive, splitter, mixer = 0x03000001, TypeRegistry.SPLITTER, TypeRegistry.MIXER
        for unit, t in [(0, drive), (2, splitter), (5, mixer)]:
            self.peer.ask(15, unit=unit, type=t)
        cases = [
            ("the drive to 3", 0, 3, 0, 0),
            ("the splitter down a row", 1, 8, 2, 1),
            ("the mixer before the splitter", 5, 0, 2, 2),
            ("beyond the chain", 0, 14, 2, 2),
            ("the drive back", 3, 0, 0, 0),
        ]
        for what, source, destination, status, code in cases:
            with self.subTest(what):
                _, got_status, answer, _ = self.peer.ask(21, from_=source, to=destination)
                self.assertEqual((got_status, answer["result"]), (status, code))
                self.assertEqual((answer["from_"], answer["to"]), (source, destination))
        _, _, units, _ = self.peer.ask(29, patch=0)
        self.assertEqual([units["type%d" % u] for u in (0, 2, 5)], [drive, splitter, mixer])
        self.peer.ask(20, unit=0)
        _, _, units, _ = self.peer.ask(29, patch=0)
        self.assertEqual((units["type0"], units["category0"]), (0, 0))


if __name__ == "__main__":
    unittest.main()
