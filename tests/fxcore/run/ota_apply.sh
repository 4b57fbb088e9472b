#!/usr/bin/env bash
# End to end: a container of all five kinds applied on a board, then fxcore
# started on the bank it activated; and a refused container, whose partial
# write the next start reports and repairs.
#   ota_apply.sh FXCORE SRC APPLY_RUN MAKE_KFWC KEY WRONG_KEY PANEL_STUB
APPLY=$3; MAKE_KFWC=$4; KEY=$5; WRONG_KEY=$6; PANEL=$7
. "$(dirname "$0")/lib.sh"
pattern() { yes "$1" | head -c "$2"; }

container() {  # container KEY BOOT_IMAGE: all five kinds into $WORK/ota.kfwc
  pattern "TFA new" 20000 > "$WORK/tfa.img"
  pattern "FIP new" 30000 > "$WORK/fip.img"
  cp "$BOARD_ROOT/dev/ubi0_3" "$WORK/rootfs.img"
  echo "from the update" > "$WORK/user.txt"
  "$MAKE_KFWC" --key "$1" --out "$WORK/ota.kfwc" --version-code 0x01040000 --version-text 105_206_1.4.0 \
    --entry tf-a="$WORK/tfa.img" --entry fip="$WORK/fip.img" --entry bootfs="$2" \
    --entry rootfs="$WORK/rootfs.img" --user-file R382/update/note.txt="$WORK/user.txt" || fail "fx_make_kfwc"
}

# A verified apply: bank B activated (Linux and FIP), versions stored.
make_board --fsbl 1.0.3 --fip 2.0.5
setenv main_boot_bank A
cp "$BOARD_ROOT/dev/ubi0_2" "$WORK/bootfs.img"
container "$KEY" "$WORK/bootfs.img"
"$APPLY" "$WORK/ota.kfwc" > "$WORK/apply.log" 2>&1 || { cat "$WORK/apply.log"; fail "the apply failed"; }
grep -qF "[OtaApply] Apply completed. Waiting for user reboot." "$WORK/apply.log" || fail "no completed apply"
[ "$(getenv main_boot_bank)" = B ] || fail "main_boot_bank not B"
[ "$(getenv update_result)" = 0x00000000 ] || fail "update_result $(getenv update_result)"
[ "$(cat "$BOARD_ROOT/usr/local/R382/update/note.txt")" = "from the update" ] || fail "no user file"
cmp -s <(head -c 20000 "$BOARD_ROOT/dev/mtd1") "$WORK/tfa.img" || fail "mtd1 is not the new TF-A"
# The boot loader starts bank B.
printf 'root=ubi0:rootfs_b rootfstype=ubifs ubi.mtd=UBI console=ttySTM0,115200\n' > "$BOARD_ROOT/proc/cmdline"
start_unopened
wait_for "[Mirror] A/B mirror completed"
has "[Update] Firmware update succeeded"
has "[Mirror] mirroring boot slot B -> A"
has " SYSTEM   = 1.0.0  (boot_b, rootfs_b)"
has " BOOT1    = 105"
has " BOOT2    = 206  (bank B)"
end_fxcore
[ -z "$(getenv update_result)" ] || fail "update_result kept after the mirror"
cmp -s "$BOARD_ROOT/dev/ubi0_2" "$BOARD_ROOT/dev/ubi0_4" || fail "boot_a is not boot_b"

# A refused container (a foreign signer): nothing activated, the bits recorded,
# the inactive bank repaired at the next start.
make_board --fsbl 1.0.3 --fip 2.0.5
setenv main_boot_bank A
pattern "not a volume" 9000 > "$WORK/badboot.img"
container "$WRONG_KEY" "$WORK/badboot.img"
"$APPLY" "$WORK/ota.kfwc" > "$WORK/apply.log" 2>&1 && fail "a foreign container was applied"
grep -qF "[OtaApply] OTA failed (result=4). Nothing activated." "$WORK/apply.log" || fail "no refusal"
[ "$(getenv update_result)" = 0x00000034 ] || fail "update_result $(getenv update_result)"
[ "$(getenv main_boot_bank)" = A ] || fail "main_boot_bank changed"
[ ! -e "$BOARD_ROOT/usr/local/R382/update/note.txt" ] || fail "a user file of a refused container"
cmp -s "$BOARD_ROOT/dev/ubi0_4" "$WORK/badboot.img" || fail "the refused boot image was not on bank B"
start_unopened
wait_for "[Mirror] A/B mirror completed"
has "[Update] Firmware update failed (0x00000034)"
has " BOOT2    = 2.0.5  (bank A)"
end_fxcore
cmp -s "$BOARD_ROOT/dev/ubi0_2" "$BOARD_ROOT/dev/ubi0_4" || fail "boot_b not repaired"
echo "ota apply end to end: ok"
