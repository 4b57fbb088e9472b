"""The generator's variable part: a good list makes the table, a bad one
fails with its file and line and writes nothing."""
import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "platform", "tools", "flow", "flow_gen.py")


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
GOOD = ('screen Menu_Help_R 18 font=INTER_24_regular\n'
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
        other = 'screen Edit_Parameter_L 2\nlabel other_label text="x"\nbind other_label hidden shown\n'
        r, out, _ = run_screens([GOOD + 'bind test_title text title\nbind test_title hidden !(cursor == 3 && hidden_mark == 0)\n', other])
        self.assertEqual(r.returncode, 0, r.stderr)
        h = open(os.path.join(out, "ui_gen_screens.h"), encoding="utf-8").read()
        c = open(os.path.join(out, "ui_gen_screens.cpp"), encoding="utf-8").read()
        # the 42 screens first (by index), then each screen's named objects in order
        for line in ("kUiSlot_home_l = 0;", "kUiSlot_edit_parameter_l = 2;", "kUiSlot_menu_help_r = 18;",
                     "kUiSlot_other_label = 42;", "kUiSlot_back_black_test_r = 43;", "kUiSlot_test_title = 44;",
                     "kUiGenObjectCount = 45;", "kMenu_Help_R_BindingCount = 2;"):
            self.assertIn(line, h)
        self.assertIn('lv_label_set_text(o1, "Hi there");', c)
        self.assertIn("lv_obj_t* o1 = lv_label_create(o0);", c)
        self.assertIn('{44, "hidden", "!(cursor == 3 && hidden_mark == 0)", 6},', c)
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
            ("screen Test_R 18\n", 1, "screen 18 is Menu_Help_R"),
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
        r, _, paths = run_screens([GOOD, "screen Rig_List_R 20\nlabel test_title\n"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("%s:2: bad or repeated object name 'test_title'" % paths[1], r.stderr)


# A user widget with two properties and a local, placed twice on a screen.
WIDGET = ('widget Dot 47 props=level:int,caption:string\n'
          'local lit 7\n'
          'obj bar w=10 h=4 bg=#FFFFFF bg_opa@checked=255\n'
          'label caption_label parent=bar text=""\n'
          'bind bar checked lit\n'
          'bind caption_label text caption\n'
          'compute lit level > cursor\n'
          'watch bar bg_color level == 0 ? #FF0000 : #00FF00\n')
PLACED = ('screen Home_R 1\n'
          'obj back_black_home_r w=320 h=240 key\n'
          'use Dot dot_a x=4 y=4 w=10 h=4\n'
          'prop dot_a level 1\n'
          'prop dot_a caption title\n'
          'use Dot dot_b x=20 y=4 w=10 h=4\n'
          'prop dot_b level cursor + 1\n'
          'prop dot_b caption "b"\n'
          'bind dot_b hidden shown\n')


class FlowGenWidgets(unittest.TestCase):
    def test_instances_take_slots_after_the_screens(self):
        r, out, _ = run_screens([PLACED, WIDGET])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "ui_gen_screens.h"), encoding="utf-8") as f:
            h = f.read()
        with open(os.path.join(out, "ui_gen_screens.cpp"), encoding="utf-8") as f:
            c = f.read()
        # each instance: its container, then the widget's objects; other objects after every instance
        for line in ("kUiSlot_dot_a = 42;", "kUiSlot_dot_a__bar = 43;", "kUiSlot_dot_a__caption_label = 44;",
                     "kUiSlot_dot_b = 45;", "kUiSlot_back_black_home_r = 48;", "kDot_SlotCount = 2;"):
            self.assertIn(line, h)
        self.assertIn("Dot_Create(o1, s, 43);", c)
        self.assertIn("Dot_Tick(Flow_WidgetState(s, 46), 46);", c)
        self.assertIn("UiGenObjects[first + 1] = o1;", c)
        # flow 47: the widget component, then the local's watch and set, the colour's watch and operation
        self.assertIn("{kFlowUserWidget, 47, 43, 2,", c)
        self.assertIn("{kFlowSetVariable, 0, 0, 2,", c)
        self.assertIn("{kLvStyleSetProperty, 5,", c)
        self.assertIn("    {5, kComps47, 8},", c)

    def test_bad_widgets(self):
        cases = [
            (PLACED.replace("prop dot_b caption \"b\"\n", ""), 6, "instance dot_b lacks property 'caption'"),
            (PLACED + "prop dot_a colour 3\n", 10, "Dot has no property 'colour'"),
            (PLACED + "prop dot_a level 2\n", 10, "property 'level' given twice"),
            (PLACED.replace("prop dot_a level 1", "prop dot_a level title"), 4, "property level is a int, given a string"),
            (PLACED + "use Nothing nope\n", 10, "unknown user widget 'Nothing'"),
            (PLACED + "prop nobody level 1\n", 10, "prop of unknown instance 'nobody'"),
            (PLACED + "ticks dot_b nobody\n", 10, "ticks of unknown instance 'nobody'"),
            (PLACED + "compute shown 1\n", 10, "compute LOCAL"),
        ]
        for text, line, words in cases:
            r, out, paths = run_screens([text, WIDGET])
            self.assertEqual(r.returncode, 1, text)
            self.assertIn("%s:%d:" % (paths[0], line), r.stderr, text)
            self.assertIn(words, r.stderr, text)
            self.assertFalse(os.path.exists(out), text)
        wcases = [
            (WIDGET.replace("47", "40"), 1, "flow 42..63"),
            (WIDGET + "bind caption_label checked caption\n", 9, "checked bound to a string"),
            (WIDGET + "watch caption_label image caption\n", 9, "only an image shows an image"),
            (WIDGET + "use Dot inner\n", 9, "placed inside itself"),
            (WIDGET + "local lit 8\n", 9, "named twice"),
        ]
        for text, line, words in wcases:
            r, out, paths = run_screens([PLACED, text])
            self.assertEqual(r.returncode, 1, text)
            self.assertIn("%s:%d:" % (paths[1], line), r.stderr, text)
            self.assertIn(words, r.stderr, text)
            self.assertFalse(os.path.exists(out), text)


if __name__ == "__main__":
    unittest.main()
