#!/usr/bin/python3
"""The micro-benchmark kernels as the aarch64 assembler builds them, checked
from their disassembly: each kernel starts with its landing pad, each loop
body (its first instruction to b.ne) holds exactly the row's timed
instructions plus subs, b.ne and its rewinds, and every object carries the
BTI and PAC property.  usage: bench_kernels_disasm.py SOURCE_DIR"""
import glob
import os
import re
import subprocess
import sys
import tempfile

# kernel: (timed instructions a pass, rewinds a pass)
EXPECTED = {
    "bench_add_2chains": (256, 0),
    **{k: (64, 0) for k in (
        "bench_fmla4s_ind8 bench_fmla4s_chain bench_fmla4s_elem_ind8 bench_fmla2s_ind8 "
        "bench_fmul4s_elem_ind8 bench_fadd4s_ind8 bench_fadd4s_chain bench_fmadd_ind8 bench_fmadd_chain "
        "bench_fmla2s_elem_ind8 bench_fmla2s_ind16 bench_fmla2s_chain bench_fmul2s_elem_ind8 "
        "bench_fadd2s_ind8 bench_fadd2s_chain bench_fcmge2s_ind8 bench_bsl8b_ind8 bench_dup_high_ind8 "
        "bench_ins_high_ind8 bench_ldr_q bench_ldr_s bench_ldr_d bench_ldp_d bench_ld1r_same").split()},
    "bench_fmla4s_ind12": (96, 0),
    "bench_fmla2s_ind12": (96, 0),
    "bench_ld1r_postinc": (192, 1),
    "bench_ld1_4s_postinc": (96, 2),
    "bench_ld3_4s_postinc": (32, 2),
    "bench_st3_4s_postinc": (32, 2),
    "bench_ld3_2s_postinc": (64, 2),
    "bench_st3_2s_postinc": (64, 2),
    "bench_dual_ldr_q_fmla4s": (128, 0),
    "bench_dual_ld3_4s_fmla4s": (64, 2),
    "bench_dual_ldr_d_fmla2s": (128, 0),
    "bench_dual_ld3_2s_fmla2s": (192, 2),
    "bench_dual_fadd2s_fmla2s": (128, 0),
    "bench_dual_fmul2s_fmla2s": (128, 0),
    **{k: (128, 0) for k in (
        "bench_pair_fmla_fmla_addend bench_pair_fadd_fadd bench_pair_fmla_fadd_first "
        "bench_pair_fmla_fadd_second bench_pair_fmla_fmla_mul bench_pair_fadd_fmla_addend "
        "bench_pair_fmul_fmla_addend bench_pair_fmla_fmul_mul").split()},
    **{k: (64, 0) for k in "bench_chain_m14_z bench_chain_m19_z bench_chain_fmla_fmul_fmla".split()},
    "bench_m5_tap_loads_first": (232, 1),
    "bench_m5_tap_interleaved": (232, 1),
    "bench_m5_tap_arith_only": (192, 0),
    "bench_m10_tap_loads_first": (440, 1),
    "bench_m10_tap_interleaved": (440, 1),
    "bench_m10_tap_arith_only": (384, 0),
    "bench_m11_tap_loads_first": (472, 1),
    "bench_m11_tap_interleaved": (472, 1),
    "bench_m14_tap_loads_first": (472, 1),
    "bench_m14_tap_interleaved": (472, 1),
    "bench_m14_tap_arith_only": (384, 0),
    "bench_m19_tap_loads_first": (472, 1),
    "bench_m19_tap_interleaved": (472, 1),
    "bench_m19_tap_arith_only": (288, 0),
    "bench_m16_tap_ldr": (536, 0),
    "bench_m16_tap_ldr_plus4": (536, 0),
    "bench_m16_tap_ldp": (366, 0),
    "bench_m16_tap_ldp_plus4": (366, 0),
}
# Tap-group kernels: the byte offsets from x3 (the weights) that the loop's
# loads read, each as often as the groups of a pass read it.
WEIGHT_LOADS = {
    "bench_m5_tap_loads_first": {0: 8, 16: 8, 32: 8},
    "bench_m5_tap_interleaved": {0: 8, 16: 8, 32: 8},
    "bench_m5_tap_arith_only": {},
    "bench_m10_tap_loads_first": {0: 8, 16: 8, 32: 8},
    "bench_m10_tap_interleaved": {0: 8, 16: 8, 32: 8},
    "bench_m10_tap_arith_only": {},
    "bench_m11_tap_loads_first": {0: 8, 16: 8, 32: 8},
    "bench_m11_tap_interleaved": {0: 8, 16: 8, 32: 8},
    "bench_m14_tap_loads_first": {o: 8 for o in (0, 16, 24, 32, 40, 48, 56)},
    "bench_m14_tap_interleaved": {o: 8 for o in (0, 16, 24, 32, 40, 48, 56)},
    "bench_m14_tap_arith_only": {},
    "bench_m19_tap_loads_first": {o: 8 for o in (0, 16, 24, 32, 40, 48, 56)},
    "bench_m19_tap_interleaved": {o: 8 for o in (0, 16, 24, 32, 40, 48, 56)},
    "bench_m19_tap_arith_only": {},
    "bench_m16_tap_ldr": {o: 8 for o in (0, 16, 24, 32, 40, 48, 56)},
    "bench_m16_tap_ldr_plus4": {o: 8 for o in (0, 16, 24, 32, 40, 48, 56)},
    "bench_m16_tap_ldp": {o: 6 for o in (0, 16, 24, 32, 40, 48, 56)},
    "bench_m16_tap_ldp_plus4": {o: 6 for o in (0, 16, 24, 32, 40, 48, 56)},
}
# Planar kernels: (data loads of a pass, of them straddling a 64-byte line),
# with the base on a line or 4 bytes past it (their set-up's add x1, x1, #4).
STRADDLES = {
    "bench_m16_tap_ldr": (96, 0),
    "bench_m16_tap_ldr_plus4": (96, 12),
    "bench_m16_tap_ldp": (36, 0),
    "bench_m16_tap_ldp_plus4": (36, 9),
}


def main():
    src = sys.argv[1]
    kernels = os.path.join(src, "fxcore/nam/lite/bench/kernels")
    failures = []
    seen = set()
    with tempfile.TemporaryDirectory() as tmp:
        for s in sorted(glob.glob(os.path.join(kernels, "*.S"))):
            obj = os.path.join(tmp, os.path.basename(s) + ".o")
            subprocess.run(["aarch64-linux-gnu-gcc", "-mbranch-protection=standard", "-I", src, "-c", s, "-o", obj],
                           check=True)
            notes = subprocess.run(["aarch64-linux-gnu-readelf", "-n", obj], capture_output=True, text=True).stdout
            if not re.search(r"AArch64 feature: BTI, PAC", notes):
                failures.append(f"{os.path.basename(s)}: no BTI and PAC property")
            dis = subprocess.run(["aarch64-linux-gnu-objdump", "-d", "--no-show-raw-insn", obj],
                                 capture_output=True, text=True, check=True).stdout
            for name, body in re.findall(r"^[0-9a-f]+ <(\w+)>:\n(.*?)(?=\n\n|\Z)", dis, re.S | re.M):
                seen.add(name)
                insns = []
                for line in body.splitlines():
                    m = re.match(r"\s*([0-9a-f]+):\s+(.*)", line)
                    if m:
                        insns.append((int(m[1], 16), m[2].split("//")[0].strip()))
                if not insns or insns[0][1].replace("\t", " ") != "bti c":
                    failures.append(f"{name}: does not begin with bti c")
                branches = [(i, t) for i, t in enumerate(insns) if t[1].startswith("b.ne")]
                if len(branches) != 1:
                    failures.append(f"{name}: {len(branches)} b.ne")
                    continue
                end, (_, text) = branches[0]
                target = int(text.split()[1], 16)
                start = next(i for i, t in enumerate(insns) if t[0] == target)
                loop = [t for _, t in insns[start:end + 1]]
                rewinds = sum(1 for t in loop if re.fullmatch(r"sub\s+x1, x1, #0x300", t))
                if loop[-2] != "subs\tx0, x0, #0x1":
                    failures.append(f"{name}: the loop does not end with subs x0, x0, #1; b.ne")
                want = EXPECTED.get(name)
                if want is None:
                    failures.append(f"{name}: not a kernel of the tables")
                    continue
                if name in WEIGHT_LOADS:
                    offsets = {}
                    for t in loop:
                        m = re.fullmatch(r"ldr\s+[qd]\d+, \[x3(?:, #(\d+))?\]", t)
                        if m:
                            offsets[int(m[1] or 0)] = offsets.get(int(m[1] or 0), 0) + 1
                    if offsets != WEIGHT_LOADS[name]:
                        failures.append(f"{name}: weight loads {offsets}, want {WEIGHT_LOADS[name]}")
                if name in STRADDLES:
                    base = 4 if any(re.fullmatch(r"add\s+x1, x1, #0x4", t) for _, t in insns[:start]) else 0
                    loads = straddling = 0
                    for t in loop:
                        m = re.fullmatch(r"(ldr|ldp)\s+d\d+, (?:d\d+, )?\[x1(?:, #(\d+))?\]", t)
                        if m:
                            at = base + int(m[2] or 0)
                            size = 16 if m[1] == "ldp" else 8
                            loads += 1
                            straddling += (at % 64) + size > 64
                    if (loads, straddling) != STRADDLES[name]:
                        failures.append(f"{name}: {loads} data loads, {straddling} straddling, want {STRADDLES[name]}")
                timed = len(loop) - 2 - rewinds
                if (timed, rewinds) != want:
                    failures.append(f"{name}: {timed} timed and {rewinds} rewinds, want {want[0]} and {want[1]}")
    for name in sorted(set(EXPECTED) - seen):
        failures.append(f"{name}: missing")
    for f in failures:
        print(f)
    print(f"{len(seen)} kernels, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
