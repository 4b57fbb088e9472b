"""The generator's variable part: a good list makes the table, a bad one
fails with its file and line and writes nothing."""
import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(__file__), "..", "..", "..", "platform", "flow", "tools", "flow_gen.py")


def run(text):
    d = tempfile.mkdtemp()
    src = os.path.join(d, "vars.txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write(text)
    out = os.path.join(d, "out")
    r = subprocess.run([sys.executable, GEN, "vars", src, out], capture_output=True, text=True)
    return r, out, src


class FlowGenVars(unittest.TestCase):
    def test_good_list(self):
        r, out, _ = run('# a comment\n1 flag bool\n2 name string cap=8 start="abc"\n3 mode int byte hook\n')
        self.assertEqual(r.returncode, 0, r.stderr)
        h = open(os.path.join(out, "native_vars.h"), encoding="utf-8").read()
        c = open(os.path.join(out, "native_vars.cpp"), encoding="utf-8").read()
        self.assertIn("constexpr int32_t kNativeVarCount = 4;", h)
        self.assertIn('char s_name[8] = "abc";', c)
        self.assertIn("std::atomic<uint8_t> s_mode{0};", c)
        self.assertIn("NativeVar_AfterSetInt(3, old, s_mode.load());", c)

    def test_bad_lists(self):
        cases = [
            ("1 a int\n3 b int\n", 2, "out of order"),
            ("1 a float\n", 1, "unknown kind"),
            ("1 a int\n2 a bool\n", 2, "repeated"),
            ("1 a string cap=4 start=\"toolong\"\n", 1, "longer than the capacity"),
            ("1 a bool start=maybe\n", 1, "true or false"),
            ("1 a int colour=red\n", 1, "unknown attribute"),
            ("1 a bool byte\n", 1, "only integers"),
        ]
        for text, line, words in cases:
            r, out, src = run(text)
            self.assertEqual(r.returncode, 1, text)
            self.assertIn("%s:%d:" % (src, line), r.stderr)
            self.assertIn(words, r.stderr)
            self.assertFalse(os.path.exists(out), text)


if __name__ == "__main__":
    unittest.main()
