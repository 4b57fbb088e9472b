#!/usr/bin/env bash
# Memory of the OTA image apply: 8 and 64 MiB root file systems stream through
# it; the peak the apply adds to the process stays within 1 MiB (printed).
#   ota_apply_memory.sh APPLY_RUN SRC MAKE_KFWC KEY
set -u
APPLY=$1; SRC=$2; MAKE_KFWC=$3; KEY=$4
. "$(dirname "$0")/lib.sh" "$APPLY" "$SRC"
for mib in 8 64; do
  make_board
  "$BOARD_TOOLS/fw_setenv" main_boot_bank A
  head -c $((mib * 1024 * 1024)) /dev/urandom > "$WORK/rootfs.img"
  "$MAKE_KFWC" --key "$KEY" --out "$WORK/ota.kfwc" --entry rootfs="$WORK/rootfs.img" \
    --version-code 0x01040000 --version-text 105_206_1.4.0 || fail "fx_make_kfwc"
  rm -f "$WORK/rootfs.img"
  out=$("$APPLY" "$WORK/ota.kfwc" 2>&1) || { echo "$out"; fail "the $mib MiB apply failed"; }
  line=$(grep '^ota apply: ' <<<"$out")
  echo "rootfs $mib MiB: $line"
  kib=$(sed -E 's/.*peak memory growth (-?[0-9]+) KiB/\1/' <<<"$line")
  [ "$kib" -le 1024 ] || fail "the $mib MiB apply grew the process by $kib KiB"
  cmp -s <(tail -c +$((128 + 128 + 1)) "$WORK/ota.kfwc") "$BOARD_ROOT/dev/ubi0_5" || fail "rootfs_b is not the image"
  rm -f "$WORK/ota.kfwc"
done
echo "ota apply memory: ok"
