#!/usr/bin/python3
"""The screens' generator. `vars LIST OUT_DIR` writes the native variable
table (native_vars.h, native_vars.cpp) from the variable list; a bad list
fails with its file and line."""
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
    os.makedirs(out_dir, exist_ok=True)
    for name, lines in (("native_vars.h", h), ("native_vars.cpp", c)):
        path = os.path.join(out_dir, name)
        text = "\n".join(lines) + "\n"
        if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def main(argv):
    if len(argv) == 4 and argv[1] == "vars":
        try:
            write_vars(read_vars(argv[2]), argv[3], argv[2])
        except GenError as e:
            print("flow_gen: %s" % e, file=sys.stderr)
            return 1
        return 0
    print("usage: flow_gen.py vars LIST OUT_DIR", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
