# Helpers for the end-to-end tests: a temporary board and a running fxcore.
set -u
FXCORE=$1
SRC=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fxcore-test.XXXXXX")
trap 'for p in ${FX_PID:-} ${PANEL_PID:-}; do kill -KILL "$p" 2>/dev/null; done; rm -rf "$WORK"' EXIT
export BOARD_TOOLS="$SRC/platform/sim/board_tools"

# The logs below $WORK that a failure prints; a run with the panel adds its own.
FAIL_LOGS="out.log"
fail() {
  echo "FAIL: $*"
  for f in $FAIL_LOGS; do [ -f "$WORK/$f" ] && { echo "--- $f:"; cat "$WORK/$f"; }; done
  exit 1
}

# Boards are laid once per set of make_board options and copied (scripts/test
# shares one cache for its whole run; otherwise the run keeps its own).
export FX_BOARD_CACHE="${FX_BOARD_CACHE:-$WORK/boards}"

make_board() {  # make_board [options]
  "$SRC/platform/tools/board/make_board" "$WORK/board" "$@" >/dev/null || fail "make_board"
  export BOARD_ROOT="$WORK/board"
}

# The limit against a hang for anything a run waits for.
HANG_S=120

# The panel stand-in ($PANEL) on the board, up once it has made the link's ttys.
# Its log and links are emptied here, not by the job started in the background,
# so nothing of an earlier start is read for this one.
start_panel() {  # start_panel [panel_stub options]
  rm -f "$BOARD_ROOT"/dev/ttyRPMSG[0-4]
  : >"$WORK/panel.log"
  "$PANEL" "$@" >>"$WORK/panel.log" 2>&1 &
  PANEL_PID=$!
  for ((i = 0; i < HANG_S * 20; i++)); do
    [ -L "$BOARD_ROOT/dev/ttyRPMSG4" ] && return 0
    kill -0 "$PANEL_PID" 2>/dev/null || break
    sleep 0.05
  done
  fail "the panel stand-in made no ttys"
}

stop_panel() {
  [ -n "${PANEL_PID:-}" ] || return 0
  kill -TERM "$PANEL_PID" 2>/dev/null
  wait "$PANEL_PID" 2>/dev/null || true
  PANEL_PID=""
}

start_fxcore() {  # the log emptied before the background job starts, as the panel's
  : >"$WORK/out.log"
  "$FXCORE" >>"$WORK/out.log" 2>&1 &
  FX_PID=$!
}

# fxcore against a panel that holds the link but never finishes the opening:
# the link binds at once and start-up ends where it waits for the panel.
start_unopened() {
  start_panel --no-finish
  start_fxcore
}

wait_for() {  # wait_for TEXT [seconds]: never less than HANG_S (a busy machine is slow)
  local text=$1 limit=${2:-$HANG_S}
  ((limit >= HANG_S)) || limit=$HANG_S
  for ((i = 0; i < limit * 20; i++)); do
    grep -qF -- "$text" "$WORK/out.log" 2>/dev/null && return 0
    kill -0 "$FX_PID" 2>/dev/null || break
    sleep 0.05
  done
  grep -qF -- "$text" "$WORK/out.log" || fail "no '$text' in the output"
}

# The wait for fxcore's end; 0 when it ended.
fxcore_ended() {
  for ((i = 0; i < HANG_S * 20; i++)); do
    kill -0 "$FX_PID" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# One SIGINT once fxcore catches it (its handler is set before the board check
# prints "[RemoteProc]"; a background job ignores SIGINT until then), then the
# wait for its end. 0 when it ended.
sigint_fxcore() {
  wait_for "[RemoteProc]"
  kill -INT "$FX_PID"
  fxcore_ended
}

stop_fxcore() {  # SIGINT, then the exit status must be 0; the panel stand-in ends too
  sigint_fxcore || fail "fxcore still runs $HANG_S s after SIGINT"
  local rc=0
  wait "$FX_PID" || rc=$?
  FX_PID=""
  stop_panel
  [ "$rc" = 0 ] || fail "exit status $rc after SIGINT"
}

# The board's U-Boot environment, and a whole line of fxcore's output.
setenv() { "$BOARD_TOOLS/fw_setenv" "$@" 2>/dev/null || fail "fw_setenv $*"; }
getenv() { "$BOARD_TOOLS/fw_printenv" -n "$1" 2>/dev/null; }
has() { grep -qxF -- "$1" "$WORK/out.log" || fail "no line '$1'"; }

# For runs whose checks are of what happened before: SIGINT and wait; a
# start-up that hangs is only ended.
end_fxcore() {
  sigint_fxcore || kill -KILL "$FX_PID" 2>/dev/null
  wait "$FX_PID" || true
  FX_PID=""
  stop_panel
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
