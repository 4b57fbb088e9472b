#!/usr/bin/env bash
# A stored patch selected at start (make_board --last-patch, as scripts/run
# --patch does) is loaded and audible: patch 2 ("Lead Boost", the demo boost in
# unit 0) plays the input louder than the empty patch 4 does; the panel's
# scene selection (scripts/run --scene) switches the scene.
#   patch_select.sh FXCORE SRC PANEL_STUB CODEC_PLUGIN EFX_DATA
. "$(dirname "$0")/lib.sh"
PANEL=$3 PLUGIN=$4 EFX=$5
FAIL_LOGS="out.log panel.log"

# Twelve seconds of a 220 Hz sine at -20 dBFS, 48 kHz 16-bit mono.
python3 - "$WORK/in.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"".join(struct.pack("<h", int(3277 * math.sin(2 * math.pi * 220 * n / 48000))) for n in range(576000)))
w.close()
PY

# RMS of output 1's left channel over its last half second.
rms() {
  python3 - "$1" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1], "rb")
n = w.getnframes(); ch = w.getnchannels(); width = w.getsampwidth()
w.setpos(max(0, n - 24000))
data = w.readframes(24000)
fmt = {2: "h", 4: "i"}[width]
s = struct.unpack("<%d%s" % (len(data) // width, fmt), data)[::ch]
full = float(1 << (8 * width - 1))
print("%.6f" % ((sum((x / full) ** 2 for x in s) / max(1, len(s))) ** 0.5))
PY
}

run_once() {  # run_once PATCH [SCENE]: the output RMS, MISSED the periods the codec missed
  local patch=$1 scene=${2:-}
  make_board --last-patch "$patch" --codec-plugin "$PLUGIN" --efx-data "$EFX"
  mkdir -p "$WORK/out$patch"
  export FX_SIM_INPUT="$WORK/in.wav" FX_SIM_OUTPUT="$WORK/out$patch"
  start_panel ${scene:+--scene "$scene"}
  start_fxcore
  wait_for "[System] Recieve Finished Opening!"
  sleep 1.5
  stop_fxcore
  [ -f "$WORK/out$patch/out1.wav" ] || fail "patch $patch: no out1.wav"
  RMS=$(rms "$WORK/out$patch/out1.wav")
  MISSED=$(missed_periods "$WORK/out.log")
}

run() {  # run PATCH [SCENE], made again while the run could not keep time
  for attempt in 1 2 3; do
    run_once "$@"
    [ "$MISSED" = 0 ] && return 0
    echo "attempt $attempt did not keep time: $MISSED audio periods missed; again"
  done
  skip "this computer could not keep time in 3 runs: $MISSED audio periods missed"
}

run 4
dry=$RMS
grep -qF '"LastPatch":	"4"' "$BOARD_ROOT/usr/local/R382/UserData/Global/global_pram.json" || fail "LastPatch 4 not kept"
run 2 1
boosted=$RMS
grep -qF "[panel_stub] rx ch=2 cmd=35 kind=1" "$WORK/panel.log" || fail "no reply to the scene selection"
python3 -c "import sys; d, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(0 if d > 1e-4 and b > 1.8 * d else 1)" \
  "$dry" "$boosted" || fail "output RMS: empty patch $dry, boost patch $boosted"
echo "ok (empty patch $dry, boost patch $boosted)"
