#!/usr/bin/env bash
# fw_printenv/fw_setenv stand-ins: the Debian tools' output forms and exit
# codes on a board's environment, BOARD_FAIL, and no write outside the board.
set -u
SRC=$1
export FX_FWENV=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fwenv-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
T=$SRC/platform/sim/board_tools
"$SRC/platform/tools/board/make_board" "$WORK/board" --fsbl v1.0.3 --bank b >/dev/null || { echo "FAIL: make_board"; exit 1; }
export BOARD_ROOT=$WORK/board
errors=0

# case NAME EXPECTED_RC EXPECTED_STDOUT STDERR_TEXT -- COMMAND...
case_() {
  local name=$1 rc_want=$2 out_want=$3 err_want=$4
  shift 5
  local out err rc=0
  out=$(BOARD_FAIL=${FAIL:-} "$@" 2>"$WORK/err") || rc=$?
  err=$(cat "$WORK/err")
  if [ "$rc" != "$rc_want" ] || [ "$out" != "$out_want" ] || { [ -n "$err_want" ] && [[ "$err" != *"$err_want"* ]]; } ||
     { [ -z "$err_want" ] && [ -n "$err" ]; }; then
    echo "FAIL: $name: rc $rc (want $rc_want), out <$out> (want <$out_want>), err <$err> (want <$err_want>)"
    errors=$((errors + 1))
  fi
}
all=$'boot_attempt=1\nfip_version=v2.10.0\nfsbl_version=v1.0.3\nmain_boot_bank=B'

case_ "read all"          0 "$all"                     "" -- "$T/fw_printenv"
case_ "read one"          0 "main_boot_bank=B"         "" -- "$T/fw_printenv" main_boot_bank
case_ "read -n"           0 "v1.0.3"                   "" -- "$T/fw_printenv" -n fsbl_version
case_ "read -n two"       0 $'B\n1'                    "" -- "$T/fw_printenv" -n main_boot_bank boot_attempt
case_ "-n without names"  0 "$all"                     "" -- "$T/fw_printenv" -n
case_ "missing"           0 "nope="                    "" -- "$T/fw_printenv" nope
case_ "missing -n"        0 ""                         "" -- "$T/fw_printenv" -n nope
case_ "version"           0 "$(pkg-config --modversion libubootenv)" "" -- "$T/fw_printenv" -V
case_ "write"             0 ""                         "" -- "$T/fw_setenv" main_boot_bank a
case_ "written"           0 "a"                        "" -- "$T/fw_printenv" -n main_boot_bank
case_ "write pairs"       0 ""                         "" -- "$T/fw_setenv" x 1 y 'two words'
case_ "pairs written"     0 $'x=1\ny=two words'        "" -- "$T/fw_printenv" x y
case_ "delete"            0 ""                         "" -- "$T/fw_setenv" x
case_ "deleted"           0 "x="                       "" -- "$T/fw_printenv" x
case_ "empty value"       0 ""                         "" -- "$T/fw_setenv" y ''
case_ "empty kept"        0 "y="                       "" -- "$T/fw_printenv" y
case_ "bad name"          1 ""  "illegal character '=' in variable name \"a=b\"" -- "$T/fw_setenv" z 1 a=b 2
case_ "bad name: nothing" 0 "z="                       "" -- "$T/fw_printenv" z
printf 'z=3\n# note\n' > "$WORK/script"
case_ "script"            0 ""                         "" -- "$T/fw_setenv" -s "$WORK/script"
case_ "script written"    0 "3"                        "" -- "$T/fw_printenv" -n z
FAIL="fw_setenv:main_boot_bank"
case_ "fail that name"    1 ""  "cannot write the environment (simulated)" -- "$T/fw_setenv" main_boot_bank b
case_ "other name writes" 0 ""                         "" -- "$T/fw_setenv" boot_attempt 2
case_ "its value as a value" 0 ""                      "" -- "$T/fw_setenv" note main_boot_bank
FAIL="fw_setenv"
case_ "fail every write"  1 ""  "cannot write the environment (simulated)" -- "$T/fw_setenv" boot_attempt 3
case_ "reads go on"       0 $'a\n2\nmain_boot_bank' "" -- "$T/fw_printenv" -n main_boot_bank boot_attempt note
FAIL="fw_printenv:fsbl_version"
case_ "fail that read"    1 ""  "cannot read the environment (simulated)" -- "$T/fw_printenv" -n fsbl_version
case_ "other read"        0 "a"                        "" -- "$T/fw_printenv" -n main_boot_bank
FAIL=""
head -c 16384 /dev/zero > "$BOARD_ROOT/var/uboot.env"
case_ "unreadable"      243 ""  "Cannot read default environment from file" -- "$T/fw_printenv"
printf 'main_boot_bank=a\n' > "$BOARD_ROOT/etc/u-boot-initial-env"
case_ "board default"     0 "main_boot_bank=a" "Cannot read environment, using default" -- "$T/fw_printenv"
rm "$BOARD_ROOT/etc/fw_env.config"
case_ "no config"       247 ""  "Configuration file wrong or corrupted" -- "$T/fw_printenv"

log=$(grep -c '^fw_setenv ' "$BOARD_ROOT/var/log/tools.log")
[ "$log" = 10 ] || { echo "FAIL: tools.log has $log fw_setenv lines, want 10"; errors=$((errors + 1)); }
grep -qx 'fw_setenv main_boot_bank b' "$BOARD_ROOT/var/log/tools.log" ||
  { echo "FAIL: the failed write has no tools.log line"; errors=$((errors + 1)); }
[ -f "$BOARD_ROOT/var/lock/fw_printenv.lock" ] || { echo "FAIL: no lock in the board"; errors=$((errors + 1)); }

# Every file a read and a write open for writing lies in the board.
if command -v strace >/dev/null; then
  "$SRC/platform/tools/board/make_board" "$WORK/board" >/dev/null
  strace -f -qq -o "$WORK/trace" -e trace=open,openat,creat,mkdir,mkdirat,rename,unlink,unlinkat \
    bash -c "'$T/fw_setenv' a 1 && '$T/fw_printenv' -n a >/dev/null" || { echo "FAIL: traced run"; errors=$((errors + 1)); }
  out=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|creat\(|mkdir|rename|unlink' "$WORK/trace" | grep -v ' = -1 ' |
        grep -vF "\"$(realpath "$WORK")/board/" | grep -v -e '"/dev/null"' -e '"/dev/tty"')
  [ -z "$out" ] || { echo "FAIL: writes outside the board:"; echo "$out"; errors=$((errors + 1)); }
else
  echo "strace is not installed: the trace of writes is left out"
fi

[ "$errors" = 0 ] || exit 1
echo "fw_env tools: ok"
