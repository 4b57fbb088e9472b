#!/usr/bin/env bash
# Start-up on boards after an update and after a boot-loader fallback: the
# update result, the A/B mirror, the reconciliation and the banner's banks.
. "$(dirname "$0")/lib.sh"
PANEL=$3

# A successful update: reported, mirrored, update_result deleted.
make_board
setenv update_result 0x0
start_unopened
wait_for "[Mirror] A/B mirror completed"
has "[Update] Firmware update succeeded"
has "[Mirror] mirroring boot slot A -> B"
has "[Mirror] update path owns this boot ( update_result present ), deferring repair"
has " SYSTEM   = 1.0.0  (boot_a, rootfs_a)"
has " BOOT2    = v2.10.0  (bank A)"
end_fxcore
[ -z "$(getenv update_result)" ] || fail "update_result kept after a good mirror"
[ ! -e "$BOARD_ROOT/usr/local/R382/mirror_pending" ] || fail "mark left"
cmp -s "$BOARD_ROOT/dev/ubi0_2" "$BOARD_ROOT/dev/ubi0_4" || fail "boot_b is not boot_a"

# A failed update whose mirror fails: update_result stays for the next start.
make_board
setenv update_result 0x80
start_panel --no-finish
BOARD_FAIL=mkfs.ubifs start_fxcore
wait_for "[Mirror] rootfs copy failed, aborting"
has "[Update] Firmware update failed (0x00000080)"
end_fxcore
[ "$(getenv update_result)" = 0x80 ] || fail "update_result deleted after a failed mirror"
[ "$(cat "$BOARD_ROOT/usr/local/R382/mirror_pending")" = b ] || fail "no mark after a failed mirror"
grep -q "^fw_setenv update_result$" "$BOARD_ROOT/var/log/tools.log" && fail "update_result deleted"

# Bank B runs after a fallback: the environment follows, bank A is checked.
make_board --bank b
setenv main_boot_bank a
start_unopened
wait_for "[Mirror] romcheck: inactive side OK"
has "[Mirror] fallback detected: main_boot_bank=A running=B"
has "[Mirror] main_boot_bank switched to B"
has "[RomCheck] RESULT   : OK"
has " SYSTEM   = 1.0.0  (boot_b, rootfs_b)"
has " BOOT2    = v2.10.0  (bank B)"
end_fxcore
[ "$(getenv main_boot_bank)" = B ] || fail "main_boot_bank not switched"

# No valid metadata copy and an unknown running bank: no bank in the banner.
make_board
printf 'garbage' > "$BOARD_ROOT/dev/mtd2"
printf 'garbage' > "$BOARD_ROOT/dev/mtd3"
printf 'root=/dev/mmcblk0p2\n' > "$BOARD_ROOT/proc/cmdline"
start_unopened
wait_for "[Mirror] cannot determine running bank, skipping"
has " SYSTEM   = 1.0.0  (bank *.**)"
has " BOOT2    = v2.10.0  (bank *.**)"
end_fxcore
echo "ok"
