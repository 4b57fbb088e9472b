#!/usr/bin/env bash
# fxcore refuses a host run without a board, prints the banner from the board's
# files and U-Boot environment, and ends cleanly on SIGINT.
. "$(dirname "$0")/lib.sh"
PANEL=$3

# No board: refused with a message, nothing started.
rc=0; env -u BOARD_ROOT "$FXCORE" >"$WORK/refuse.log" 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "no BOARD_ROOT: exit status $rc"
grep -q "BOARD_ROOT" "$WORK/refuse.log" || fail "no BOARD_ROOT: no message"
rc=0; BOARD_ROOT=/ "$FXCORE" >"$WORK/refuse.log" 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "BOARD_ROOT=/: exit status $rc"

# A board with versions.
make_board --system 2.1.0 --contents 7.3 --fsbl v2.11 --fip v2.11-r1
start_unopened
wait_for "========================================"
wait_for "[Main] アプリケーションの初期化を開始します..."
grep -qx " SYSTEM   = 2.1.0  (boot_a, rootfs_a)" "$WORK/out.log" || fail "SYSTEM line"
grep -qx " BOOT1    = v2.11" "$WORK/out.log" || fail "BOOT1 line"
grep -qx " BOOT2    = v2.11-r1  (bank A)" "$WORK/out.log" || fail "BOOT2 line"
grep -qx " CONTENTS = 7.3" "$WORK/out.log" || fail "CONTENTS line"
# SIGINT is caught from the board check on; before it a background job ignores it.
wait_for "[RemoteProc]"
stop_fxcore
grep -qF "SIGINT (Ctrl+C)" "$WORK/out.log" || fail "no SIGINT line"
grep -qF "[Main] すべてのリソースが解放され、正常に終了します。" "$WORK/out.log" || fail "no closing line"

# A board without version files or variables: every version is "Unknown".
make_board --no-versions
start_unopened
wait_for " CONTENTS = Unknown"
grep -qx " SYSTEM   = Unknown  (boot_a, rootfs_a)" "$WORK/out.log" || fail "SYSTEM Unknown"
grep -qx " BOOT1    = Unknown" "$WORK/out.log" || fail "BOOT1 Unknown"
wait_for "[RemoteProc]"
stop_fxcore
echo "ok"
