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


VARS = '1 cursor int\n2 hidden_mark int\n3 title string\n4 shown bool\n'
GOOD = ('screen Test_R 18 font=INTER_24_regular\n'
        'obj back_black_test_r w=320 h=240 bg=#000000\n'
        'label test_title parent=back_black_test_r x=0 y=5 align=top_mid text="Hi there" font=INTER_28_SemiBold\n'
        'image - x=7 y=14 src=list_arrow_left\n')


def run_screens(descs, variables=VARS):
    d = tempfile.mkdtemp()
    vpath = os.path.join(d, "vars.txt")
    with open(vpath, "w", encoding="utf-8") as f:
        f.write(variables)
    paths = []
    for i, text in enumerate(descs):
        paths.append(os.path.join(d, "screen%d.txt" % i))
        with open(paths[-1], "w", encoding="utf-8") as f:
            f.write(text)
    out = os.path.join(d, "out")
    r = subprocess.run([sys.executable, GEN, "screens", vpath, out] + paths, capture_output=True, text=True)
    return r, out, paths


class FlowGenScreens(unittest.TestCase):
    def test_good_screens_in_screen_order(self):
        other = 'screen Other_L 2\nlabel other_label text="x"\nbind other_label hidden shown\n'
        r, out, _ = run_screens([GOOD + 'bind test_title text title\nbind test_title hidden !(cursor == 3 && hidden_mark == 0)\n', other])
        self.assertEqual(r.returncode, 0, r.stderr)
        h = open(os.path.join(out, "ui_gen_screens.h"), encoding="utf-8").read()
        c = open(os.path.join(out, "ui_gen_screens.cpp"), encoding="utf-8").read()
        # screens first (by index), then each screen's named objects in order
        for line in ("kUiSlot_other_l = 0;", "kUiSlot_test_r = 1;", "kUiSlot_other_label = 2;",
                     "kUiSlot_back_black_test_r = 3;", "kUiSlot_test_title = 4;", "kUiGenObjectCount = 5;",
                     "kTest_R_BindingCount = 2;"):
            self.assertIn(line, h)
        self.assertIn('lv_label_set_text(o1, "Hi there");', c)
        self.assertIn("lv_obj_t* o1 = lv_label_create(o0);", c)
        self.assertIn('{4, "hidden", "!(cursor == 3 && hidden_mark == 0)", 6},', c)
        r, out, _ = run_screens([GOOD + "event test_title clicked action_go\n"])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "ui_gen_screens.h"), encoding="utf-8") as f:
            self.assertIn("void action_go();", f.read())

    def test_bad_descriptions(self):
        cases = [
            (GOOD + "bind test_title text missing_var\n", 5, "unknown variable 'missing_var'"),
            (GOOD + "bind back_black_test_r checked title\n", 5, "checked bound to a string"),
            (GOOD + "bind test_title text cursor\n", 5, "text bound to a int"),
            (GOOD + "bind back_black_test_r text title\n", 5, "a obj has no text binding"),
            (GOOD + "bind test_title hidden (cursor == 1\n", 5, "unbalanced '('"),
            (GOOD + "bind test_title hidden cursor == 1)\n", 5, "unbalanced ')'"),
            (GOOD + "bind test_title hidden cursor[1)\n", 5, "unbalanced ')'"),
            (GOOD + "bind test_title hidden cursor = 1\n", 5, "bad character"),
            (GOOD + "bind nobody hidden shown\n", 5, "unknown object 'nobody'"),
            (GOOD + "bind test_title blink shown\n", 5, "unknown binding 'blink'"),
            (GOOD + "spinner test_spin\n", 5, "unknown class 'spinner'"),
            (GOOD + "label test_title\n", 5, "repeated object name 'test_title'"),
            (GOOD + "label a_label parent=nowhere\n", 5, "unknown parent 'nowhere'"),
            (GOOD + "label a_label colour=#FFFFFF\n", 5, "unknown attribute"),
            (GOOD + "label a_label color=white\n", 5, "colour #RRGGBB"),
            (GOOD + "label a_label font=INTER_13_regular\n", 5, "unknown font"),
            (GOOD + "label a_label x=left\n", 5, "x is a number"),
            (GOOD + "obj a_box text=\"no\"\n", 5, "has no text"),
            (GOOD + "obj a_box flags_off=wobbly\n", 5, "unknown flag"),
            ("label early\n", 1, "starts with: screen"),
            (GOOD + "event nobody clicked action_x\n", 5, "event of unknown object 'nobody'"),
            (GOOD + "obj a_key key\nobj b_key key\n", 6, "one key object a screen"),
            (GOOD + "obj - key\n", 5, "the key object needs a name"),
            (GOOD + "event test_title wiggled action_x\n", 5, "unknown event 'wiggled'"),
            (GOOD + "event test_title clicked action-x\n", 5, "bad function name"),
        ]
        for text, line, words in cases:
            r, out, paths = run_screens([text])
            self.assertEqual(r.returncode, 1, text)
            self.assertIn("%s:%d:" % (paths[0], line), r.stderr, text)
            self.assertIn(words, r.stderr, text)
            self.assertFalse(os.path.exists(out), text)

    def test_screen_or_object_described_twice(self):
        r, _, paths = run_screens([GOOD, GOOD])
        self.assertEqual(r.returncode, 1)
        self.assertIn(paths[1] + ":", r.stderr)
        r, _, paths = run_screens([GOOD, "screen Another_R 20\nlabel test_title\n"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("%s:2: bad or repeated object name 'test_title'" % paths[1], r.stderr)


if __name__ == "__main__":
    unittest.main()
