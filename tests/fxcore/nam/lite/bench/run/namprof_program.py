#!/usr/bin/python3
"""The namprof program on this computer: its report for methods 1, 20 and 23,
the per-layer table (taps only under 23), the event line with --pmu, and a
clear error for bad arguments."""
import re
import subprocess
import sys


def run(binary, *args):
    return subprocess.run([binary, *args], capture_output=True, text=True, timeout=300)


def layer_rows(text):
    head = "   #  K    d    ring    taps    last\n"
    at = text.find(head)
    if at < 0:
        return []
    rows = []
    for line in text[at + len(head):].splitlines():
        m = re.match(r"^ +(\d+) +(\d+) +(\d+) +([\d.]+) +([\d.]+) +([\d.]+)$", line)
        if not m:
            break
        rows.append(m.groups())
    return rows


def main():
    binary = sys.argv[1]
    for method in (1, 20, 23):
        r = run(binary, "--method", str(method), "--blocks", "40")
        if r.returncode != 0:
            print(f"method {method}: exit {r.returncode}\n{r.stderr}")
            return 1
        out = r.stdout
        for needle in ("--- NAM Load Measurement (namprof) ---", f"（方式 {method}: ", " / 40 ブロック / 計測中。",
                       "合計（process 全体）", "層ごとの Avg (us/ブロック)"):
            if needle not in out:
                print(f"method {method}: missing {needle!r}\n{out}")
                return 1
        rows = layer_rows(out)
        if len(rows) != 23:
            print(f"method {method}: {len(rows)} layer rows\n{out}")
            return 1
        if method == 23 and any(row[3] != "0.00" or row[5] != "0.00" or row[4] == "0.00" for row in rows):
            print(f"method 23 fills other columns than taps\n{out}")
            return 1
    r = run(binary, "--pmu", "--method", "20", "--blocks", "10")
    if r.returncode != 0 or not ("\nPMU: 読めていない（" in r.stdout or "\nPMU（" in r.stdout):
        print(f"--pmu: no event part\n{r.stdout}")
        return 1
    for bad in (["--method", "29"], ["--blocks", "0"], ["--blocks"], ["--what"]):
        r = run(binary, *bad)
        if r.returncode != 2 or "usage: namprof" not in r.stderr:
            print(f"{bad}: exit {r.returncode}, {r.stderr!r}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
