#!/usr/bin/env bash
# tubes.img as built, without booting it:
#   - a 1.44 MB floppy: 2880 sectors of 512 bytes;
#   - a boot sector that opens with a jump, carries the BIOS parameter block of
#     a 1.44 MB FAT12 floppy, and ends with the boot signature 0x55 0xAA;
#   - TUBES.COM byte for byte in the sectors after it, counted as reserved;
#   - at byte 508 of the boot sector, the 16-bit sum of those 12 sectors as
#     little-endian words, which the loader checks;
#   - an empty FAT12 file system in the rest, clean to fsck.fat.
# Usage: check_image.sh TUBES.IMG TUBES.COM
set -uo pipefail

img=$1 com=$2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

[ -s "$img" ] || { echo "FAIL: $img is missing or empty"; exit 1; }
[ -s "$com" ] || { echo "FAIL: $com is missing or empty"; exit 1; }

size=$(stat -c %s "$img")
[ "$size" -eq $((2880 * 512)) ] || fail "the image is $size bytes, not the 1474560 of a 1.44 MB floppy"

# byte OFFSET [COUNT]: unsigned little-endian field of the image, in decimal.
field() {
    od -An -tu1 -j"$1" -N"${2:-1}" "$img" | awk '{ v = 0; for (i = NF; i >= 1; i--) v = v * 256 + $i; print v }'
}
{ [ "$(field 0)" -eq $((0xEB)) ] && [ "$(field 2)" -eq $((0x90)) ]; } || fail "the boot sector does not open with a short jump and a NOP"
[ "$(field 510 2)" -eq $((0xAA55)) ] || fail "the boot sector lacks the signature 0x55 0xAA"
sectors=$(( ($(stat -c %s "$com") + 511) / 512 ))
# offset, bytes, value, name
while read -r offset bytes value name; do
    [ "$(field "$offset" "$bytes")" -eq "$value" ] || fail "BPB: $name is $(field "$offset" "$bytes"), not $value"
done <<FIELDS
11 2 512 bytes_per_sector
13 1 1 sectors_per_cluster
16 1 2 fat_count
17 2 224 root_entries
19 2 2880 total_sectors
21 1 240 media_byte
22 2 9 sectors_per_fat
24 2 18 sectors_per_track
26 2 2 heads
38 1 41 extended_boot_signature
FIELDS
reserved=$(field 14 2)
[ "$reserved" -ge $((1 + sectors)) ] || fail "BPB: $reserved reserved sectors do not cover the boot sector and TUBES.COM's $sectors"
pass "a 1.44 MB floppy with a BPB and the boot signature"

cmp -s -n "$(stat -c %s "$com")" -i 512:0 "$img" "$com" || fail "the sectors after the boot sector are not TUBES.COM"
pass "TUBES.COM unchanged from sector 1 on"

stored=$(field 508 2)
summed=$(od -An -v -tu2 --endian=little -j512 -N$((12 * 512)) "$img" |
    awk '{ for (i = 1; i <= NF; i++) s = (s + $i) % 65536 } END { print s + 0 }')
[ "$stored" -eq "$summed" ] || fail "the boot sector stores the sum $stored, but sectors 1 to 12 sum to $summed"
pass "the sum of sectors 1 to 12 in the boot sector: $summed"

if command -v fsck.fat >/dev/null; then
    copy=$(mktemp)
    trap 'rm -f "$copy"' EXIT
    cp "$img" "$copy"
    report=$(fsck.fat -n "$copy" 2>&1) || fail "fsck.fat finds the file system damaged:"$'\n'"$report"
    pass "fsck.fat: $(echo "$report" | tail -1)"
else
    echo "note: fsck.fat is not installed; the file system was not checked (make setup installs dosfstools)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
