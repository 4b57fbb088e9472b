#!/bin/sh
# weaken_defined.sh NM OBJCOPY ARCHIVE
# Makes the archive's definitions weak, except those its own members call.
set -e
nm="$1"; objcopy="$2"; lib="$3"
"$nm" -g --defined-only "$lib" | awk 'NF == 3 { print $3 }' | sort -u > "$lib.defined"
"$nm" -g --undefined-only "$lib" | awk 'NF >= 2 { print $NF }' | sort -u > "$lib.undefined"
comm -23 "$lib.defined" "$lib.undefined" > "$lib.weak"
"$objcopy" --weaken-symbols="$lib.weak" "$lib"
rm -f "$lib.defined" "$lib.undefined" "$lib.weak"
