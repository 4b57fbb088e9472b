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
         "void NativeVar_ResetAll();", ""]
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
    write_outputs(out_dir, (("native_vars.h", h), ("native_vars.cpp", c)))


# --- Screens ------------------------------------------------------------------
# A description: `screen NAME INDEX [key=value...]`, then one object a line,
# `CLASS NAME key=value...` (NAME `-` for an object without a slot), children
# after their parent, `bind NAME KIND EXPRESSION` and `event NAME CODE FUNCTION`
# (a native function called directly).
CLASSES = {"obj": "lv_obj_create", "label": "lv_label_create", "button": "lv_button_create",
           "image": "lv_image_create", "textarea": "lv_textarea_create", "bar": "lv_bar_create",
           "slider": "lv_slider_create", "arc": "lv_arc_create"}
ALIGNS = {"top_left": "LV_ALIGN_TOP_LEFT", "top_mid": "LV_ALIGN_TOP_MID", "center": "LV_ALIGN_CENTER"}
OBJ_KEYS = {"parent", "x", "y", "w", "h", "align", "text", "font", "color", "bg", "bg_opa", "radius",
            "border", "border_color", "shadow", "pad", "src", "flags_off", "key"}
FONTS = {"INTER_12_regular", "INTER_14_regular", "INTER_16_regular", "INTER_16_bold", "INTER_18_regular",
         "INTER_20_regular", "INTER_20_bold", "INTER_24_regular", "INTER_28_regular", "INTER_28_SemiBold",
         "INTER_40_bold", "INTER_42_bold", "INTER_100_Bold"}
FLAG_NAMES = {"scrollable": "LV_OBJ_FLAG_SCROLLABLE", "clickable": "LV_OBJ_FLAG_CLICKABLE"}
# binding kind → (classes it fits, value kind, binding helper)
BINDINGS = {"hidden": (None, "bool", "UiBind_Hidden"), "clickable": (None, "bool", "UiBind_Clickable"),
            "checked": (None, "bool", "UiBind_Checked"), "disabled": (None, "bool", "UiBind_Disabled"),
            "text": ({"label", "textarea"}, "string", None), "value": ({"bar", "slider", "arc"}, "int", None),
            "min": ({"slider"}, "int", "UiBind_SliderMin"), "max": ({"slider"}, "int", "UiBind_SliderMax")}
EVENTS = {"clicked": "LV_EVENT_CLICKED", "pressed": "LV_EVENT_PRESSED", "value_changed": "LV_EVENT_VALUE_CHANGED"}
TOKEN = re.compile(r'\s*(?:(\d+)|("(?:[^"\\]|\\.)*")|([A-Za-z_][A-Za-z0-9_]*)|(==|!=|<=|>=|&&|\|\||[-+*<>!?:()\[\]]))')


def split_words(line):
    return re.findall(r'(?:[^\s"]+|"(?:[^"\\]|\\.)*")+', line)


def check_expr(path, n, text, variables):
    """Tokens, balanced brackets, known variables; the kind when the
    expression is one variable or a literal (None otherwise)."""
    pos, depth, toks = 0, [], []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            fail(path, n, "bad character in expression %r" % text[pos:].strip())
        pos = m.end()
        num, string, ident, op = m.groups()
        if ident:
            if ident not in variables and ident not in ("true", "false"):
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
            return "bool" if v in ("true", "false") else variables[v]
        return kind if kind != "op" else None
    return None


OPS = {"+": 5, "-": 6, "*": 7, "==": 8, "!=": 9, "<": 10, ">": 11, ">=": 12, "<=": 13}
BINARY = [["||"], ["&&"], ["==", "!="], ["<", ">", "<=", ">="], ["+", "-"], ["*"]]
OP_NOT, OP_NEG, OP_CONST, OP_GLOBAL, OP_END, OP_AND, OP_OR, OP_JF, OP_JMP, OP_INDEX = 14, 15, 1, 2, 0, 16, 17, 18, 19, 20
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

    def compile(self, text, line, file_index):
        toks = [t for t in TOKEN.findall(text)]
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
            self.u16(out, self.const("int", int(num)))
        elif string:
            out.append(OP_CONST)
            self.u16(out, self.const("string", string[1:-1]))
        elif ident in ("true", "false"):
            out.append(OP_CONST)
            self.u16(out, self.const("bool", ident == "true"))
        else:
            out.append(OP_GLOBAL)
            self.u16(out, FLOW_GLOBALS - 1 + self.var_ids[ident])


def object_line(path, n, line, form, names, kinds):
    """`WORD NAME KIND REST` of a described object: its name, kind and rest."""
    parts = line.split(None, 3)
    if len(parts) < 4:
        fail(path, n, "expected: " + form)
    _, name, kind, rest = parts
    what = "binding" if kinds is BINDINGS else "event"
    if name not in names:
        fail(path, n, "%s of unknown object %r" % (what, name))
    if kind not in kinds:
        fail(path, n, "unknown %s %r" % (what, kind))
    return name, kind, rest


def read_screen(path, variables, taken):
    scr = None
    objs, binds, names = [], [], {}
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("bind "):
                name, kind, expr = object_line(path, n, line, "bind NAME KIND EXPRESSION", names, BINDINGS)
                classes, want, _ = BINDINGS[kind]
                cls = names[name]["cls"]
                if classes and cls not in classes:
                    fail(path, n, "a %s has no %s binding" % (cls, kind))
                got = check_expr(path, n, expr, variables)
                if got and not (got == want or {got, want} == {"int", "bool"}):
                    fail(path, n, "%s bound to a %s (%s expected)" % (kind, got, want))
                binds.append({"obj": names[name], "kind": kind, "expr": expr, "line": n})
                continue
            if line.startswith("event "):
                name, code, fn = object_line(path, n, line, "event NAME CODE FUNCTION", names, EVENTS)
                if " " in fn or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", fn):
                    fail(path, n, "bad function name %r" % fn)
                names[name].setdefault("events", []).append((code, fn))
                continue
            words = split_words(line)
            if words[0] == "screen":
                if scr or len(words) < 3 or not words[2].isdigit():
                    fail(path, n, "expected one: screen NAME INDEX")
                scr = {"name": words[1], "index": int(words[2]), "line": n, "attrs": {}}
                for w in words[3:]:
                    k, _, v = w.partition("=")
                    if k not in ("font", "bg"):
                        fail(path, n, "unknown screen attribute %r" % k)
                    scr["attrs"][k] = v
                lower = slot_name(words[1])
                names[lower] = {"name": lower, "cls": "screen", "var": "scr", "line": n}
                continue
            if not scr:
                fail(path, n, "the description starts with: screen NAME INDEX")
            if len(words) < 2:
                fail(path, n, "expected: CLASS NAME key=value...")
            cls, name = words[0], words[1]
            if cls not in CLASSES:
                fail(path, n, "unknown class %r" % cls)
            o = {"cls": cls, "name": None if name == "-" else name, "attrs": {}, "line": n,
                 "var": "o%d" % len(objs)}
            if name != "-":
                if not re.fullmatch(r"[a-z][a-z0-9_]*", name) or name in names or name in taken:
                    fail(path, n, "bad or repeated object name %r" % name)
                names[name] = o
            for w in words[2:]:
                if w == "key":
                    if scr.get("key"):
                        fail(path, n, "one key object a screen")
                    scr["key"] = o
                    continue
                k, eq, v = w.partition("=")
                if not eq or k not in OBJ_KEYS:
                    fail(path, n, "unknown attribute %r" % w)
                if v.startswith('"'):
                    v = v[1:-1]
                o["attrs"][k] = v
            a = o["attrs"]
            parent = a.get("parent", slot_name(scr["name"]))
            if parent not in names:
                fail(path, n, "unknown parent %r" % parent)
            o["parent"] = names[parent]
            for k in ("x", "y", "w", "h", "radius", "border", "bg_opa", "shadow", "pad"):
                if k in a and not (re.fullmatch(r"-?\d+", a[k]) or (k in ("w", "h") and a[k] == "content")):
                    fail(path, n, "%s is a number" % k)
            for k in ("color", "bg", "border_color"):
                if k in a and not re.fullmatch(r"#[0-9A-Fa-f]{6}", a[k]):
                    fail(path, n, "%s is a colour #RRGGBB" % k)
            if "font" in a and a["font"] not in FONTS:
                fail(path, n, "unknown font %r" % a["font"])
            if "align" in a and a["align"] not in ALIGNS:
                fail(path, n, "unknown alignment %r" % a["align"])
            if "text" in a and cls not in ("label", "textarea"):
                fail(path, n, "a %s has no text" % cls)
            if "src" in a and cls != "image":
                fail(path, n, "only an image has a source")
            for fl in a.get("flags_off", "").split(",") if "flags_off" in a else []:
                if fl not in FLAG_NAMES:
                    fail(path, n, "unknown flag %r" % fl)
            objs.append(o)
    if not scr:
        fail(path, 1, "the description starts with: screen NAME INDEX")
    if scr.get("key") and not scr["key"]["name"]:
        fail(path, scr["key"]["line"], "the key object needs a name")
    scr["objs"], scr["binds"], scr["path"] = objs, binds, path
    return scr


def slot_name(screen):
    """A screen's object name: lower case with its words split (OnOff_Control_L → on_off_control_l)."""
    return re.sub(r"(?<=[a-z])(?=[A-Z])", "_", screen).lower()


def hexcolor(v):
    return "lv_color_hex(0x%s)" % v[1:].upper()


BIND_FN = {("text", "label"): "UiBind_LabelText", ("text", "textarea"): "UiBind_TextareaText",
           ("value", "bar"): "UiBind_BarValue", ("value", "slider"): "UiBind_SliderValue",
           ("value", "arc"): "UiBind_ArcValue"}


def write_screens(screens, out_dir, var_ids):
    h = ["#pragma once", "// Made by flow_gen.py from the screen descriptions: do not edit.",
         '#include "platform/flow/flow.h"', '#include "platform/lvgl/lvgl.h"', "", "#include <cstdint>", "",
         "// A binding of a described object: slot, kind and the expression's text.",
         "struct UiGenBinding {", "    int32_t slot;", "    const char* kind;", "    const char* expression;",
         "    int line;", "};", "",
         "// Slots and names of the described screens' objects (screens first).",
         "extern lv_obj_t* UiGenObjects[];", "extern const char* const UiGenObjectNames[];",
         "// The described screens' flow program (one flow per screen index).",
         "extern const FlowAssets UiGenAssets;",
         "// The image by name (the picture table's owner provides it).",
         "const lv_image_dsc_t* UiGen_Image(const char* name);", ""]
    slots = []
    for s in screens:
        slots.append(slot_name(s["name"]))
    for s in screens:
        for o in s["objs"]:
            if o["name"]:
                o["slot"] = len(slots)
                slots.append(o["name"])
    h.append("constexpr int32_t kUiGenObjectCount = %d;" % len(slots))
    for i, name in enumerate(slots):
        h.append("constexpr int32_t kUiSlot_%s = %d;" % (name, i))
    called = sorted({fn for s in screens for o in s["objs"] for _, fn in o.get("events", [])})
    if called:
        h += ["// Native functions the described events call.", ""] + ["void %s();" % fn for fn in called] + [""]
    c = ["// Made by flow_gen.py from the screen descriptions: do not edit.", '#include "ui_gen_screens.h"', "",
         '#include "panelfw/Core/UI/GUI/ui_bind.h"', '#include "panelfw/Core/UI/GUI/ui_screens.h"', '#include "platform/lvgl/fonts/lv_fonts.h"', "",
         "lv_obj_t* UiGenObjects[kUiGenObjectCount];",
         "const char* const UiGenObjectNames[kUiGenObjectCount] = {"]
    c += ['    "%s",' % n for n in slots] + ["};", ""]
    for si, s in enumerate(screens):
        if s.get("key"):
            # its load makes the key object the keypad group's only member
            c += ["static void %s_ScreenEvent(lv_event_t* e)" % s["name"], "{",
                  "    if (lv_event_get_code(e) != LV_EVENT_SCREEN_LOAD_START || !keypad_group)", "        return;",
                  "    lv_group_remove_all_objs(keypad_group);",
                  "    lv_group_add_obj(keypad_group, UiGenObjects[%d]);" % s["key"]["slot"], "}", ""]
    for si, s in enumerate(screens):
        nm = s["name"]
        h += ["", "// %s (screen %d)" % (nm, s["index"]), "void %s_Create();" % nm, "void %s_Tick();" % nm,
              "void %s_Delete();" % nm,
              "extern const UiGenBinding %s_Bindings[];" % nm,
              "constexpr int32_t k%s_BindingCount = %d;" % (nm, len(s["binds"]))]
        c += ["void %s_Create()" % nm, "{", "    Flow_ScreenState(%d);" % s["index"],
              "    lv_obj_t* scr = lv_obj_create(nullptr);",
              "    UiGenObjects[%d] = scr;" % si, "    lv_obj_set_pos(scr, 0, 0);", "    lv_obj_set_size(scr, 320, 240);",
              "    lv_obj_remove_flag(scr, LV_OBJ_FLAG_SCROLLABLE);"]
        if s.get("key"):
            c.append("    lv_obj_add_event_cb(scr, %s_ScreenEvent, LV_EVENT_ALL, nullptr);" % nm)
        if "font" in s["attrs"]:
            c.append("    lv_obj_set_style_text_font(scr, &%s, 0);" % s["attrs"]["font"])
        if "bg" in s["attrs"]:
            c.append("    lv_obj_set_style_bg_color(scr, %s, 0);" % hexcolor(s["attrs"]["bg"]))
        for o in s["objs"]:
            a, v = o["attrs"], o["var"]
            c.append("    lv_obj_t* %s = %s(%s);" % (v, CLASSES[o["cls"]], o["parent"]["var"]))
            if o["name"]:
                c.append("    UiGenObjects[%d] = %s;" % (o["slot"], v))
            c.append("    lv_obj_set_pos(%s, %s, %s);" % (v, a.get("x", "0"), a.get("y", "0")))
            if "w" in a or "h" in a:
                size = lambda k: "LV_SIZE_CONTENT" if a.get(k, "content") == "content" else a[k]
                c.append("    lv_obj_set_size(%s, %s, %s);" % (v, size("w"), size("h")))
            if "align" in a:
                c.append("    lv_obj_align(%s, %s, %s, %s);" % (v, ALIGNS[a["align"]], a.get("x", "0"), a.get("y", "0")))
            if "text" in a:
                fn = "lv_label_set_text" if o["cls"] == "label" else "lv_textarea_set_text"
                c.append("    %s(%s, %s);" % (fn, v, c_string(a["text"])))
            if "src" in a:
                c.append("    lv_image_set_src(%s, UiGen_Image(%s));" % (v, c_string(a["src"])))
            if "font" in a:
                c.append("    lv_obj_set_style_text_font(%s, &%s, 0);" % (v, a["font"]))
            if "color" in a:
                c.append("    lv_obj_set_style_text_color(%s, %s, 0);" % (v, hexcolor(a["color"])))
            if "bg" in a:
                c.append("    lv_obj_set_style_bg_color(%s, %s, 0);" % (v, hexcolor(a["bg"])))
                c.append("    lv_obj_set_style_bg_grad_color(%s, %s, 0);" % (v, hexcolor(a["bg"])))
            if "bg_opa" in a:
                c.append("    lv_obj_set_style_bg_opa(%s, %s, 0);" % (v, a["bg_opa"]))
            if "radius" in a:
                c.append("    lv_obj_set_style_radius(%s, %s, 0);" % (v, a["radius"]))
            if "border" in a:
                c.append("    lv_obj_set_style_border_width(%s, %s, 0);" % (v, a["border"]))
            if "border_color" in a:
                c.append("    lv_obj_set_style_border_color(%s, %s, 0);" % (v, hexcolor(a["border_color"])))
            if "shadow" in a:
                c.append("    lv_obj_set_style_shadow_width(%s, %s, 0);" % (v, a["shadow"]))
            if "pad" in a:
                c.append("    lv_obj_set_style_pad_all(%s, %s, 0);" % (v, a["pad"]))
            if "flags_off" in a:
                for fl in a["flags_off"].split(","):
                    c.append("    lv_obj_remove_flag(%s, %s);" % (v, FLAG_NAMES[fl]))
            for code, fn in o.get("events", []):
                c.append("    lv_obj_add_event_cb(%s, [](lv_event_t*) { %s(); }, %s, nullptr);" % (v, fn, EVENTS[code]))
        c += ["    %s_Tick();" % nm, "}", "", "void %s_Tick()" % nm, "{"]
        if s["binds"]:
            c.append("    FlowState* s = Flow_ScreenState(%d);" % s["index"])
        fname = c_string(os.path.basename(s["path"]))
        for k, b in enumerate(s["binds"]):
            cls = b["obj"]["cls"]
            fn = BINDINGS[b["kind"]][2] or BIND_FN[(b["kind"], cls)]
            target = "UiGenObjects[%d]" % b["obj"].get("slot", si)
            c.append("    %s(%s, {s, 0, %d, %s, %d});" % (fn, target, k, fname, b["line"]))
        c += ["}", "", "void %s_Delete()" % nm, "{", "    lv_obj_delete(UiGenObjects[%d]);" % si,
              "    UiGenObjects[%d] = nullptr;" % si]
        c += ["    UiGenObjects[%d] = nullptr;" % o["slot"] for o in s["objs"] if o["name"]]
        c.append("    Flow_MarkDeleted(%d);" % s["index"])
        c += ["}", "", "const UiGenBinding %s_Bindings[] = {" % nm]
        c += ["    {%d, %s, %s, %d}," % (b["obj"].get("slot", si), c_string(b["kind"]), c_string(b["expr"]), b["line"])
              for b in s["binds"]]
        if not s["binds"]:
            c.append("    {-1, nullptr, nullptr, 0},")
        c += ["};", ""]
    c += program(screens, var_ids)
    write_outputs(out_dir, (("ui_gen_screens.h", h), ("ui_gen_screens.cpp", c)))


def program(screens, var_ids):
    """The flow program: each described screen's flow holds one widget
    component whose properties are the screen's bindings, in order."""
    comp = Compiler(var_ids)
    flows = {}
    for fi, s in enumerate(screens):
        flows[s["index"]] = [comp.compile(b["expr"], b["line"], fi) for b in s["binds"]]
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
        else:
            c.append("    {%s, %d, nullptr, nullptr, {}, \"\"}," % ("kFlowBool" if kind == "bool" else "kFlowInt", int(v)))
    if not comp.consts:
        c.append("    {kFlowInt, 0, nullptr, nullptr, {}, \"\"},")
    c += ["};", "const FlowValue kGlobals[%d] = {};" % FLOW_GLOBALS]
    for idx, props in sorted(flows.items()):
        c.append("const uint16_t kProps%d[] = {%s};" % (idx, ", ".join(map(str, props)) or "0"))
        c.append("const FlowComponent kComps%d[] = {{kFlowWidget, 0, 0, %d, kProps%d, 0, nullptr, 0, nullptr}};"
                 % (idx, len(props), idx))
    c.append("const FlowDef kFlows[42] = {")
    for i in range(42):
        c.append("    {1, kComps%d, 0}," % i if i in flows else "    {0, nullptr, 0},")
    c += ["};", "const char* const kFiles[] = {%s};" % ", ".join(c_string(os.path.basename(s["path"])) for s in screens),
          "}  // namespace", "",
          "const FlowAssets UiGenAssets = {42, kFlows, sizeof kCode, kCode, sizeof kExprs / sizeof kExprs[0], kExprs,",
          "                                sizeof kConstants / sizeof kConstants[0], kConstants, %d, kGlobals," % FLOW_GLOBALS,
          "                                %d, kFiles};" % len(screens), ""]
    return c


def gen_screens(var_path, out_dir, descs):
    var_list = read_vars(var_path)
    variables = {v["name"]: v["kind"] for v in var_list}
    screens, taken, indexes = [], set(), set()
    for d in descs:
        s = read_screen(d, variables, taken)
        if s["index"] in indexes or slot_name(s["name"]) in taken:
            fail(d, s["line"], "screen %s described twice" % s["name"])
        indexes.add(s["index"])
        taken |= {o["name"] for o in s["objs"] if o["name"]} | {slot_name(s["name"])}
        screens.append(s)
    screens.sort(key=lambda s: s["index"])
    write_screens(screens, out_dir, {v["name"]: v["id"] for v in var_list})


def main(argv):
    if len(argv) >= 5 and argv[1] == "screens":
        try:
            gen_screens(argv[2], argv[3], argv[4:])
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
    print("usage: flow_gen.py vars LIST OUT_DIR | screens VARS OUT_DIR DESC...", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
