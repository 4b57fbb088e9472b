#!/usr/bin/env bash
# The simulated board's model libraries: scripts/run lists their DAZ, NAM and
# IR types, the engine registers them at start-up, and a DAZ list older than
# the firmware is restored from the factory source at the next start.
. "$(dirname "$0")/lib.sh"
PANEL=$3
FAIL_LOGS="types.log out.log panel.log"
# No effect modules: the registry then holds the blank type and the six models.
mkdir -p "$WORK/efx"
echo '{"effects": []}' > "$WORK/efx/efx_list.json"

run_once() {  # starts the console build, asks for the registry count, stops it
  start_panel
  start_fxcore
  wait_for "[Debug] Console Thread Started (Listening on /tmp/r382_cmd)."
  wait_for "[System] Recieve Finished Opening!"
  printf 'efxflush info\n' > "$BOARD_ROOT/tmp/r382_cmd"
  wait_for "[FlushTest] installed=7 "
  stop_fxcore
}

make_board --efx-data "$WORK/efx"
"$SRC/scripts/board_types" "$BOARD_ROOT" > "$WORK/types.log" || fail "board_types"
grep -qx "scripts/run: DAZ types on the board: 0x14000000 demo_rig.kdna, 0x14000010 demo_head.kdna" "$WORK/types.log" \
  || fail "DAZ types line"
grep -qx "scripts/run: NAM types on the board: 0x17000000 demo_crunch.knam, 0x17000010 demo_drive.knam" "$WORK/types.log" \
  || fail "NAM types line"
grep -qx "scripts/run: IR types on the board: 0x1B000000 Demo Cab 4x12, 0x1B000010 Demo Cab 1x12" "$WORK/types.log" \
  || fail "IR types line"

run_once
for lib in DazCatalog NamCatalog IrCatalog; do
  grep -qF "[$lib]" "$WORK/out.log" && fail "$lib complained"
done
grep -qF "[EfxReset]" "$WORK/out.log" && fail "a current DAZ list was restored"

# A DAZ list of 1.19 and a leftover model: restored at the next start.
daz="$BOARD_ROOT/usr/local/R382/daz_data"
sed -i 's/"1.20"/"1.19"/' "$daz/daz_list.json"
echo stale > "$daz/stale.kdna"
run_once
grep -qF "[EfxReset] DAZ のスロット表が本体の版に合わないため、出荷状態へ書き戻す" "$WORK/out.log" || fail "no restore line"
grep -qF "[EfxReset] DAZ を出荷状態へ戻した (3 ファイル / 飛ばした 0)" "$WORK/out.log" || fail "restore incomplete"
[ ! -e "$daz/stale.kdna" ] || fail "the leftover model stayed"
cmp -s "$daz/daz_list.json" "$BOARD_ROOT/usr/share/R382/preset_data/daz/daz_list.json" || fail "list not restored"
echo "ok"
