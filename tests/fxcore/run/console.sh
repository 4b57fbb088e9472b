#!/usr/bin/env bash
# fxcore_console (scripts/run --console): the debug console answers commands
# written to the board's FIFO while the instrument runs.
. "$(dirname "$0")/lib.sh"
PANEL=$3
FAIL_LOGS="out.log panel.log"
make_board
start_panel
start_fxcore
wait_for "[Debug] Console Thread Started (Listening on /tmp/r382_cmd)."
FIFO="$BOARD_ROOT/tmp/r382_cmd"
[ -p "$FIFO" ] || fail "no FIFO under the board"
send() { printf '%s\n' "$1" > "$FIFO"; wait_for "$2"; }
send "status" "[DEBUG] Status: OK (PID: $FX_PID)"
send "nonsense here" "[DEBUG] Invalid command: nonsense here"
send "patch show" "[DEBUG] Current Patch = 0"
wait_for "[System] Recieve Finished Opening!"
# Injected bytes reach the panel as MidiLinkBleRx on channel 4 once the link is up.
send "midi sysex F0 7E 7F 06 01 F7" "[DEBUG] inject 6 bytes to BLE MIDI parser"
for ((i = 0; i < HANG_S * 20; i++)); do grep -q "rx ch=4 cmd=1 kind=2 status=0 len=6" "$WORK/panel.log" && break; sleep 0.05; done
grep -q "rx ch=4 cmd=1 kind=2 status=0 len=6" "$WORK/panel.log" || fail "no MidiLinkBleRx at the panel"
stop_fxcore
echo "ok"
