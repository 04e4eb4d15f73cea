#!/usr/bin/env python3
"""How run_installed_test.py judges one recovered file against the original it begins: on small
made-up CHK files, each kind of fault is named and each harmless outcome is let pass."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_installed_test import Original, judge  # noqa: E402

DATA = bytes((i * 7 + i // 251) % 256 for i in range(3000))  # the original, 3,000 bytes
HEAD = DATA[:2048]  # a cut file's head fills its CHK file
JUNK = b"\xee" * 1048
OTHER = b"\x55" * 952  # another chain, as long as the real rest


def original(layout):
    pieces = [{"chk": "FILE0001.CHK", "offset": 0}]
    if layout == "cut":
        pieces.append({"chk": "FILE0002.CHK", "offset": 0})
    return Original({"name": "a.bin", "layout": layout, "pieces": pieces}, DATA)


WHOLE_CHK = {"FILE0001.CHK": DATA + JUNK, "FILE0003.CHK": OTHER}
CUT_CHK = {"FILE0001.CHK": HEAD, "FILE0002.CHK": DATA[2048:] + b"\xee" * 1096,
           "FILE0003.CHK": OTHER}

# (case, layout, CHK files, output, what the run reported, fault's start or None, note)
CASES = [
    ("byte for byte", "whole", WHOLE_CHK, DATA, "cut at its end", None, "exact"),
    ("cut inside the file", "whole", WHOLE_CHK, DATA[:1000], "cut at its end", "data lost", None),
    ("copied to the end", "whole", WHOLE_CHK, DATA + JUNK, "copied", None,
     "kept bytes after its end"),
    ("other bytes", "whole", WHOLE_CHK, DATA[:1000] + b"x" * 2000, "cut at its end",
     "wrong bytes", None),
    ("a whole file given a rest", "whole", WHOLE_CHK, DATA + JUNK + OTHER, "joined",
     "wrong rest", None),
    ("joined with its rest", "cut", CUT_CHK, DATA, "joined", None, "exact"),
    ("its rest and the junk after it", "cut", CUT_CHK, CUT_CHK["FILE0001.CHK"] +
     CUT_CHK["FILE0002.CHK"], "joined", None, "joined, kept bytes after its end"),
    ("rest not joined", "cut", CUT_CHK, HEAD, "copied to the end", None, "rest not joined"),
    ("its CHK file's end called its end", "cut", CUT_CHK, HEAD, "cut at its end", "data lost",
     None),
    ("head cut short", "cut", CUT_CHK, HEAD[:1500], "cut at its end", "data lost", None),
    ("another chain joined", "cut", CUT_CHK, HEAD + OTHER, "joined", "wrong rest", None),
    ("its rest joined, then cut short", "cut", CUT_CHK, DATA[:2500], "joined", "data lost",
     None),
    ("head whose rest is lost", "cut_tail_lost", {"FILE0001.CHK": HEAD}, HEAD,
     "copied to the end", None, "head only, its rest is lost"),
]


class JudgeTest(unittest.TestCase):
    def test_cases(self):
        for case, layout, chk, got, said, fault, note in CASES:
            with self.subTest(case):
                o = original(layout)
                rests = {"FILE0002.CHK": "the rest of a.bin"} if layout == "cut" else {}
                found, found_note = judge(o, got, chk, rests, said)
                if fault is None:
                    self.assertIsNone(found)
                    self.assertEqual(found_note, note)
                else:
                    self.assertIsNotNone(found)
                    self.assertTrue(found.startswith(fault), found)

    def test_a_wrong_rest_is_named(self):
        found, _ = judge(original("cut"), HEAD + OTHER, CUT_CHK,
                         {"FILE0002.CHK": "the rest of a.bin"}, "joined")
        self.assertIn("joined FILE0003.CHK (holds no original's rest) where its rest is "
                      "FILE0002.CHK", found)


if __name__ == "__main__":
    unittest.main()
