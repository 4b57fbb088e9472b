# Helpers for the end-to-end tests: a temporary board and a running fxcore.
set -u
FXCORE=$1
SRC=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fxcore-test.XXXXXX")
trap 'for p in ${FX_PID:-} ${PANEL_PID:-}; do kill -KILL "$p" 2>/dev/null; done; rm -rf "$WORK"' EXIT
export BOARD_TOOLS="$SRC/platform/board/tools"

# The logs below $WORK that a failure prints; a run with the panel adds its own.
FAIL_LOGS="out.log"
fail() {
  echo "FAIL: $*"
  for f in $FAIL_LOGS; do [ -f "$WORK/$f" ] && { echo "--- $f:"; cat "$WORK/$f"; }; done
  exit 1
}

make_board() {  # make_board [options]
  "$SRC/platform/board/make_board" "$WORK/board" "$@" >/dev/null || fail "make_board"
  export BOARD_ROOT="$WORK/board"
}

start_fxcore() {
  "$FXCORE" >"$WORK/out.log" 2>&1 &
  FX_PID=$!
}

wait_for() {  # wait_for TEXT [seconds]
  local text=$1 limit=${2:-10}
  for ((i = 0; i < limit * 20; i++)); do
    grep -qF -- "$text" "$WORK/out.log" 2>/dev/null && return 0
    kill -0 "$FX_PID" 2>/dev/null || break
    sleep 0.05
  done
  grep -qF -- "$text" "$WORK/out.log" || fail "no '$text' in the output"
}

stop_fxcore() {  # SIGINT, then the exit status must be 0
  kill -INT "$FX_PID"
  local rc=0
  # Start-up reads SIGINT's flag only once it waits for the panel; allow for a busy machine.
  # A background job starts with SIGINT ignored until fxcore sets its handler (after the
  # mirror): a signal sent before that is lost, so it is sent again every 2 s.
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$FX_PID" 2>/dev/null || break
    ((i % 40 == 39)) && kill -INT "$FX_PID" 2>/dev/null
    sleep 0.05
  done
  kill -0 "$FX_PID" 2>/dev/null && fail "fxcore still runs 60 s after SIGINT"
  wait "$FX_PID" || rc=$?
  [ "$rc" = 0 ] || fail "exit status $rc after SIGINT"
}

# The board's U-Boot environment, and a whole line of fxcore's output.
setenv() { "$BOARD_TOOLS/fw_setenv" "$@" 2>/dev/null || fail "fw_setenv $*"; }
getenv() { "$BOARD_TOOLS/fw_printenv" -n "$1" 2>/dev/null; }
has() { grep -qxF -- "$1" "$WORK/out.log" || fail "no line '$1'"; }

# SIGINT and wait (start-up goes on to its end first); for runs whose checks
# are of what happened before, a start-up slower than a minute is only ended.
end_fxcore() {
  kill -INT "$FX_PID"
  for ((i = 0; i < 600; i++)); do
    kill -0 "$FX_PID" 2>/dev/null || break
    ((i % 20 == 19)) && kill -INT "$FX_PID" 2>/dev/null
    sleep 0.1
  done
  kill -KILL "$FX_PID" 2>/dev/null
  wait "$FX_PID" || true
}

# The one rule for timing-bound runs (tests/support/timed_run.h holds it for
# the C++ tests): periods the simulated codec reported missing that nobody
# forced, in the log up to the run's end ("[r382sim] hw:C,D: WHAT at frame N";
# "K more missed periods" counts K).
missed_periods() {  # missed_periods LOG
  sed '/SIGINT/,$d' "$1" | awk '/\[r382sim\] hw:/ && / at frame / && !/\(forced\)/ {
    if (match($0, /[0-9]+ more missed periods/)) n += substr($0, RSTART, RLENGTH) + 0; else n++ }
    END { print n + 0 }'
}

# A run that could not keep time is made again; none of three: the test skips
# with the reason (exit 77, the tests' SKIP_RETURN_CODE).
skip() {
  echo "SKIPPED: $*"
  exit 77
}
