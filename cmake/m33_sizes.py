#!/usr/bin/env python3
"""Prints arm-none-eabi-size of an M33 image and, from its link map, the
text, data and bss that each library (archive or object folder) puts in it."""
import re
import subprocess
import sys
from collections import defaultdict

elf, mapfile = sys.argv[1], sys.argv[2]
print(subprocess.run(["arm-none-eabi-size", elf], capture_output=True, text=True).stdout, end="")

kind_of = [(".text", "text"), (".rodata", "text"), (".ARM", "text"), (".init_array", "text"),
           (".vectors", "text"), (".secure", "text"), (".data", "data"), (".bss", "bss"), ("COMMON", "bss"),
           (".board_frames", "bss")]
sizes = defaultdict(lambda: {"text": 0, "data": 0, "bss": 0})
in_discard = False
pending = None
line_re = re.compile(r"^\s*(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S+)")
with open(mapfile) as f:
    for raw in f:
        if raw.startswith("Discarded input sections"):
            in_discard = True
            continue
        if raw.startswith("Memory Configuration") or raw.startswith("Linker script and memory map"):
            in_discard = False
            continue
        if in_discard:
            continue
        m = re.match(r"^ (\.[\w.]+|COMMON)\s*$", raw)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^ (\.[\w.]+|COMMON)\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S+)", raw)
        sec = None
        if m:
            sec, addr, size, src = m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4)
        elif pending:
            m2 = line_re.match(raw)
            if m2:
                sec, addr, size, src = pending, int(m2.group(1), 16), int(m2.group(2), 16), m2.group(3)
            pending = None
        if not sec or size == 0 or addr == 0:
            continue
        kind = next((k for p, k in kind_of if sec.startswith(p)), None)
        if not kind:
            continue
        lib = re.sub(r"\(.*\)$", "", src)
        lib = lib.rsplit("/", 1)[-1]
        if lib.endswith(".obj") or lib.endswith(".o"):
            parts = src.split("/CMakeFiles/")
            lib = parts[1].split(".dir")[0] if len(parts) > 1 else lib
        sizes[lib][kind] += size
print("%8s %8s %8s  %s" % ("text", "data", "bss", "library"))
for lib, s in sorted(sizes.items(), key=lambda kv: -(kv[1]["text"] + kv[1]["data"] + kv[1]["bss"])):
    print("%8d %8d %8d  %s" % (s["text"], s["data"], s["bss"], lib))
