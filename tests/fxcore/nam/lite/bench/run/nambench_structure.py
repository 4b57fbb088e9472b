#!/usr/bin/python3
"""nambench on this computer: the report's structure in its order, not its times."""
import re
import subprocess
import sys


def main():
    binary = sys.argv[1]
    run = subprocess.run([binary], capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        print(f"nambench exited {run.returncode}\n{run.stderr}")
        return 1
    lines = run.stdout.splitlines()
    pos = 0

    def expect(pattern, what, optional=False):
        nonlocal pos
        rx = re.compile(pattern)
        for i in range(pos, len(lines)):
            if rx.search(lines[i]):
                pos = i + 1
                return lines[i]
        if optional:
            return None
        print(f"missing after line {pos}: {what} ({pattern})")
        print(run.stdout)
        sys.exit(1)

    def rows_after(head, count, pattern, what):
        nonlocal pos
        expect(head, what)
        rx = re.compile(pattern)
        got = 0
        while pos < len(lines) and rx.search(lines[pos]):
            got += 1
            pos += 1
        if got != count:
            print(f"{what}: {got} rows, wanted {count}")
            print(run.stdout)
            sys.exit(1)

    expect(r"^--- NAM bench（命令の速さ・メモリ・NAM 1 ブロック） ---$", "header")
    expect(r"^汎用タイマ \d+\.\d{3} MHz。A / B は 1 回約 100 us の計測を 21 回くり返した最小値$", "timer line")
    cpu = expect(r"^CPU \d+\.\d MHz（add の依存の鎖を", "clock line")
    mhz = float(re.search(r"CPU ([\d.]+) MHz", cpu).group(1))
    star = lines[pos].startswith("  ★1500 MHz から離れている")
    if star != (mhz < 1300 or mhz > 1700):
        print(f"the star line does not follow the clock ({mhz} MHz)")
        return 1
    expect(r"^A\. 省略（このビルドには Armv8-A の計測ループがない）$", "A's skip line")
    rows_after(r"^  作業領域  サイクル      ns$", 14, r"^ +\d+ KB +[\d.]+ +[\d.]+$", "B's rows")
    expect(r"^C\. NAM 1 ブロック（64 フレーム）の時間", "C's title")
    expect(r"^   D\. PMU: ", "C's event status line")
    head = expect(r"^ 方式 状態  最小\(us\)  中央\(us\)  除外  ", "C's head")
    for method in (20, 25, 26, 27, 28):
        expect(rf"^ +{method}   温 .*\S", f"warm row of {method}")
        expect(rf"^ +{method}   冷 ", f"cold row of {method}")
    expect(r"^追い出し 1 回（2MB を 64B おきに読み書き）: 最小 [\d.]+ ms", "eviction line")
    expect(r"^F\. 層 1 つの計算時間", "F's title")
    expect(r"^ 方式 +層 0 ", "F's head")
    expect(r"^ +K=6 d=1 ", "F's second head line")
    for method in (20, 21, 22):
        expect(rf"^ +{method} +\S+/\S+", f"F's row of {method}")
    expect(r"^方式を 1 に戻した。audioproc の集計には計測中の負荷が混ざるので、必要なら \"audio audioproc reset\"$",
           "restore line")
    expect(r"^E\. 省略（このビルドには Armv8-A の計測ループがない）$", "E's skip line")
    expect(r"^G\. DAZ DuroVor の cab FIR（1024 タップ・64 サンプル）の処理方法の比較 \[us\]$", "G's title")
    for name in ("direct", "neon", "upols32", "upols16", "upolsP", "fft2"):
        expect(rf"^   {name} +=", f"method list: {name}")
    for name in ("neon", "upols32", "upols16", "upolsP"):
        line = expect(rf"^   出力の差 {name} +（今の直接形 n と n-\d、44 ブロック）: 最大 ", f"comparison of {name}")
        db = float(re.search(r"に対して (-?[\d.]+) dB", line).group(1))
        if db > -80.0:
            print(f"{name} differs from the direct form at {db} dB")
            return 1
    expect(r"^   G\. PMU", "G's PMU line")
    expect(r"^ 処理     状態  最小\(us\)  中央\(us\)  除外", "G's head")
    for name in ("direct", "neon", "upols32", "upols16", "upolsP", "fft2"):
        expect(rf"^ {name} +温 ", f"G's warm row of {name}")
        expect(rf"^ {name} +冷 ", f"G's cold row of {name}")
    expect(r"^   direct - \S+ *: 温 ", "G's summary")
    expect(r"^   （% は 1 ブロックの許容時間に対する割合。", "closing note")
    expect(r"^所要 \d+\.\d 秒$", "total time")
    if "PMU の列は省く" in run.stdout and "サイクル" in head:
        print("C's head has event columns although the counters are off")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
