#!/usr/bin/python3
"""The screens' generator. `vars LIST OUT_DIR` writes the native variable
table (native_vars.h, native_vars.cpp) from the variable list;
`screens VARS OUT_DIR DESC...` writes the described screens' create and
delete functions, their object names and slots and their bindings
(ui_gen_screens.h/.cpp). A bad input fails with its file and line and
writes nothing."""
import os
import re
import sys

KINDS = {"int": 1, "bool": 2, "string": 5}
CTYPE = {"int": "int32_t", "bool": "bool", "string": "const char*"}
FLAGS = {"computed", "hook", "byte", "null-empty", "nostore"}


class GenError(Exception):
    pass


def fail(path, line, text):
    raise GenError("%s:%d: %s" % (path, line, text))


def read_vars(path):
    out = []
    names = set()
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            words = [w for w in re.split(r' (?=(?:[^"]*"[^"]*")*[^"]*$)', line)]
            if len(words) < 3:
                fail(path, n, "expected: id name kind [attributes]")
            try:
                vid = int(words[0])
            except ValueError:
                fail(path, n, "bad id %r" % words[0])
            if vid != len(out) + 1:
                fail(path, n, "id %d out of order (expected %d)" % (vid, len(out) + 1))
            name, kind = words[1], words[2]
            if not re.fullmatch(r"[a-z][a-z0-9_]*", name) or name in names:
                fail(path, n, "bad or repeated name %r" % name)
            if kind not in KINDS:
                fail(path, n, "unknown kind %r" % kind)
            v = {"id": vid, "name": name, "kind": kind, "cap": 100, "start": None, "line": n}
            for a in words[3:]:
                if a.startswith("cap="):
                    v["cap"] = int(a[4:])
                    if kind != "string" or v["cap"] < 2:
                        fail(path, n, "capacity only for strings, at least 2")
                elif a.startswith("start="):
                    s = a[6:]
                    if kind == "string":
                        if not (s.startswith('"') and s.endswith('"')):
                            fail(path, n, "a string starts with a quoted text")
                        s = s[1:-1]
                        if len(s.encode()) > v["cap"] - 1:
                            fail(path, n, "start text longer than the capacity")
                    elif kind == "bool":
                        if s not in ("true", "false"):
                            fail(path, n, "a boolean starts true or false")
                    elif not re.fullmatch(r"-?\d+", s):
                        fail(path, n, "an integer starts with a number")
                    v["start"] = s
                elif a in FLAGS:
                    v[a] = True
                else:
                    fail(path, n, "unknown attribute %r" % a)
            if v.get("byte") and kind != "int":
                fail(path, n, "only integers are kept in a byte")
            names.add(name)
            out.append(v)
    return out


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_outputs(out_dir, files):
    """Each (name, lines) into out_dir, rewritten only when it changed."""
    os.makedirs(out_dir, exist_ok=True)
    for name, lines in files:
        path = os.path.join(out_dir, name)
        text = "\n".join(lines) + "\n"
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def write_vars(variables, out_dir, source):
    count = len(variables) + 1
    h = ["#pragma once",
         "// Made by flow_gen.py from %s: do not edit." % os.path.basename(source),
         "#include <cstdint>", "",
         "enum NativeVarKind : uint32_t { kNativeVarNone = 0, kNativeVarInt = 1, kNativeVarBool = 2, kNativeVarString = 5 };",
         "",
         "struct NativeVarEntry {",
         "    uint32_t kind;",
         "    int32_t (*get_int)();",
         "    void (*set_int)(int32_t);",
         "    bool (*get_bool)();",
         "    void (*set_bool)(bool);",
         "    const char* (*get_string)();",
         "    void (*set_string)(const char*);",
         "};", "",
         "constexpr int32_t kNativeVarCount = %d;" % count,
         "extern const NativeVarEntry NativeVarTable[kNativeVarCount];",
         "// Capacity in bytes of a string variable (0 for the others).",
         "uint32_t NativeVar_Capacity(int32_t id);",
         "// Every variable back to its start value (power-on; tests).",
         "void NativeVar_ResetAll();",
         "// The id of a variable by its name; 0 (no variable) for an unknown one.",
         "int32_t NativeVar_Find(const char* name);",
         "// By name, for the link's handlers: an unknown name or one of another kind",
         "// writes nothing and reads 0. An int write to a bool stores value != 0.",
         "void set_var_int(const char* name, int32_t value);",
         "int32_t get_var_int(const char* name);",
         "void set_var_text(const char* name, const char* text);", ""]
    for v in variables:
        h.append("constexpr int32_t kVar_%s = %d;" % (v["name"], v["id"]))
    h.append("")
    for v in variables:
        t = CTYPE[v["kind"]]
        h.append("%s get_var_%s();" % (t, v["name"]))
        h.append("void set_var_%s(%s value);" % (v["name"], t))
    h += ["",
          "// Hand-written: the computed values and the setters' side effects.",
          "int32_t NativeVar_ComputedInt(int32_t id);",
          "bool NativeVar_ComputedBool(int32_t id);",
          "const char* NativeVar_ComputedString(int32_t id);",
          "void NativeVar_AfterSetInt(int32_t id, int32_t old_value, int32_t new_value);",
          "void NativeVar_AfterSetString(int32_t id, bool changed, const char* stored);", ""]

    c = ["// Made by flow_gen.py from %s: do not edit." % os.path.basename(source),
         '#include "native_vars.h"', "",
         "#include <atomic>", "#include <cstring>", "",
         "namespace {", ""]
    resets = []
    for v in variables:
        n, k = v["name"], v["kind"]
        if v.get("computed") or v.get("nostore"):
            continue
        if k == "string":
            start = v["start"] or ""
            c.append("char s_%s[%d] = %s;" % (n, v["cap"], c_string(start)))
            resets.append("    std::memset(s_%s, 0, sizeof s_%s);" % (n, n))
            if start:
                resets.append("    std::memcpy(s_%s, %s, %d);" % (n, c_string(start), len(start.encode())))
        elif v.get("byte"):
            start = int(v["start"] or 0) & 0xFF
            # ui_mode is read by the Main task without the lock: an atomic byte
            c.append("std::atomic<uint8_t> s_%s{%d};" % (n, start))
            resets.append("    s_%s.store(%d);" % (n, start))
        elif k == "bool":
            start = "true" if v["start"] == "true" else "false"
            c.append("uint8_t s_%s = %s;" % (n, start))
            resets.append("    s_%s = %s;" % (n, start))
        else:
            start = int(v["start"] or 0)
            c.append("int32_t s_%s = %d;" % (n, start))
            resets.append("    s_%s = %d;" % (n, start))
    c += ["", "// Bounded copy: the first capacity - 1 bytes, zero-filled.",
          "void Store(char* dst, size_t cap, const char* src)",
          "{",
          "    std::strncpy(dst, src ? src : \"\", cap);",
          "    dst[cap - 1] = 0;",
          "}", "", "}  // namespace", ""]
    for v in variables:
        n, k, i = v["name"], v["kind"], v["id"]
        t = CTYPE[k]
        kindname = {"int": "Int", "bool": "Bool", "string": "String"}[k]
        if v.get("computed") or v.get("nostore"):
            c.append("%s get_var_%s() { return NativeVar_Computed%s(%d); }" % (t, n, kindname, i))
            if v.get("hook"):
                c.append("void set_var_%s(%s value) { NativeVar_AfterSetInt(%d, 0, value); }" % (n, t, i))
            else:
                c.append("void set_var_%s(%s) {}" % (n, t))
            continue
        if k == "string":
            c.append("const char* get_var_%s() { return s_%s; }" % (n, n))
            if v.get("hook"):
                c += ["void set_var_%s(const char* value)" % n, "{",
                      "    char old[sizeof s_%s];" % n,
                      "    std::memcpy(old, s_%s, sizeof old);" % n,
                      "    Store(s_%s, sizeof s_%s, value);" % (n, n),
                      "    NativeVar_AfterSetString(%d, std::strcmp(old, s_%s) != 0, s_%s);" % (i, n, n), "}"]
            else:
                c.append("void set_var_%s(const char* value) { Store(s_%s, sizeof s_%s, value); }" % (n, n, n))
        elif v.get("byte"):
            c.append("int32_t get_var_%s() { return s_%s.load(); }" % (n, n))
            if v.get("hook"):
                c += ["void set_var_%s(int32_t value)" % n, "{",
                      "    const int32_t old = s_%s.load();" % n,
                      "    s_%s.store(uint8_t(value));" % n,
                      "    NativeVar_AfterSetInt(%d, old, s_%s.load());" % (i, n), "}"]
            else:
                c.append("void set_var_%s(int32_t value) { s_%s.store(uint8_t(value)); }" % (n, n))
        elif k == "bool":
            c.append("bool get_var_%s() { return s_%s != 0; }" % (n, n))
            c.append("void set_var_%s(bool value) { s_%s = value ? 1 : 0; }" % (n, n))
        else:
            c.append("int32_t get_var_%s() { return s_%s; }" % (n, n))
            if v.get("hook"):
                c += ["void set_var_%s(int32_t value)" % n, "{",
                      "    const int32_t old = s_%s;" % n,
                      "    s_%s = value;" % n,
                      "    NativeVar_AfterSetInt(%d, old, value);" % i, "}"]
            else:
                c.append("void set_var_%s(int32_t value) { s_%s = value; }" % (n, n))
    c += ["", "const NativeVarEntry NativeVarTable[kNativeVarCount] = {",
          "    {kNativeVarNone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},"]
    for v in variables:
        n, k = v["name"], v["kind"]
        if k == "int":
            c.append("    {kNativeVarInt, get_var_%s, set_var_%s, nullptr, nullptr, nullptr, nullptr}," % (n, n))
        elif k == "bool":
            c.append("    {kNativeVarBool, nullptr, nullptr, get_var_%s, set_var_%s, nullptr, nullptr}," % (n, n))
        else:
            c.append("    {kNativeVarString, nullptr, nullptr, nullptr, nullptr, get_var_%s, set_var_%s}," % (n, n))
    c += ["};", "", "uint32_t NativeVar_Capacity(int32_t id)", "{", "    switch (id) {"]
    for v in variables:
        if v["kind"] == "string":
            c.append("    case %d: return %d;" % (v["id"], v["cap"]))
    c += ["    default: return 0;", "    }", "}", "", "void NativeVar_ResetAll()", "{"] + resets + ["}", ""]
    # names sorted for a binary search
    ordered = sorted(variables, key=lambda v: v["name"].encode())
    c += ["namespace {", "", "struct NamedVar {", "    const char* name;", "    int32_t id;", "};",
          "const NamedVar kNamedVars[] = {"]
    for v in ordered:
        c.append("    {%s, %d}," % (c_string(v["name"]), v["id"]))
    c += ["};", "", "}  // namespace", "",
          "int32_t NativeVar_Find(const char* name)", "{",
          "    if (!name)", "        return 0;",
          "    size_t lo = 0, hi = sizeof kNamedVars / sizeof kNamedVars[0];",
          "    while (lo < hi) {",
          "        const size_t mid = (lo + hi) / 2;",
          "        const int c = std::strcmp(kNamedVars[mid].name, name);",
          "        if (c == 0)", "            return kNamedVars[mid].id;",
          "        if (c < 0)", "            lo = mid + 1;", "        else", "            hi = mid;",
          "    }", "    return 0;", "}", "",
          "void set_var_int(const char* name, int32_t value)", "{",
          "    const NativeVarEntry& v = NativeVarTable[NativeVar_Find(name)];",
          "    if (v.kind == kNativeVarInt)", "        v.set_int(value);",
          "    else if (v.kind == kNativeVarBool)", "        v.set_bool(value != 0);", "}", "",
          "int32_t get_var_int(const char* name)", "{",
          "    const NativeVarEntry& v = NativeVarTable[NativeVar_Find(name)];",
          "    if (v.kind == kNativeVarInt)", "        return v.get_int();",
          "    if (v.kind == kNativeVarBool)", "        return v.get_bool() ? 1 : 0;",
          "    return 0;", "}", "",
          "void set_var_text(const char* name, const char* text)", "{",
          "    const NativeVarEntry& v = NativeVarTable[NativeVar_Find(name)];",
          "    if (v.kind == kNativeVarString)", "        v.set_string(text ? text : \"\");", "}", ""]
    write_outputs(out_dir, (("native_vars.h", h), ("native_vars.cpp", c)))


# --- Screens and user widgets -------------------------------------------------
# A description is a screen (`screen NAME INDEX [font= bg=]`) or a user widget
# (`widget NAME FLOW [props=NAME[:KIND],...]`), then one object a line,
# `CLASS NAME key=value...` (NAME `-` for an object without a slot), children
# after their parent; `use WIDGET INSTANCE key=value...` places an instance
# (its container, then the widget's objects in their own slots) and
# `prop INSTANCE NAME EXPRESSION` gives each of its properties; `local NAME N`
# names a widget's own local; `bind NAME KIND EXPRESSION`; `event NAME CODE
# FUNCTION` (a native function called directly); `watch NAME WHAT EXPRESSION
# [checked]` sets an image, a size or a style property whenever the value
# changes; `compute LOCAL EXPRESSION` keeps a widget's local at the value;
# `ticks INSTANCE...` orders the instances' ticks (default: creation order).
SCREEN_NAMES = ["Home_L", "Home_R", "Edit_Parameter_L", "Edit_Parameter_R", "Type_Change_L", "Type_Change_R",
                "Edit_Unit_L", "Edit_Unit_R", "OnOff_Control_L", "OnOff_Control_R", "Stomp_Assign_L",
                "Stomp_Assign_R", "Rig_Menu_L", "Rig_Menu_R", "System_Menu_L", "System_Menu_R", "Menu_ResetAll_R",
                "Menu_Firmware_R", "Menu_Help_R", "Rig_List_L", "Rig_List_R", "Rig_List_Keyboard_R",
                "Program_List_L", "Program_List_R", "Program_List_Keyboard_R", "List_Move_R", "List_Copy_R",
                "Tuner_L", "Tuner_R", "Looper_L", "Looper_R", "Play_Studio_L", "Play_Studio_R", "Wifi_List_R",
                "Wifi_Keyboard_R", "Rhythm_L", "Rhythm_R", "Ota_Update_L", "Ota_Update_R", "Menu_Bt_Name_R",
                "Nam_Capture_L", "Nam_Capture_R"]
FLOW_COUNT = 67
WIDGET_FLOWS = range(42, 64)
ACTION_FLOWS = range(64, 67)
SHARED_CHANGE = 64  # the shared screen change (left, right)
CLASSES = {"obj": "lv_obj_create", "label": "lv_label_create", "button": "lv_button_create",
           "image": "lv_image_create", "textarea": "lv_textarea_create", "bar": "lv_bar_create",
           "slider": "lv_slider_create", "arc": "lv_arc_create", "line": "lv_line_create",
           "buttonmatrix": "lv_buttonmatrix_create", "keyboard": "lv_keyboard_create"}
ALIGNS = {"top_left": "LV_ALIGN_TOP_LEFT", "top_mid": "LV_ALIGN_TOP_MID", "top_right": "LV_ALIGN_TOP_RIGHT",
          "left_mid": "LV_ALIGN_LEFT_MID", "right_mid": "LV_ALIGN_RIGHT_MID", "center": "LV_ALIGN_CENTER",
          "bottom_mid": "LV_ALIGN_BOTTOM_MID", "bottom_left": "LV_ALIGN_BOTTOM_LEFT"}
TEXT_ALIGNS = {"left": "LV_TEXT_ALIGN_LEFT", "center": "LV_TEXT_ALIGN_CENTER", "right": "LV_TEXT_ALIGN_RIGHT"}
LONG_MODES = {"scroll_circular": "LV_LABEL_LONG_SCROLL_CIRCULAR", "clip": "LV_LABEL_LONG_CLIP",
              "dot": "LV_LABEL_LONG_DOT", "wrap": "LV_LABEL_LONG_WRAP"}
# style keys → (the lv_obj_set_style_ setter, value kind); KEY@checked / KEY@disabled for a state
STYLES = {"bg": ("bg_color", "color"), "grad": ("bg_grad_color", "color"), "bg_opa": ("bg_opa", "int"),
          "radius": ("radius", "int"), "border": ("border_width", "int"), "border_color": ("border_color", "color"),
          "border_opa": ("border_opa", "int"), "shadow": ("shadow_width", "int"), "pad": ("pad_all", "int"),
          "pad_l": ("pad_left", "int"), "pad_r": ("pad_right", "int"), "gap": ("pad_column", "int"),
          "color": ("text_color", "color"), "text_opa": ("text_opa", "int"), "image_opa": ("image_opa", "int"),
          "opa": ("opa", "int"), "font": ("text_font", "font"), "text_align": ("text_align", "text_align"),
          "translate_y": ("translate_y", "int"), "max_w": ("max_width", "int"), "max_h": ("max_height", "int"),
          "style_h": ("height", "int"), "line_color": ("line_color", "color"), "line_width": ("line_width", "int"),
          "recolor": ("image_recolor", "color"), "recolor_opa": ("image_recolor_opa", "int"),
          "min_w": ("min_width", "int"), "arc_width": ("arc_width", "int"), "arc_color": ("arc_color", "color"),
          "arc_opa": ("arc_opa", "int")}
STATES = {"checked": "LV_STATE_CHECKED", "disabled": "LV_STATE_DISABLED"}
PARTS = {"indicator": "LV_PART_INDICATOR", "knob": "LV_PART_KNOB", "items": "LV_PART_ITEMS"}
OBJ_KEYS = {"parent", "x", "y", "w", "h", "align", "text", "src", "flags_off", "flags_on", "states", "long_mode",
            "flex", "scale", "scroll_anim", "range", "points", "grow", "rotation", "bg_angles", "buttons", "checked_button",
            "one_line", "max_length", "placeholder", "password", "textarea"}
FONTS = {"INTER_12_regular", "INTER_14_regular", "INTER_16_regular", "INTER_16_bold", "INTER_18_regular",
         "INTER_20_regular", "INTER_20_bold", "INTER_24_regular", "INTER_28_regular", "INTER_28_SemiBold",
         "INTER_40_bold", "INTER_42_bold", "INTER_100_Bold"}
FLAG_NAMES = {"scrollable": "LV_OBJ_FLAG_SCROLLABLE", "clickable": "LV_OBJ_FLAG_CLICKABLE",
              "hidden": "LV_OBJ_FLAG_HIDDEN"}
# binding kind → (classes it fits, value kind, binding helper)
BINDINGS = {"hidden": (None, "bool", "UiBind_Hidden"), "clickable": (None, "bool", "UiBind_Clickable"),
            "checked": (None, "bool", "UiBind_Checked"), "disabled": (None, "bool", "UiBind_Disabled"),
            "text": ({"label", "textarea"}, "string", None), "value": ({"bar", "slider", "arc"}, "int", None),
            "min": ({"slider"}, "int", "UiBind_SliderMin"), "max": ({"slider"}, "int", "UiBind_SliderMax")}
EVENTS = {"clicked": "LV_EVENT_CLICKED", "pressed": "LV_EVENT_PRESSED", "value_changed": "LV_EVENT_VALUE_CHANGED",
          "released": "LV_EVENT_RELEASED", "press_lost": "LV_EVENT_PRESS_LOST",
          "short_clicked": "LV_EVENT_SHORT_CLICKED", "long_pressed": "LV_EVENT_LONG_PRESSED", "key": "LV_EVENT_KEY",
          "gesture": "LV_EVENT_GESTURE", "load_start": "LV_EVENT_SCREEN_LOAD_START",
          "unloaded": "LV_EVENT_SCREEN_UNLOADED"}
SCREEN_EVENTS = {"load_start", "unloaded", "gesture"}
ACTION_BASE = 68  # CallAction 68 + n: native action n
# watch targets → (value kind, style property of the runtime; None: the image)
WATCHES = {"image": ("string", None), "bg_color": ("int", 0), "grad_color": ("int", 1), "text_color": ("int", 2),
           "image_opa": ("int", 3), "width": ("int", "kLvSetWidth"), "height": ("int", "kLvSetHeight"),
           "y": ("int", "kLvSetY")}
# the flow's own globals by name (index, kind)
FLOW_GLOBAL_NAMES = {"categories": (0, None), "rig_menu_titles": (5, None), "system_menu_titles": (6, None),
                     "note_names": (7, None), "fsw_function_names": (8, None), "fs_function": (9, "int"),
                     "tuner_latch": (10, "int")}
# The flow's own globals with their start values (1..4 only keep the native
# variables at 10 + id).
CATEGORIES = [("ADD", 0xA0A0A0, 0xFFFFFF), ("DYNAMICS", 0xCB30E0, 0xFFFFFF), ("FILTER", 0xD4AF37, 0xFFFFFF),
              ("DRIVE", 0xFF383C, 0xFFFFFF), ("AMP", 0xFF8D28, 0xFFFFFF), ("CABINET", 0xFF8D28, 0xFFFFFF),
              ("MODULATION", 0x34C759, 0xFFFFFF), ("SFX", 0x99C92D, 0xFFFFFF), ("DELAY", 0x00C8B3, 0xFFFFFF),
              ("REVERB", 0x00C0E8, 0xFFFFFF), ("PEDAL", 0xF4EBB2, 0x000000), ("TOOL", 0xFFFFFF, 0x000000),
              ("DAZ", 0xFF383C, 0xFFFFFF), ("NAM", 0xFF8D28, 0xFFFFFF), ("IR", 0xFF8D28, 0xFFFFFF)]
GLOBAL_STARTS = [[list(c) for c in CATEGORIES], 0, "", "", 0,
                 ["Volume", "BPM", "Foot Switch", "EXT Pedal", "EXT Switch", "Rig Mode"],
                 ["Master EQ", "Audio Level", "MIDI", "USB", "Eco", "Display Brightness", "LED Brightness",
                  "Bluetooth", "Wi-Fi", "Auto Save", "Reset All Settings", "Info", "Help"],
                 ["A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "-", "1", "2", "3", "4", "5",
                  "6", "7"],
                 ["On/Off", "Tap", "All Bypass", "Looper", "Rhythm"], 0, 0]
TOKEN = re.compile(r'\s*(?:(\d+|#[0-9A-Fa-f]{6})|("(?:[^"\\]|\\.)*")|([A-Za-z_][A-Za-z0-9_]*)|(==|!=|<=|>=|&&|\|\||[-+*<>!?:()\[\]]))')


def split_words(line):
    return re.findall(r'(?:[^\s"]+|"(?:[^"\\]|\\.)*")+', line)


def check_expr(path, n, text, names):
    """Tokens, balanced brackets, known names (name → kind or None); the kind
    when the expression is one name or a literal (None otherwise)."""
    pos, depth, toks = 0, [], []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            fail(path, n, "bad character in expression %r" % text[pos:].strip())
        pos = m.end()
        num, string, ident, op = m.groups()
        if ident:
            if ident not in names and ident not in ("true", "false"):
                fail(path, n, "unknown variable %r" % ident)
            toks.append(("id", ident))
        elif op in ("(", "["):
            depth.append(op)
        elif op in (")", "]"):
            if not depth or depth.pop() != {")": "(", "]": "["}[op]:
                fail(path, n, "unbalanced %r in expression" % op)
        elif num:
            toks.append(("int", num))
        elif string:
            toks.append(("string", string))
        if op:
            toks.append(("op", op))
        if pos < len(text) and not text[pos:].strip():
            break
    if depth:
        fail(path, n, "unbalanced %r in expression" % depth[-1])
    if not toks:
        fail(path, n, "empty expression")
    if len(toks) == 1:
        kind, v = toks[0]
        if kind == "id":
            return "bool" if v in ("true", "false") else names[v]
        return kind if kind != "op" else None
    return None


OPS = {"+": 5, "-": 6, "*": 7, "==": 8, "!=": 9, "<": 10, ">": 11, ">=": 12, "<=": 13}
BINARY = [["||"], ["&&"], ["==", "!="], ["<", ">", "<=", ">="], ["+", "-"], ["*"]]
OP_NOT, OP_NEG, OP_CONST, OP_GLOBAL, OP_END, OP_AND, OP_OR, OP_JF, OP_JMP, OP_INDEX = 14, 15, 1, 2, 0, 16, 17, 18, 19, 20
OP_LOCAL, OP_INPUT = 3, 4
EVENT_FUNCS = {"event_key": 21, "event_gesture": 22, "event_target": 23}  # of the event that started the handler
FLOW_GLOBALS = 11  # the flow's own globals; native variable id n is global 10 + n


class Compiler:
    """Expressions to the runtime's stack code; constants shared."""

    def __init__(self, var_ids):
        self.var_ids, self.code, self.exprs, self.consts = var_ids, [], [], []

    def const(self, kind, value):
        key = (kind, value)
        if key not in self.consts:
            self.consts.append(key)
        return self.consts.index(key)

    def u16(self, out, v):
        out += [v & 0xFF, (v >> 8) & 0xFF]

    def raw(self, out, line, file_index):
        """An expression of ready code (the input value, a constant)."""
        self.exprs.append((len(self.code), line, file_index))
        self.code += out + [OP_END]
        return len(self.exprs) - 1

    def constant(self, kind, value, line, file_index):
        k = self.const(kind, value)
        return self.raw([OP_CONST, k & 0xFF, k >> 8], line, file_index)

    def compile(self, text, line, file_index, scope=None):
        toks = [t for t in TOKEN.findall(text)]
        self.scope = scope or {}
        self.toks, self.pos, out = toks, 0, []
        self.expr(out)
        out.append(OP_END)
        self.exprs.append((len(self.code), line, file_index))
        self.code += out
        return len(self.exprs) - 1

    def peek(self):
        if self.pos < len(self.toks):
            t = self.toks[self.pos]
            return t[3] or t[2] or t[1] or t[0]
        return None

    def take(self):
        t = self.toks[self.pos]
        self.pos += 1
        return t

    def jump(self, out, op):
        out += [op, 0, 0]
        return len(out)

    def patch(self, out, at):
        off = len(out) - at
        out[at - 2], out[at - 1] = off & 0xFF, (off >> 8) & 0xFF

    def expr(self, out):
        self.binary(out, 0)
        if self.peek() == "?":
            self.take()
            at = self.jump(out, OP_JF)
            self.expr(out)
            self.take()  # ':'
            end = self.jump(out, OP_JMP)
            self.patch(out, at)
            self.expr(out)
            self.patch(out, end)

    def binary(self, out, level):
        if level == len(BINARY):
            return self.unary(out)
        self.binary(out, level + 1)
        while self.peek() in BINARY[level]:
            op = self.take()[3]
            if op in ("&&", "||"):
                at = self.jump(out, OP_AND if op == "&&" else OP_OR)
                self.binary(out, level + 1)
                self.patch(out, at)
            else:
                self.binary(out, level + 1)
                out.append(OPS[op])

    def unary(self, out):
        if self.peek() in ("!", "-"):
            op = self.take()[3]
            self.unary(out)
            out.append(OP_NOT if op == "!" else OP_NEG)
            return
        self.primary(out)
        while self.peek() == "[":
            self.take()
            self.expr(out)
            self.take()
            out.append(OP_INDEX)

    def primary(self, out):
        num, string, ident, op = self.take()
        if op == "(":
            self.expr(out)
            self.take()
        elif num:
            out.append(OP_CONST)
            self.u16(out, self.const("int", int(num[1:], 16) if num.startswith("#") else int(num)))
        elif string:
            out.append(OP_CONST)
            self.u16(out, self.const("string", string[1:-1]))
        elif ident in ("true", "false"):
            out.append(OP_CONST)
            self.u16(out, self.const("bool", ident == "true"))
        elif ident in EVENT_FUNCS:
            out += [OP_INPUT, EVENT_FUNCS[ident]]
        elif ident in self.scope:
            out += [OP_LOCAL, self.scope[ident]]
        elif ident in FLOW_GLOBAL_NAMES:
            out.append(OP_GLOBAL)
            self.u16(out, FLOW_GLOBAL_NAMES[ident][0])
        else:
            out.append(OP_GLOBAL)
            self.u16(out, FLOW_GLOBALS - 1 + self.var_ids[ident])




def object_line(path, n, line, form, names, kinds):
    """`WORD NAME KIND REST` of a described object: its name, kind and rest."""
    parts = line.split(None, 3)
    if len(parts) < 4:
        fail(path, n, "expected: " + form)
    _, name, kind, rest = parts
    what = {id(BINDINGS): "binding", id(EVENTS): "event", id(WATCHES): "watch"}[id(kinds)]
    if name not in names:
        fail(path, n, "%s of unknown object %r" % (what, name))
    if kind not in kinds:
        fail(path, n, "unknown %s %r" % (what, kind))
    return name, kind, rest


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if line and not line.startswith("#"):
                yield n, line


def header(path):
    """The first line: ("screen"|"widget", words, line)."""
    for n, line in read_lines(path):
        words = split_words(line)
        if words[0] not in ("screen", "widget", "action"):
            fail(path, n, "the description starts with: screen NAME INDEX, widget NAME FLOW or action NAME FLOW")
        return words[0], words, n
    fail(path, 1, "the description starts with: screen NAME INDEX, widget NAME FLOW or action NAME FLOW")


def read_header(path, words, n):
    kind = words[0]
    if len(words) < 3 or not words[2].isdigit():
        fail(path, n, "expected one: %s NAME %s" % (kind, "INDEX" if kind == "screen" else "FLOW"))
    u = {"kind": kind, "name": words[1], "index": int(words[2]), "line": n, "attrs": {}, "props": [],
         "locals": {}, "path": path}
    if kind == "screen":
        if u["index"] >= len(SCREEN_NAMES) or SCREEN_NAMES[u["index"]] != u["name"]:
            fail(path, n, "screen %d is %s" % (u["index"], SCREEN_NAMES[u["index"]])
                 if u["index"] < len(SCREEN_NAMES) else "no screen %d" % u["index"])
    elif kind == "widget" and (u["index"] not in WIDGET_FLOWS or not re.fullmatch(r"[A-Z][A-Za-z0-9_]*", u["name"])):
        fail(path, n, "a user widget is a name and a flow 42..63")
    elif kind == "action" and (u["index"] not in ACTION_FLOWS or not re.fullmatch(r"[A-Z][A-Za-z0-9_]*", u["name"])):
        fail(path, n, "an action flow is a name and a flow 64..66")
    for w in words[3:]:
        k, _, v = w.partition("=")
        if kind == "screen" and k in ("font", "bg"):
            u["attrs"][k] = v
        elif kind in ("widget", "action") and k == "props":
            for p in v.split(","):
                pname, _, pkind = p.partition(":")
                if not re.fullmatch(r"[a-z][a-z0-9_]*", pname) or (pkind and pkind not in KINDS):
                    fail(path, n, "bad property %r" % p)
                u["props"].append((pname, pkind or None))
                u["locals"][pname] = (len(u["props"]) - 1, pkind or None)
        else:
            fail(path, n, "unknown %s attribute %r" % (kind, k))
    return u


def read_statement(path, n, words, line, u, names, check, actions):
    """One step of a handler: call, set, change, screen, delay, anim_y."""
    w = words[0]
    if w == "call" and len(words) == 2:
        if words[1] not in actions:
            fail(path, n, "unknown native action %r" % words[1])
        return {"op": "call", "action": actions[words[1]], "line": n}
    if w == "set":
        parts = line.split(None, 2)
        if len(parts) < 3 or not re.fullmatch(r"[a-z][a-z0-9_]*", parts[1]):
            fail(path, n, "expected: set TARGET EXPRESSION")
        check(parts[1])
        check(parts[2])
        return {"op": "set", "target": parts[1], "expr": parts[2], "line": n}
    if w == "change" and len(words) == 3:
        left, right = words[1], words[2]
        if left not in SCREEN_NAMES or right not in SCREEN_NAMES or not left.endswith("_L") or not right.endswith("_R"):
            fail(path, n, "expected: change LEFT_SCREEN RIGHT_SCREEN")
        return {"op": "change", "left": left, "right": right, "line": n}
    if w in ("screen", "delay") and len(words) >= 2:
        expr = line.split(None, 1)[1]
        check(expr)
        return {"op": w, "expr": expr, "line": n}
    if w in ("width", "get_width") and len(words) >= 3:
        # width OBJECT_EXPRESSION PIXELS_EXPRESSION; get_width OBJECT_EXPRESSION TARGET
        obj, rest = words[1], line.split(None, 2)[2]
        check(obj)
        check(rest)
        return {"op": w, "obj": obj, "expr": rest, "line": n}
    if w == "style" and len(words) >= 4:
        parts = line.split(None, 3)
        obj = names.get(parts[1])
        if not obj or obj["cls"] == "screen" or parts[2] not in WATCHES:
            fail(path, n, "expected: style OBJECT WHAT EXPRESSION [checked]")
        expr, state = parts[3], None
        if expr.endswith(" checked"):
            expr, state = expr[:-len(" checked")], "checked"
        check(expr)
        return {"op": "style", "obj": obj, "what": parts[2], "expr": expr, "state": state, "line": n}
    if w == "anim_y" and len(words) == 6:
        if not all(re.fullmatch(r"-?\d+", x) for x in words[2:]):
            fail(path, n, "expected: anim_y OBJECT START END DELAY DURATION")
        # a screen may move another screen's object (by its slot name)
        obj = names.get(words[1]) or (words[1] if u["kind"] == "screen" else None)
        if not obj or (isinstance(obj, dict) and obj["cls"] == "screen"):
            fail(path, n, "anim_y of unknown object %r" % words[1])
        return {"op": "anim_y", "obj": obj, "args": [int(x) for x in words[2:]], "path": path, "line": n}
    fail(path, n, "unknown step %r" % line)


def read_unit(path, words, hn, variables, widget_of, actions=None):
    """One description: its objects, instances, bindings, events, watches and handlers."""
    actions = actions or {}
    u = read_header(path, words, hn)
    objs, binds, watches, names = [], [], [], {}
    u["handlers"], stack = [], []
    root = slot_name(u["name"]) if u["kind"] == "screen" else "<container>"
    names[root] = {"name": None, "cls": "screen", "var": "scr" if u["kind"] == "screen" else "cont", "line": hn}
    u["root"] = names[root]

    def scope_names():
        d = dict(variables)
        d.update({k: v[1] for k, v in FLOW_GLOBAL_NAMES.items()})
        d.update({k: v[1] for k, v in u["locals"].items()})
        return d

    def check(expr):
        return check_expr(path, n, expr, dict(scope_names(), **{k: "int" for k in EVENT_FUNCS}))

    for n, line in read_lines(path):
        if n == hn:
            continue
        words = split_words(line)
        if words[0] == "on":
            if stack:
                fail(path, n, "a handler inside a handler")
            if words[1:] == ["start"]:
                trig = ("start", None)
            elif len(words) == 3 and words[1] == "screen" and u["kind"] == "screen" and words[2] in SCREEN_EVENTS:
                trig = ("screen", words[2])
            elif (len(words) == 3 and all(x in names for x in words[1].split(",")) and words[2] in EVENTS
                  and words[2] not in SCREEN_EVENTS):
                trig = ("object", words[2])
            elif len(words) >= 3 and words[1] == "change":
                trig = ("change", line.split(None, 2)[2])
                check(trig[1])
            else:
                fail(path, n, "expected: on start, on screen load_start|unloaded|gesture, on change EXPRESSION "
                              "or on OBJECT EVENT")
            objs_of = [names[x] for x in words[1].split(",")] if trig[0] == "object" else []
            h = {"trigger": trig[0], "event": trig[1], "objs": objs_of, "body": [], "line": n}
            u["handlers"].append(h)
            stack.append({"kind": "on", "list": h["body"]})
            continue
        if stack:
            top = stack[-1]
            if words[0] == "end" and len(words) == 1:
                stack.pop()
                continue
            if words[0] == "if":
                st = {"op": "if", "expr": line.split(None, 1)[1] if len(words) > 1 else "", "then": [], "else": [], "line": n}
                check(st["expr"])
                top["list"].append(st)
                stack.append({"kind": "if", "list": st["then"], "st": st})
                continue
            if words[0] == "else" and len(words) == 1:
                if top["kind"] != "if" or top["list"] is top["st"]["else"]:
                    fail(path, n, "else without if")
                top["list"] = top["st"]["else"]
                continue
            if words[0] == "case":
                if top["kind"] != "on" or any(x["op"] != "case" for x in top["list"]):
                    fail(path, n, "case steps stand alone at the start of a handler")
                st = {"op": "case", "expr": line.split(None, 1)[1] if len(words) > 1 else "", "body": [], "line": n}
                check(st["expr"])
                top["list"].append(st)
                stack.append({"kind": "case", "list": st["body"]})
                continue
            if top["kind"] == "on" and any(x["op"] == "case" for x in top["list"]):
                fail(path, n, "a handler of case steps has only case steps")
            top["list"].append(read_statement(path, n, words, line, u, names, check, actions))
            continue
        if words[0] == "local":
            if u["kind"] == "action" or len(words) != 3 or not words[2].isdigit():
                fail(path, n, "expected in a screen or widget: local NAME N")
            if words[1] in u["locals"]:
                fail(path, n, "local %r named twice" % words[1])
            u["locals"][words[1]] = (int(words[2]), None)
            continue
        if words[0] == "bind":
            name, kind, expr = object_line(path, n, line, "bind NAME KIND EXPRESSION", names, BINDINGS)
            classes, want, _ = BINDINGS[kind]
            cls = names[name]["cls"]
            if classes and cls not in classes:
                fail(path, n, "a %s has no %s binding" % (cls, kind))
            twoway = expr.endswith(" twoway")
            if twoway:
                expr = expr[:-len(" twoway")]
                if (kind, cls) not in WRITE_BACK and (kind, None) not in WRITE_BACK:
                    fail(path, n, "a %s's %s is not written back" % (cls, kind))
            got = check_expr(path, n, expr, scope_names())
            if got and not (got == want or {got, want} == {"int", "bool"}):
                fail(path, n, "%s bound to a %s (%s expected)" % (kind, got, want))
            binds.append({"obj": names[name], "kind": kind, "expr": expr, "line": n, "twoway": twoway})
            continue
        if words[0] == "event":
            name, code, fn = object_line(path, n, line, "event NAME CODE FUNCTION", names, EVENTS)
            if fn.startswith("flow:"):
                if not fn[5:].isdigit() or int(fn[5:]) not in ACTION_FLOWS:
                    fail(path, n, "an event starts an action flow 64..66")
            elif " " in fn or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", fn):
                fail(path, n, "bad function name %r" % fn)
            names[name].setdefault("events", []).append((code, fn))
            continue
        if words[0] == "watch":
            name, what, expr = object_line(path, n, line, "watch NAME WHAT EXPRESSION [checked]", names, WATCHES)
            state = None
            if expr.endswith(" checked"):
                expr, state = expr[:-len(" checked")], "checked"
            if what == "image" and names[name]["cls"] != "image":
                fail(path, n, "only an image shows an image")
            check_expr(path, n, expr, scope_names())
            watches.append({"obj": names[name], "what": what, "expr": expr, "state": state, "line": n})
            continue
        if words[0] == "compute":
            parts = line.split(None, 2)
            if len(parts) < 3 or parts[1] not in u["locals"]:
                fail(path, n, "expected: compute LOCAL EXPRESSION (a named local)")
            check_expr(path, n, parts[2], scope_names())
            u.setdefault("computes", []).append({"local": u["locals"][parts[1]][0], "expr": parts[2], "line": n})
            continue
        if words[0] == "prop":
            parts = line.split(None, 3)
            if len(parts) < 4:
                fail(path, n, "expected: prop INSTANCE NAME EXPRESSION")
            inst = names.get(parts[1])
            if not inst or inst["cls"] != "use":
                fail(path, n, "prop of unknown instance %r" % parts[1])
            kinds = dict(inst["widget"]["props"])
            if parts[2] not in kinds:
                fail(path, n, "%s has no property %r" % (inst["widget"]["name"], parts[2]))
            if parts[2] in inst["props"]:
                fail(path, n, "property %r given twice" % parts[2])
            got = check_expr(path, n, parts[3], scope_names())
            want = kinds[parts[2]]
            if got and want and not (got == want or {got, want} == {"int", "bool"}):
                fail(path, n, "property %s is a %s, given a %s" % (parts[2], want, got))
            inst["props"][parts[2]] = (parts[3], n)
            continue
        if words[0] == "ticks":
            order = []
            for w in words[1:]:
                if w not in names or names[w]["cls"] != "use":
                    fail(path, n, "ticks of unknown instance %r" % w)
                order.append(names[w])
            u["ticks"] = order
            continue
        if words[0] in ("screen", "widget", "action"):
            fail(path, n, "one %s line a description" % words[0])
        if u["kind"] == "action":
            fail(path, n, "an action flow holds only its handler")
        if len(words) < 2:
            fail(path, n, "expected: CLASS NAME key=value...")
        cls, name = words[0], words[1]
        rest = words[2:]
        widget = None
        if cls == "use":
            if len(words) < 3 or words[1] not in widget_of:
                fail(path, n, "unknown user widget %r" % (words[1] if len(words) > 1 else ""))
            widget = widget_of[words[1]](path, n)
            name, rest = words[2], words[3:]
            if name == "-":
                fail(path, n, "an instance needs a name")
        elif cls not in CLASSES:
            fail(path, n, "unknown class %r" % cls)
        o = {"cls": cls, "name": None if name == "-" else name, "attrs": {}, "line": n, "var": "o%d" % len(objs),
             "widget": widget, "props": {}}
        if name != "-":
            if not re.fullmatch(r"[a-z][a-z0-9_]*", name) or name in names:
                fail(path, n, "bad or repeated object name %r" % name)
            names[name] = o
        for w in rest:
            if w == "key":
                if u["kind"] != "screen" or u.get("key"):
                    fail(path, n, "one key object a screen")
                u["key"] = o
                continue
            k, eq, v = w.partition("=")
            base, _, st = k.partition("@")
            base, _, part = base.partition(".")
            if (not eq or (k not in OBJ_KEYS and base not in STYLES) or (st and (st not in STATES or base not in STYLES))
                    or (part and part not in PARTS)):
                fail(path, n, "unknown attribute %r" % w)
            if v.startswith('"'):
                v = v[1:-1]
            o["attrs"][k] = v
        a = o["attrs"]
        parent = a.get("parent", root)
        if parent not in names or names[parent]["cls"] == "use":
            fail(path, n, "unknown parent %r" % parent)
        o["parent"] = names[parent]
        for k in ("x", "y", "w", "h", "scale", "scroll_anim", "grow", "rotation"):
            if k in a and not (re.fullmatch(r"-?\d+", a[k]) or (k in ("w", "h") and a[k] == "content")):
                fail(path, n, "%s is a number" % k)
        for k, v in a.items():
            base = k.partition("@")[0].partition(".")[0]
            if base not in STYLES:
                continue
            vk = STYLES[base][1]
            if vk == "int" and not re.fullmatch(r"-?\d+", v):
                fail(path, n, "%s is a number" % k)
            if vk == "color" and not re.fullmatch(r"#[0-9A-Fa-f]{6}", v):
                fail(path, n, "%s is a colour #RRGGBB" % k)
            if vk == "font" and v not in FONTS:
                fail(path, n, "unknown font %r" % v)
            if vk == "text_align" and v not in TEXT_ALIGNS:
                fail(path, n, "unknown text alignment %r" % v)
        if "align" in a and a["align"] not in ALIGNS:
            fail(path, n, "unknown alignment %r" % a["align"])
        if "text" in a and cls not in ("label", "textarea"):
            fail(path, n, "a %s has no text" % cls)
        if "src" in a and cls != "image":
            fail(path, n, "only an image has a source")
        for k in ("one_line", "max_length", "placeholder", "password"):
            if k in a and cls != "textarea":
                fail(path, n, "only a text area has %s" % k)
        for k in ("one_line", "max_length", "password"):
            if k in a and not a[k].isdigit():
                fail(path, n, "%s is a number" % k)
        if "textarea" in a:
            if cls != "keyboard" or a["textarea"] not in names or names[a["textarea"]]["cls"] != "textarea":
                fail(path, n, "a keyboard types into a described text area")
            o["typing_into"] = names[a["textarea"]]
        if ("buttons" in a or "checked_button" in a) and cls != "buttonmatrix":
            fail(path, n, "only a button matrix has buttons")
        if "checked_button" in a and not a["checked_button"].isdigit():
            fail(path, n, "checked_button is a number")
        if "points" in a and (cls != "line" or not re.fullmatch(r"-?\d+,-?\d+(,-?\d+,-?\d+)+", a["points"])):
            fail(path, n, "a line's points: X,Y,X,Y...")
        if ("rotation" in a or "bg_angles" in a) and cls != "arc":
            fail(path, n, "only an arc has a rotation and background angles")
        if "bg_angles" in a and not re.fullmatch(r"-?\d+,-?\d+", a["bg_angles"]):
            fail(path, n, "an arc's background angles: START,END")
        if "range" in a and (cls not in ("bar", "slider", "arc") or not re.fullmatch(r"-?\d+,-?\d+", a["range"])):
            fail(path, n, "a bar, slider or arc's range: MIN,MAX")
        if "long_mode" in a and (cls != "label" or a["long_mode"] not in LONG_MODES):
            fail(path, n, "a label's long mode: %s" % ", ".join(sorted(LONG_MODES)))
        if "flex" in a and a["flex"] not in ("row_center", "row_between"):
            fail(path, n, "unknown flex layout %r" % a["flex"])
        if "states" in a and any(s not in STATES for s in a["states"].split(",")):
            fail(path, n, "unknown state in %r" % a["states"])
        for key in ("flags_off", "flags_on"):
            for fl in a[key].split(",") if key in a else []:
                if fl not in FLAG_NAMES:
                    fail(path, n, "unknown flag %r" % fl)
        objs.append(o)
    if stack:
        fail(path, n, "a handler without its end")
    if u.get("key") and not u["key"]["name"]:
        fail(path, u["key"]["line"], "the key object needs a name")
    for o in objs:
        if o["cls"] == "use":
            for p, _ in o["widget"]["props"]:
                if p not in o["props"]:
                    fail(path, o["line"], "instance %s lacks property %r" % (o["name"], p))
    u["objs"], u["binds"], u["watches"] = objs, binds, watches
    u.setdefault("ticks", [o for o in objs if o["cls"] == "use"])
    if u["kind"] == "widget":
        lay_out_widget(u)
    return u


def lay_out_widget(w):
    """Slots relative to an instance's first child: each named object one,
    a nested instance its container and then its widget's slots."""
    off, names = 0, []
    for o in w["objs"]:
        if not o["name"]:
            continue
        o["off"] = off
        names.append(o["name"])
        off += 1
        if o["cls"] == "use":
            names += [o["name"] + "__" + c for c in o["widget"]["slot_names"]]
            off += o["widget"]["count"]
    w["count"], w["slot_names"] = off, names


def slot_name(screen):
    """A screen's object name: lower case with its words split (OnOff_Control_L → on_off_control_l)."""
    return re.sub(r"(?<=[a-z])(?=[A-Z])", "_", screen).lower()


def hexcolor(v):
    return "lv_color_hex(0x%s)" % v[1:].upper()


# the widget's new value back into its binding on VALUE_CHANGED (KEY twoway)
WRITE_BACK = {("checked", None): "UiBind_WriteBackChecked", ("value", "arc"): "UiBind_WriteBackArc",
              ("value", "slider"): "UiBind_WriteBackSlider", ("text", "textarea"): "UiBind_WriteBackTextarea"}
BIND_FN = {("text", "label"): "UiBind_LabelText", ("text", "textarea"): "UiBind_TextareaText",
           ("value", "bar"): "UiBind_BarValue", ("value", "slider"): "UiBind_SliderValue",
           ("value", "arc"): "UiBind_ArcValue"}


def style_lines(v, a):
    c = []
    for k, val in a.items():
        base, _, st = k.partition("@")
        base, _, part = base.partition(".")
        if base not in STYLES:
            continue
        setter, vk = STYLES[base]
        sel = "0"
        if st or part:
            sel = "lv_style_selector_t(%s) | lv_style_selector_t(%s)" % (PARTS[part] if part else "LV_PART_MAIN",
                                                                          STATES[st] if st else "LV_STATE_DEFAULT")
        if vk == "color":
            value = hexcolor(val)
        elif vk == "font":
            value = "&" + val
        elif vk == "text_align":
            value = TEXT_ALIGNS[val]
        else:
            value = val
        c.append("    lv_obj_set_style_%s(%s, %s, %s);" % (setter, v, value, sel))
        if base == "bg" and not st and not part and "grad" not in a:
            c.append("    lv_obj_set_style_bg_grad_color(%s, %s, 0);" % (v, value))
    return c


def object_lines(o, slot):
    """Creation of one described object (slot: its slot's C expression or None)."""
    a, v = o["attrs"], o["var"]
    cls = "obj" if o["cls"] == "use" else o["cls"]
    c = ["    lv_obj_t* %s = %s(%s);" % (v, CLASSES[cls], o["parent"]["var"])]
    if slot is not None:
        c.append("    UiGenObjects[%s] = %s;" % (slot, v))
    c.append("    lv_obj_set_pos(%s, %s, %s);" % (v, a.get("x", "0"), a.get("y", "0")))
    if "w" in a or "h" in a:
        size = lambda k: "LV_SIZE_CONTENT" if a.get(k, "content") == "content" else a[k]
        c.append("    lv_obj_set_size(%s, %s, %s);" % (v, size("w"), size("h")))
    if "align" in a:
        c.append("    lv_obj_align(%s, %s, %s, %s);" % (v, ALIGNS[a["align"]], a.get("x", "0"), a.get("y", "0")))
    if o["cls"] == "use":
        # the instance's container: transparent, no padding, no border
        c += ["    lv_obj_set_style_bg_opa(%s, 0, 0);" % v, "    lv_obj_set_style_border_width(%s, 0, 0);" % v,
              "    lv_obj_set_style_pad_all(%s, 0, 0);" % v, "    lv_obj_remove_flag(%s, LV_OBJ_FLAG_SCROLLABLE);" % v]
    if "long_mode" in a:
        c.append("    lv_label_set_long_mode(%s, %s);" % (v, LONG_MODES[a["long_mode"]]))
    if "text" in a:
        fn = "lv_label_set_text" if o["cls"] == "label" else "lv_textarea_set_text"
        c.append("    %s(%s, %s);" % (fn, v, c_string(a["text"])))
    if "src" in a:
        c.append("    lv_image_set_src(%s, UiGen_Image(%s));" % (v, c_string(a["src"])))
    if a.get("one_line") == "1":
        c.append("    lv_textarea_set_one_line(%s, true);" % v)
    if "max_length" in a:
        c.append("    lv_textarea_set_max_length(%s, %s);" % (v, a["max_length"]))
    if "placeholder" in a:
        c.append("    lv_textarea_set_placeholder_text(%s, %s);" % (v, c_string(a["placeholder"])))
    if a.get("password") == "1":
        c.append("    lv_textarea_set_password_mode(%s, true);" % v)
    if "typing_into" in o:
        c.append("    lv_keyboard_set_textarea(%s, %s);" % (v, o["typing_into"]["var"]))
    if "buttons" in a:
        # one row of checkable buttons, one checked at a time
        caps = ", ".join(c_string(b) for b in a["buttons"].split(","))
        c += ["    static const char* const %s_map[] = {%s, \"\"};" % (v, caps),
              "    lv_buttonmatrix_set_map(%s, %s_map);" % (v, v),
              "    lv_buttonmatrix_set_button_ctrl_all(%s, LV_BUTTONMATRIX_CTRL_CHECKABLE);" % v,
              "    lv_buttonmatrix_set_one_checked(%s, true);" % v]
        if "checked_button" in a:
            c.append("    lv_buttonmatrix_set_button_ctrl(%s, %s, LV_BUTTONMATRIX_CTRL_CHECKED);" % (v, a["checked_button"]))
    if "points" in a:
        xy = a["points"].split(",")
        pts = ", ".join("{%s, %s}" % (xy[i], xy[i + 1]) for i in range(0, len(xy), 2))
        c.append("    static const lv_point_t %s_points[] = {%s};" % (v, pts))
        c.append("    lv_line_set_points(%s, %s_points, %d);" % (v, v, len(xy) // 2))
    if "range" in a:
        lo, hi = a["range"].split(",")
        c.append("    lv_%s_set_range(%s, %s, %s);" % (o["cls"], v, lo, hi))
    if "rotation" in a:
        c.append("    lv_arc_set_rotation(%s, %s);" % (v, a["rotation"]))
    if "bg_angles" in a:
        c.append("    lv_arc_set_bg_angles(%s, %s);" % (v, a["bg_angles"].replace(",", ", ")))
    if "scale" in a:
        c.append("    lv_image_set_scale(%s, %s);" % (v, a["scale"]))
    if "flex" in a:
        # row_between: spread along the row, each item at the row's top
        main, cross = (("LV_FLEX_ALIGN_SPACE_BETWEEN", "LV_FLEX_ALIGN_START") if a["flex"] == "row_between"
                       else ("LV_FLEX_ALIGN_CENTER", "LV_FLEX_ALIGN_CENTER"))
        c += ["    lv_obj_set_flex_flow(%s, LV_FLEX_FLOW_ROW);" % v,
              "    lv_obj_set_flex_align(%s, %s, %s, LV_FLEX_ALIGN_CENTER);" % (v, main, cross)]
    if "grow" in a:
        c.append("    lv_obj_set_flex_grow(%s, %s);" % (v, a["grow"]))
    c += style_lines(v, a)
    if "scroll_anim" in a:
        c.append("    UiGen_ScrollTemplate(%s);" % v)
    for key, fn in (("flags_off", "lv_obj_remove_flag"), ("flags_on", "lv_obj_add_flag")):
        for fl in a[key].split(",") if key in a else []:
            c.append("    %s(%s, %s);" % (fn, v, FLAG_NAMES[fl]))
    for st in a["states"].split(",") if "states" in a else []:
        c.append("    lv_obj_add_state(%s, %s);" % (v, STATES[st]))
    for code, fn in o.get("events", []):
        if fn.startswith("flow:"):
            c.append("    lv_obj_add_event_cb(%s, [](lv_event_t* e) { Flow_Propagate(nullptr, -1, %s, e); }, %s, nullptr);"
                     % (v, fn[5:], EVENTS[code]))
        else:
            c.append("    lv_obj_add_event_cb(%s, [](lv_event_t*) { %s(); }, %s, nullptr);" % (v, fn, EVENTS[code]))
    for fn, k, fname, line in o.get("writebacks", []):
        c.append("    lv_obj_add_event_cb(%s, [](lv_event_t* e) { %s(e, {static_cast<FlowState*>(lv_event_get_user_data(e)), "
                 "0, %d, %s, %d}); }, LV_EVENT_VALUE_CHANGED, s);" % (v, fn, k, fname, line))
    for h in o.get("flow_handlers", []):
        # into the flow: the handler's component fires with the event
        c.append("    lv_obj_add_event_cb(%s, [](lv_event_t* e) { Flow_Propagate(static_cast<FlowState*>("
                 "lv_event_get_user_data(e)), %d, 0, e); }, %s, s);" % (v, h["comp"], EVENTS[h["event"]]))
    return c


def lay_out_screens(screens):
    """Part of the slot table: screens, then every instance screen by screen,
    then the screens' other named objects in creation order."""
    slots = [slot_name(n) for n in SCREEN_NAMES]
    for s in screens:
        s["slot"] = SCREEN_NAMES.index(s["name"])
    for s in screens:
        for o in s["objs"]:
            if o["cls"] == "use":
                o["slot"] = len(slots)
                slots.append(o["name"])
                slots += [o["name"] + "__" + c for c in o["widget"]["slot_names"]]
    for s in screens:
        for o in s["objs"]:
            if o["name"] and o["cls"] != "use":
                o["slot"] = len(slots)
                slots.append(o["name"])
    return slots


def slot_of(u, o):
    """C expression of an object's slot inside its unit (screens: absolute)."""
    if o["cls"] == "screen":
        return "first - 1" if u["kind"] == "widget" else str(u["slot"])
    return str(o["slot"]) if u["kind"] == "screen" else "first + %d" % o["off"]


def tick_lines(u, fname):
    c = []
    for k, b in enumerate(u["binds"]):
        cls = b["obj"]["cls"]
        fn = BINDINGS[b["kind"]][2] or BIND_FN[(b["kind"], cls)]
        target = "UiGenObjects[%s]" % slot_of(u, b["obj"])
        c.append("    %s(%s, {s, 0, %d, %s, %d});" % (fn, target, k, fname, b["line"]))
    for o in u["ticks"]:
        first = "%d" % (o["slot"] + 1) if u["kind"] == "screen" else "first + %d" % (o["off"] + 1)
        c.append("    %s_Tick(Flow_WidgetState(s, %s), %s);" % (o["widget"]["name"], first, first))
    return c


def write_screens(screens, widgets, actions, out_dir, var_ids):
    h = ["#pragma once", "// Made by flow_gen.py from the screen descriptions: do not edit.",
         '#include "platform/flow/flow.h"', '#include "platform/lvgl/lvgl.h"', "", "#include <cstdint>", "",
         "// A binding of a described object: slot, kind and the expression's text.",
         "struct UiGenBinding {", "    int32_t slot;", "    const char* kind;", "    const char* expression;",
         "    int line;", "};", "",
         "// Slots and names: the 42 screens, the user-widget instances, the other named objects.",
         "extern lv_obj_t* UiGenObjects[];", "extern const char* const UiGenObjectNames[];",
         "// The described screens' flow program.",
         "extern const FlowAssets UiGenAssets;",
         "// The image table (name, picture) and the image by name.",
         "extern const FlowImage UiGenImages[];", "extern const uint32_t kUiGenImageCount;",
         "const lv_image_dsc_t* UiGen_Image(const char* name);",
         "// The label scroll template as a label's animation style (made on first use).",
         "void UiGen_ScrollTemplate(lv_obj_t* label);", ""]
    slots = lay_out_screens(screens)
    units = widgets + screens
    prog = program(units + actions, var_ids, {name: i for i, name in enumerate(slots)})
    for u in units:
        for k, b in enumerate(u["binds"]):
            if b.get("twoway"):
                fn = WRITE_BACK.get((b["kind"], b["obj"]["cls"])) or WRITE_BACK[(b["kind"], None)]
                b["obj"].setdefault("writebacks", []).append((fn, k, c_string(os.path.basename(u["path"])), b["line"]))
        for hd in u["handlers"]:
            for o in hd["objs"]:
                o.setdefault("flow_handlers", []).append(hd)
    h.append("constexpr int32_t kUiGenObjectCount = %d;" % len(slots))
    for i, name in enumerate(slots):
        h.append("constexpr int32_t kUiSlot_%s = %d;" % (name, i))
    called = sorted({fn for u in units for o in u["objs"] + [u["root"]] for _, fn in o.get("events", [])
                     if not fn.startswith("flow:")})
    if called:
        h += ["// Native functions the described events call.", ""] + ["void %s();" % fn for fn in called] + [""]
    c = ["// Made by flow_gen.py from the screen descriptions: do not edit.", '#include "ui_gen_screens.h"', "",
         '#include "panelfw/ui/gui/ui_bind.h"', '#include "panelfw/ui/gui/ui_screens.h"',
         '#include "platform/lvgl/fonts/lv_fonts.h"', "",
         "lv_obj_t* UiGenObjects[kUiGenObjectCount];",
         "const char* const UiGenObjectNames[kUiGenObjectCount] = {"]
    c += ['    "%s",' % n for n in slots] + ["};", ""]
    for w in widgets:
        nm = w["name"]
        h += ["", "// User widget %s (flow %d): its objects from slot `first` on." % (nm, w["index"]),
              "constexpr int32_t k%s_SlotCount = %d;" % (nm, w["count"]),
              "void %s_Create(lv_obj_t* container, FlowState* owner, int32_t first);" % nm,
              "void %s_Tick(FlowState* s, int32_t first);" % nm]
    for w in widgets:
        nm, fname = w["name"], c_string(os.path.basename(w["path"]))
        c += ["void %s_Create(lv_obj_t* cont, FlowState* owner, int32_t first)" % nm, "{",
              "    FlowState* s = Flow_WidgetState(owner, first);", "    (void)s;"]
        for o in w["objs"]:
            c += object_lines(o, slot_of(w, o) if o["name"] else None)
            if o["cls"] == "use":
                c.append("    %s_Create(%s, s, first + %d);" % (o["widget"]["name"], o["var"], o["off"] + 1))
        c += ["}", "", "void %s_Tick(FlowState* s, int32_t first)" % nm, "{", "    if (!s)", "        return;"]
        c += tick_lines(w, fname) + ["}", ""]
    for s in screens:
        handlers = [hd for hd in s["handlers"] if hd["trigger"] == "screen"]
        if True:
            # its load makes the key object the keypad group's only member, then the flow sees the event
            c += ["static void %s_ScreenEvent(lv_event_t* e)" % s["name"], "{",
                  "    const lv_event_code_t code = lv_event_get_code(e);"]
            c += ["    if (code == LV_EVENT_SCREEN_LOAD_START && keypad_group) {",
                  "        lv_group_remove_all_objs(keypad_group);"]
            if s.get("key"):
                c.append("        lv_group_add_obj(keypad_group, UiGenObjects[%d]);" % s["key"]["slot"])
            c.append("    }")
            for hd in handlers:
                c += ["    if (code == %s)" % EVENTS[hd["event"]],
                      "        Flow_Propagate(static_cast<FlowState*>(lv_event_get_user_data(e)), %d, 0, e);" % hd["comp"]]
            c += ["}", ""]
        s["screen_event"] = True
    for s in screens:
        nm, si = s["name"], s["slot"]
        h += ["", "// %s (screen %d)" % (nm, s["index"]), "void %s_Create();" % nm, "void %s_Tick();" % nm,
              "void %s_Delete();" % nm,
              "extern const UiGenBinding %s_Bindings[];" % nm,
              "constexpr int32_t k%s_BindingCount = %d;" % (nm, len(s["binds"]))]
        c += ["void %s_Create()" % nm, "{", "    FlowState* s = Flow_ScreenState(%d);" % s["index"], "    (void)s;",
              "    lv_obj_t* scr = lv_obj_create(nullptr);",
              "    UiGenObjects[%d] = scr;" % si, "    lv_obj_set_pos(scr, 0, 0);", "    lv_obj_set_size(scr, 320, 240);",
              "    lv_obj_remove_flag(scr, LV_OBJ_FLAG_SCROLLABLE);"]
        if s["screen_event"]:
            c.append("    lv_obj_add_event_cb(scr, %s_ScreenEvent, LV_EVENT_ALL, s);" % nm)
        if "font" in s["attrs"]:
            c.append("    lv_obj_set_style_text_font(scr, &%s, 0);" % s["attrs"]["font"])
        if "bg" in s["attrs"]:
            c.append("    lv_obj_set_style_bg_color(scr, %s, 0);" % hexcolor(s["attrs"]["bg"]))
        for code, fn in s["root"].get("events", []):
            # a native function the screen's own event calls directly
            c.append("    lv_obj_add_event_cb(scr, [](lv_event_t*) { %s(); }, %s, nullptr);" % (fn, EVENTS[code]))
        for o in s["objs"]:
            c += object_lines(o, o["slot"] if o["name"] else None)
            if o["cls"] == "use":
                c.append("    %s_Create(%s, s, %d);" % (o["widget"]["name"], o["var"], o["slot"] + 1))
        c += ["    %s_Tick();" % nm, "}", "", "void %s_Tick()" % nm, "{",
              "    FlowState* s = Flow_ScreenState(%d);" % s["index"], "    (void)s;"]
        c += tick_lines(s, c_string(os.path.basename(s["path"])))
        c += ["}", "", "void %s_Delete()" % nm, "{", "    lv_obj_delete(UiGenObjects[%d]);" % si,
              "    UiGenObjects[%d] = nullptr;" % si]
        for o in s["objs"]:
            if o["cls"] == "use":
                c.append("    for (int32_t i = %d; i <= %d; ++i)" % (o["slot"], o["slot"] + o["widget"]["count"]))
                c.append("        UiGenObjects[i] = nullptr;")
            elif o["name"]:
                c.append("    UiGenObjects[%d] = nullptr;" % o["slot"])
        c.append("    Flow_MarkDeleted(%d);" % s["index"])
        c += ["}", "", "const UiGenBinding %s_Bindings[] = {" % nm]
        c += ["    {%s, %s, %s, %d}," % (slot_of(s, b["obj"]), c_string(b["kind"]), c_string(b["expr"]), b["line"])
              for b in s["binds"]]
        if not s["binds"]:
            c.append("    {-1, nullptr, nullptr, 0},")
        c += ["};", ""]
    # the screen set: the 42 screens' functions in screen order (null where undescribed)
    by_index = {s["index"]: s["name"] for s in screens}
    fns = lambda k: ", ".join("%s_%s" % (by_index[i], k) if i in by_index else "nullptr" for i in range(len(SCREEN_NAMES)))
    c += ["namespace {", "const ScreenFuncTablesT kTables = {", "    {%s}," % fns("Create"), "    {%s}," % fns("Tick"),
          "    {%s}," % fns("Delete"), "};", "}  // namespace", ""]
    h += ["", "// The described screens as the screen set (Ui_UseScreenSet).", "struct UiScreenSet;",
          "extern const UiScreenSet UiGenScreenSet;"]
    c += prog
    c += ["const UiScreenSet UiGenScreenSet = {&kTables, UiGenObjects, UiGenObjectNames, kUiGenObjectCount, &UiGenAssets,",
          "                                    UiGenImages, kUiGenImageCount};", ""]
    write_outputs(out_dir, (("ui_gen_screens.h", h), ("ui_gen_screens.cpp", c)))


def program(units, var_ids, slots):
    """The flow program. Each unit's flow: component 0 the widget component
    whose properties are the unit's bindings, then one UserWidget component
    per instance (properties = the instance's values), then each watch
    (WatchVariable → LVGL operation on the watched value)."""
    comp = Compiler(var_ids)
    comp.slots = slots
    flows = {}
    for fi, u in enumerate(units):
        scope = {k: v[0] for k, v in u["locals"].items()}
        binds = [comp.compile(b["expr"], b["line"], fi, scope) for b in u["binds"]]
        comps = [("widget", 0, 0, binds, [], [])]
        for o in u["objs"]:
            if o["cls"] != "use":
                continue
            w = o["widget"]
            props = [comp.compile(o["props"][p][0], o["props"][p][1], fi, scope) for p, _ in w["props"]]
            slot = o["slot"] + 1 if u["kind"] == "screen" else o["off"] + 1
            comps.append(("user", w["index"], slot, props, [], []))
        for wt in u["watches"]:
            expr = comp.compile(wt["expr"], wt["line"], fi, scope)
            comps.append(("watch", 0, 0, [expr], [(1, len(comps) + 1, 0)], []))
            comps.append(("lvgl", 0, 0, [], [], set_op(comp, u, wt, comp.raw([OP_INPUT], wt["line"], fi), fi)))
        for cp in u.get("computes", []):
            expr = comp.compile(cp["expr"], cp["line"], fi, scope)
            comps.append(("watch", 0, 0, [expr], [(1, len(comps) + 1, 0)], []))
            target = comp.raw([OP_LOCAL, cp["local"]], cp["line"], fi)
            comps.append(("set", 0, 0, [target, comp.raw([OP_INPUT], cp["line"], fi)], [], []))
        comps = [list(x) for x in comps]
        for h in u["handlers"]:
            compile_handler(comp, u, h, comps, fi, scope)
        nlocals = max([i + 1 for i, _ in u["locals"].values()] or [0])
        flows[u["index"]] = (comps, nlocals)
    c = ["namespace {", "const uint8_t kCode[] = {"]
    for i in range(0, len(comp.code), 16):
        c.append("    " + ", ".join(str(b) for b in comp.code[i:i + 16]) + ",")
    if not comp.code:
        c.append("    0,")
    c += ["};", "const FlowExpr kExprs[] = {"]
    c += ["    {%d, %d, %d}," % e for e in comp.exprs] or ["    {0, 0, 0},"]
    c += ["};", "const FlowValue kConstants[] = {"]
    for kind, v in comp.consts:
        if kind == "string":
            c.append("    {kFlowString, 0, nullptr, nullptr, {}, %s}," % c_string(v))
        elif kind == "cexpr":
            c.append("    {kFlowInt, int32_t(%s), nullptr, nullptr, {}, \"\"}," % v)
        else:
            c.append("    {%s, %d, nullptr, nullptr, {}, \"\"}," % ("kFlowBool" if kind == "bool" else "kFlowInt", int(v)))
    if not comp.consts:
        c.append("    {kFlowInt, 0, nullptr, nullptr, {}, \"\"},")
    c += ["};"] + globals_lines()
    kinds = {"widget": "kFlowWidget", "user": "kFlowUserWidget", "watch": "kFlowWatch", "lvgl": "kFlowLvgl",
             "set": "kFlowSetVariable", "start": "kFlowStart", "end": "kFlowEnd", "call": "kFlowCallAction",
             "istrue": "kFlowIsTrue", "switch": "kFlowSwitch", "delay": "kFlowDelay"}
    for idx, (comps, _) in sorted(flows.items()):
        items = []
        for k, (kind, param, slot, props, links, ops) in enumerate(comps):
            pn = "kProps%d_%d" % (idx, k)
            c.append("const uint16_t %s[] = {%s};" % (pn, ", ".join(map(str, props)) or "0"))
            ln = "nullptr"
            if links:
                ln = "kLinks%d_%d" % (idx, k)
                c.append("const FlowLink %s[] = {%s};" % (ln, ", ".join("{%d, %d, %d}" % l for l in links)))
            on = "nullptr"
            if ops:
                on = "kOps%d_%d" % (idx, k)
                for j, (_, args) in enumerate(ops):
                    c.append("const uint16_t %s_%d[] = {%s};" % (on, j, ", ".join(map(str, args))))
                c.append("const FlowLvglOp %s[] = {%s};" % (on, ", ".join(
                    "{%s, %d, %s_%d}" % (op, len(args), on, j) for j, (op, args) in enumerate(ops))))
            items.append("{%s, %d, %d, %d, %s, %d, %s, %d, %s}" % (kinds[kind], param, slot, len(props), pn,
                                                                len(links), ln, len(ops), on))
        c.append("const FlowComponent kComps%d[] = {" % idx)
        c += ["    %s," % i for i in items] + ["};"]
    c.append("const FlowDef kFlows[%d] = {" % FLOW_COUNT)
    for i in range(FLOW_COUNT):
        if i in flows:
            c.append("    {%d, kComps%d, %d}," % (len(flows[i][0]), i, flows[i][1]))
        else:
            c.append("    {0, nullptr, 0},")
    c += ["};", "const char* const kFiles[] = {%s};" % ", ".join(c_string(os.path.basename(u["path"])) for u in units),
          "}  // namespace", "",
          "const FlowAssets UiGenAssets = {%d, kFlows, sizeof kCode, kCode, sizeof kExprs / sizeof kExprs[0], kExprs," % FLOW_COUNT,
          "                                sizeof kConstants / sizeof kConstants[0], kConstants, %d, kGlobals," % FLOW_GLOBALS,
          "                                %d, kFiles};" % len(units), ""]
    return c


def set_op(comp, u, st, value, fi):
    """The LVGL operation that puts a value into an object's image, size or style."""
    line = st["line"]
    obj_slot = st["obj"]["slot"] if u["kind"] == "screen" else st["obj"]["off"]
    target = comp.constant("int", obj_slot, line, fi)
    kind, prop = WATCHES[st["what"]]
    if prop is None:
        return [("kLvImageSetSrc", [target, value])]
    if isinstance(prop, str):
        return [(prop, [target, value])]
    state = "LV_STATE_CHECKED" if st["state"] else "LV_STATE_DEFAULT"
    return [("kLvStyleSetProperty", [target, comp.constant("int", prop, line, fi), value,
                                     comp.constant("cexpr", "LV_PART_MAIN", line, fi),
                                     comp.constant("cexpr", state, line, fi)])]


def compile_handler(comp, u, h, comps, fi, scope):
    """A handler's steps as components: its entry (a Start or the object's
    widget component, whose output 0 the event handler fires), each step
    linked from the ones before it; an action flow's steps end at its End."""

    def add(kind, param=0, props=(), ops=()):
        comps.append([kind, param, 0, list(props), [], list(ops)])
        return len(comps) - 1

    def link(exits, target):
        for c, out in exits:
            comps[c][4].append((out, target, 0))

    def expr(text, line):
        return comp.compile(text, line, fi, scope)

    def step(st):
        op, line = st["op"], st["line"]
        if op == "call":
            c = add("call", ACTION_BASE + st["action"])
            return c, [(c, 0)]
        if op == "set":
            c = add("set", props=[expr(st["target"], line), expr(st["expr"], line)])
            return c, [(c, 0)]
        if op == "change":
            c = add("call", SHARED_CHANGE, props=[comp.constant("string", st["left"], line, fi),
                                                  comp.constant("string", st["right"], line, fi)])
            return c, [(c, 0)]
        if op == "screen":
            zero = comp.constant("int", 0, line, fi)
            c = add("lvgl", ops=[("kLvChangeScreen", [expr(st["expr"], line), zero, zero, zero])])
            return c, [(c, 0)]
        if op == "delay":
            c = add("delay", props=[expr(st["expr"], line)])
            return c, [(c, 0)]
        if op == "anim_y":
            if isinstance(st["obj"], str):
                if st["obj"] not in comp.slots:
                    fail(st["path"], line, "anim_y of unknown object %r" % st["obj"])
                slot = comp.slots[st["obj"]]
            else:
                slot = st["obj"]["slot"] if u["kind"] == "screen" else st["obj"]["off"]
            args = [comp.constant("int", slot, line, fi)] + [comp.constant("int", a, line, fi) for a in st["args"]]
            args += [comp.constant("int", 0, line, fi)] * 2 + [comp.constant("int", 4, line, fi)]
            c = add("lvgl", ops=[("kLvAnimY", args)])
            return c, [(c, 0)]
        if op in ("width", "get_width"):
            code = "kLvSetWidth" if op == "width" else "kLvGetWidth"
            c = add("lvgl", ops=[(code, [expr(st["obj"], line), expr(st["expr"], line)])])
            return c, [(c, 0)]
        if op == "style":
            c = add("lvgl", ops=set_op(comp, u, st, expr(st["expr"], line), fi))
            return c, [(c, 0)]
        if op == "if":
            c = add("istrue", props=[expr(st["expr"], line)])
            exits = []
            for out, body in ((1, st["then"]), (2, st["else"])):
                e, x = seq(body)
                if e is None:
                    exits.append((c, out))
                else:
                    comps[c][4].append((out, e, 0))
                    exits += x
            return c, exits
        raise AssertionError(op)

    def seq(stmts):
        entry, exits = None, []
        for st in stmts:
            e, x = step(st)
            if entry is None:
                entry = e
            else:
                link(exits, e)
            exits = x
        return entry, exits

    body = h["body"]
    if body and body[0]["op"] == "case":
        # the tests in order against the event; the first true one runs its steps
        props = []
        for cs in body:
            props += [expr(cs["expr"], cs["line"]), comp.raw([OP_INPUT], cs["line"], fi)]
        sw = add("switch", props=props)
        entry, exits = sw, []
        for k, cs in enumerate(body):
            e, x = seq(cs["body"])
            if e is not None:
                comps[sw][4].append((1 + k, e, 0))
            exits += x
    else:
        entry, exits = seq(body)
    if h["trigger"] == "change":
        # a watch: output 1 on the first value and on every change
        head = add("watch", props=[expr(h["event"], h["line"])])
        out = 1
    else:
        head, out = add("start" if h["trigger"] == "start" else "widget"), 0
    h["comp"] = head
    if entry is not None:
        comps[head][4].append((out, entry, 0))
    else:
        exits = [(head, out)]
    if u["kind"] == "action":
        link(exits, add("end"))


def globals_lines():
    """The globals' start values; arrays as constant element tables."""
    tables, n = [], [0]

    def value(v):
        if isinstance(v, list):
            items = [value(x) for x in v]
            name = "kGlobalItems%d" % n[0]
            n[0] += 1
            tables.append("const FlowValue %s[] = {%s};" % (name, ", ".join(items)))
            return "{kFlowArray, %d, %s, nullptr, {}, \"\"}" % (len(v), name)
        if isinstance(v, str):
            return "{kFlowString, 0, nullptr, nullptr, {}, %s}" % c_string(v)
        return "{kFlowInt, %d, nullptr, nullptr, {}, \"\"}" % v

    rows = [value(v) for v in GLOBAL_STARTS]
    return tables + ["const FlowValue kGlobals[%d] = {" % FLOW_GLOBALS] + ["    %s," % r for r in rows] + ["};"]


def read_actions(path):
    """`INDEX NAME` lines: the native action table."""
    out = {}
    for n, line in read_lines(path):
        words = line.split()
        if len(words) != 2 or not words[0].isdigit() or int(words[0]) != len(out):
            fail(path, n, "expected: INDEX NAME, indexes in order from 0")
        if not re.fullmatch(r"[a-z_][a-z0-9_]*", words[1]) or words[1] in out:
            fail(path, n, "bad or repeated action name %r" % words[1])
        out[words[1]] = int(words[0])
    return out


def gen_screens(var_path, out_dir, descs, action_path=None):
    actions = read_actions(action_path) if action_path else {}
    var_list = read_vars(var_path)
    variables = {v["name"]: v["kind"] for v in var_list}
    heads = [(d,) + header(d) for d in descs]
    widget_files = {}
    for d, kind, words, n in heads:
        if kind == "widget" and len(words) > 1:
            if words[1] in widget_files:
                fail(d, n, "user widget %s described twice" % words[1])
            widget_files[words[1]] = (d, words, n)
    widgets, busy = {}, set()

    def widget_of(path, n, name=None):
        if name in widgets:
            return widgets[name]
        if name in busy:
            fail(path, n, "user widget %s placed inside itself" % name)
        busy.add(name)
        d, words, hn = widget_files[name]
        widgets[name] = read_unit(d, words, hn, variables, lookup, actions)
        return widgets[name]

    lookup = {name: (lambda path, n, name=name: widget_of(path, n, name)) for name in widget_files}
    for name in widget_files:
        widget_of(widget_files[name][0], widget_files[name][2], name)
    flows = {}
    for w in widgets.values():
        if w["index"] in flows:
            fail(w["path"], w["line"], "flow %d is already %s" % (w["index"], flows[w["index"]]))
        flows[w["index"]] = w["name"]
    action_units = []
    for d, kind, words, n in heads:
        if kind == "action":
            a = read_unit(d, words, n, variables, lookup, actions)
            if a["index"] in flows:
                fail(d, n, "flow %d is already %s" % (a["index"], flows[a["index"]]))
            flows[a["index"]] = a["name"]
            action_units.append(a)
    screens, taken = [], set()
    for d, kind, words, n in heads:
        if kind != "screen":
            continue
        s = read_unit(d, words, n, variables, lookup, actions)
        if s["index"] in flows:
            fail(d, s["line"], "screen %s described twice" % s["name"])
        flows[s["index"]] = s["name"]
        for o in s["objs"]:
            if o["name"] and o["name"] in taken:
                fail(d, o["line"], "bad or repeated object name %r" % o["name"])
        taken |= {o["name"] for o in s["objs"] if o["name"]}
        screens.append(s)
    screens.sort(key=lambda s: s["index"])
    ordered = sorted(widgets.values(), key=lambda w: w["index"])
    write_screens(screens, ordered, action_units, out_dir, {v["name"]: v["id"] for v in var_list})

def main(argv):
    if len(argv) >= 5 and argv[1] == "screens":
        try:
            rest, action_path = argv[4:], None
            if len(rest) >= 2 and rest[0] == "--actions":
                action_path, rest = rest[1], rest[2:]
            gen_screens(argv[2], argv[3], rest, action_path)
        except GenError as e:
            print("flow_gen: %s" % e, file=sys.stderr)
            return 1
        return 0
    if len(argv) == 4 and argv[1] == "vars":
        try:
            write_vars(read_vars(argv[2]), argv[3], argv[2])
        except GenError as e:
            print("flow_gen: %s" % e, file=sys.stderr)
            return 1
        return 0
    print("usage: flow_gen.py vars LIST OUT_DIR | screens VARS OUT_DIR [--actions LIST] DESC...", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
