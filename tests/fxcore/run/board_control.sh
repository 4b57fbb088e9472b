#!/usr/bin/env bash
# Board control end to end: fxcore on a board with board id 5 and a Line-level
# return, against the panel stand-in. From the GPIO record: start-up rails, the
# level switch and the power-off road (mute, rails 4 then 3); the remote
# processor checked at start and stopped at the end ("stop", then "offline", or
# the 1 s time-out when the panel never goes offline).
. "$(dirname "$0")/lib.sh"
PANEL=$3
FAIL_LOGS="out.log panel.log gpio.txt"
STATE=sys/class/remoteproc/remoteproc0/state

# Runs fxcore to its power-off with the panel stand-in (extra options for it).
power_cycle() {
  start_panel --power-after 300 "$@"
  start_fxcore
  wait_for "[System] Recieve Finished Opening!"
  fxcore_ended || fail "fxcore still runs $HANG_S s after the power request"
  local rc=0; wait "$FX_PID" || rc=$?
  FX_PID=""
  [ "$rc" = 0 ] || fail "exit status $rc after the power-off road"
  stop_panel
  grep -qx "poweroff" "$BOARD_ROOT/var/log/poweroff" 2>/dev/null || fail "poweroff stand-in not called"
}

# The record as "<µs> out<N> <physical level>", the Bluetooth enable (out 2) left out.
gpio_record() {
  awk 'BEGIN { o["GPIOD 2"]=0; o["GPIOB 1"]=1; o["GPIOE 9"]=2; o["GPIOA 2"]=3; o["GPIOF 1"]=4;
               o["GPIOD 14"]=5; o["GPIOD 12"]=6; o["GPIOB 12"]=7; o["GPIOB 5"]=8 }
       { k = $2 " " $3; if (!(k in o)) { print "unknown " k; next } if (o[k] != 2) print $1, "out" o[k], $4 }' \
    "$BOARD_ROOT/var/log/gpio.log" > "$WORK/gpio.txt"
}

make_board --board-id 5
sed -i 's/"instLineReturn":\t"Inst"/"instLineReturn":\t"Line"/' "$BOARD_ROOT/usr/local/R382/UserData/Global/global_pram.json"
grep -q '"instLineReturn":.*"Line"' "$BOARD_ROOT/usr/local/R382/UserData/Global/global_pram.json" || fail "settings not edited"
power_cycle

grep -qxF "[RemoteProc] M33 already up (state=running, started by U-Boot)" "$WORK/out.log" || fail "remoteproc check"
grep -qxF "[NominalLevel] 6.2V_EN_FET On " "$WORK/out.log" || fail "no FET on from the global settings"
grep -qxF "[NominalLevel] Out = Inst, Send = Inst, Return = Line " "$WORK/out.log" || fail "level switch with the stored levels"
grep -qxF "[NominalLevel] 13V En On " "$WORK/out.log" || fail "13 V rail not on for a Line return"
grep -qxF "[RemoteProc] Stop" "$WORK/out.log" || fail "remote processor not stopped"
grep -qF "Timeout waiting for offline" "$WORK/out.log" && fail "time-out although the panel went offline"
grep -qx "\[panel_stub\] rx ch=2 cmd=8 kind=1 status=0 len=1 value=5" "$WORK/panel.log" || fail "BoardIdGet not 5"
grep -qx "\[panel_stub\] rx ch=2 cmd=9 kind=1 status=0 len=1 value=0" "$WORK/panel.log" || fail "BoardRevGet not 0"
grep -qx "\[panel_stub\] remoteproc stop -> offline" "$WORK/panel.log" || fail "the panel never saw stop"
[ "$(cat "$BOARD_ROOT/$STATE")" = offline ] || fail "state: $(cat "$BOARD_ROOT/$STATE")"
[ -e "$BOARD_ROOT/tmp/r382_cmd" ] && fail "the instrument started the debug console"

gpio_record
seq=$(awk '{ print $2 "=" $3 }' "$WORK/gpio.txt" | tr '\n' ' ')
# Requests (all low), start-up rails, FET on, the level switch, step 43's
# un-mute, then power-off: mute, rail switch off, rail enable off.
want="out0=0 out1=0 out3=0 out4=0 out5=0 out6=0 out7=0 out8=0 \
out0=0 out3=1 out4=1 \
out4=1 \
out1=0 out3=0 out4=0 out7=0 out6=0 out5=1 out8=1 out3=1 out4=1 out1=1 \
out1=1 \
out1=0 out4=0 out3=0 "
# The requests come in the order of the chips under /dev: compare them as a set.
req=$(awk 'NR <= 8 { print $2 "=" $3 }' "$WORK/gpio.txt" | sort | tr '\n' ' ')
rest=$(awk 'NR > 8 { print $2 "=" $3 }' "$WORK/gpio.txt" | tr '\n' ' ')
[ "$req$rest" = "$want" ] || fail "GPIO sequence
 got:  $req$rest
 want: $want"
t() { awk -v n="$1" 'NR == n { print $1 }' "$WORK/gpio.txt"; }
# 3.5 ms from rail enable to rail switch at start; 1 s of settling before the un-mute.
[ $(( $(t 11) - $(t 10) )) -ge 3500 ] || fail "rail switch $(( $(t 11) - $(t 10) )) µs after the rail enable"
[ $(( $(t 22) - $(t 21) )) -ge 1000000 ] || fail "un-mute $(( $(t 22) - $(t 21) )) µs after the rails"

# A panel that never goes offline: the stop waits 1 s, warns and powers off all the same.
make_board
power_cycle --no-offline
grep -qxF "[RemoteProc] Warning: Timeout waiting for offline" "$WORK/out.log" || fail "no time-out warning"
grep -qxF "[RemoteProc] Stop" "$WORK/out.log" || fail "no stop line after the time-out"
[ "$(cat "$BOARD_ROOT/$STATE")" = stop ] || fail "state after the time-out: $(cat "$BOARD_ROOT/$STATE")"
grep -qx "\[panel_stub\] rx ch=2 cmd=8 kind=1 status=0 len=1 value=0" "$WORK/panel.log" || fail "BoardIdGet not 0"
grep -qxF "[NominalLevel] 13V En Off " "$WORK/out.log" || fail "13 V rail not off for Inst levels"
echo "ok"
