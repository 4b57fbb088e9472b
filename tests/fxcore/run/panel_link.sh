#!/usr/bin/env bash
# fxcore against the panel stand-in on a simulated board: the greeting on each
# channel, StartupDone and FinishedOpening, boot_attempt cleared, then a power
# request from the panel runs the power-off road to the poweroff stand-in and
# fxcore exits 0.
. "$(dirname "$0")/lib.sh"
PANEL=$3
FAIL_LOGS="out.log panel.log"

make_board --system 3.2.1
[ "$(getenv boot_attempt)" = 1 ] || fail "a fresh board has boot_attempt=1"

start_panel --power-after 300

start_fxcore
wait_for "[System] Recieve Finished Opening!"
fxcore_ended || fail "fxcore still runs $HANG_S s after the power request"
rc=0; wait "$FX_PID" || rc=$?
[ "$rc" = 0 ] || fail "exit status $rc after the power-off road"

# Start-up.
for ch in 0 1 2 3 4; do
  grep -qx "A-Core: Bound endpoint 0x40$ch to /dev/ttyRPMSG$ch" "$WORK/out.log" || fail "channel $ch not bound"
  first=$(grep -m1 "^\[panel_stub\] rx ch=$ch " "$WORK/panel.log")
  [ "$first" = "[panel_stub] rx ch=$ch cmd=0 kind=2 status=0 len=0" ] || fail "channel $ch began with: $first"
  n=$(grep -c "^\[panel_stub\] rx ch=$ch cmd=0 kind=2 " "$WORK/panel.log")
  [ "$n" = 1 ] || fail "channel $ch carried $n greetings"
done
grep -qx "IPC Init Finished." "$WORK/out.log" || fail "link not up"
grep -qF "[Panel] opening screens" "$WORK/out.log" || fail "console text from the panel not printed"
grep -qx "\[panel_stub\] rx ch=2 cmd=4 kind=1 status=0 len=6 text=3.2.1" "$WORK/panel.log" || fail "SystemVersionGet"
grep -qx "\[panel_stub\] rx ch=2 cmd=8 kind=1 status=0 len=1 value=0" "$WORK/panel.log" || fail "BoardIdGet"
grep -qx "\[panel_stub\] rx ch=2 cmd=61 kind=2 status=0 len=0" "$WORK/panel.log" || fail "no StartupDone"
grep -qx "\[panel_stub\] tx ch=2 cmd=49 kind=0 len=0" "$WORK/panel.log" || fail "FinishedOpening not sent"
[ "$(getenv boot_attempt)" = 0 ] || fail "boot_attempt not cleared: $(getenv boot_attempt)"

# Power-off: the request, then the panel's own completion, which ends the wait.
grep -qx "\[panel_stub\] tx ch=2 cmd=1 kind=0 len=0" "$WORK/panel.log" || fail "no power request"
grep -qx "\[panel_stub\] tx ch=2 cmd=1 kind=2 len=0" "$WORK/panel.log" || fail "no shutdown notification"
grep -qx "Ev_Sys_Power_PwrSwShutDown" "$WORK/out.log" || fail "power event not handled"
grep -qF "[IPC] Mコアの後始末完了通知が来ませんでした" "$WORK/out.log" && fail "the wait timed out"
grep -qx "poweroff" "$BOARD_ROOT/var/log/poweroff" 2>/dev/null || fail "poweroff stand-in not called"
echo "ok"
