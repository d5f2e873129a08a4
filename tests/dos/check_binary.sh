#!/usr/bin/env bash
# TUBES.COM as built: what can go wrong in real mode and is cheap to see from here.
#   - built from the effect's own control/ and render/ sources, and no Linux binding;
#   - at most 6144 bytes, and exactly the linked image;
#   - code, tables, variables and a stack reserve inside the one 64 KiB segment,
#     and the deepest possible stack within that reserve;
#   - the start-up stub first, clearing .bss and the top half of ESP, then run_effect;
#   - no instruction beyond the 386 (no x87 either: a 386 need not have one);
#   - DS and ES, which compiled code relies on, restored before any compiled code runs.
# Usage: check_binary.sh TUBES.COM TUBES.ELF TUBES.MAP SOURCE_DIR
set -uo pipefail

com=$1 elf=$2 map=$3 src=$4
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

COM_ORIGIN=$((0x100))
COM_MAX_SIZE=6144
POSITION_TABLE_BYTES=4096
STACK_TOP=$((0xFFFE))
STACK_RESERVE=$((0x1000))

for f in "$com" "$elf" "$map"; do
    [ -s "$f" ] || { echo "FAIL: $f is missing or empty"; exit 1; }
done

symbol() { # address of a symbol in the ELF, in decimal, or nothing
    local hex
    hex=$(nm "$elf" | awk -v name="$1" '$3 == name { print $1; exit }')
    [ -n "$hex" ] && echo $((16#$hex))
}

# ---- Sources ---------------------------------------------------------------------
for source in "$src"/control/*.cpp "$src"/render/*.cpp; do
    name=$(basename "$(dirname "$source")")_$(basename "$source").o
    if grep -q "/$name\$" "$map"; then
        :
    else
        fail "$source is not linked into TUBES.COM (no $name in the map)"
    fi
done
if grep -q 'emulated' "$map"; then
    fail "the emulated PC's binding is linked into TUBES.COM"
fi
for entry in run_effect compose_frame draw_tube install_pattern_row load_palette flip_pages wait_for_retrace; do
    nm -C "$elf" | grep -q " ${entry}(" || fail "$entry() is not in TUBES.COM"
done
pass "linked from control/ and render/"

# ---- Size and image ----------------------------------------------------------------
size=$(stat -c %s "$com")
if [ "$size" -gt "$COM_MAX_SIZE" ]; then
    fail "TUBES.COM is $size bytes, more than $COM_MAX_SIZE"
elif [ "$size" -le "$POSITION_TABLE_BYTES" ]; then
    fail "TUBES.COM is $size bytes, too small to hold the position table"
else
    pass "TUBES.COM is $size bytes (at most $COM_MAX_SIZE)"
fi

image_end=$(symbol __image_end)
[ "$((image_end - COM_ORIGIN))" -eq "$size" ] || fail "TUBES.COM is $size bytes but the image ends at $image_end"
image=$(mktemp)
trap 'rm -f "$image"' EXIT
objcopy -O binary "$elf" "$image"
cmp -s "$com" "$image" || fail "TUBES.COM is not the ELF's image"
[ -z "$(nm -u "$elf")" ] || fail "undefined symbols: $(nm -u "$elf" | tr '\n' ' ')"
[ "$(symbol __ctors_start)" = "$(symbol __ctors_end)" ] || fail "static constructors would be left out"

# ---- The segment -----------------------------------------------------------------
# Every allocated section lies between 0x100 and the stack reserve (the debug
# information is in the ELF alone, at address 0).
while read -r name sz vma; do
    sz=$((16#$sz)) vma=$((16#$vma))
    [ "$sz" -eq 0 ] && continue
    [ "$vma" -ge "$COM_ORIGIN" ] || fail "$name starts at $vma, below 0x100"
    [ "$((vma + sz))" -le "$((STACK_TOP - STACK_RESERVE))" ] ||
        fail "$name ends at $((vma + sz)), inside the stack reserve or past the segment"
done < <(objdump -h "$elf" | awk '/^ *[0-9]+ / { name = $2; size = $3; vma = $4; next }
                                  name != "" && /ALLOC/ { print name, size, vma } { name = "" }')
bss_end=$(symbol __bss_end)
[ "$((STACK_TOP - bss_end))" -ge "$STACK_RESERVE" ] || fail "less than $STACK_RESERVE bytes left for the stack"

# The stack: g++ reports each function's frame (-fstack-usage). Nothing in the
# effect calls itself, so all frames at once bound the deepest chain; INT 10h
# adds the 34 bytes set_video_mode saves and whatever the BIOS uses, for which
# the rest of the reserve is kept.
BIOS_STACK=1024
frames=0
while IFS=$'\t' read -r function bytes kind; do
    case $kind in
        static | dynamic,bounded) frames=$((frames + bytes)) ;;
        *) fail "unbounded stack use in $function" ;;
    esac
done < <(cat "$(dirname "$elf")"/obj/*.su)
[ "$frames" -gt 0 ] || fail "no stack usage reports beside the objects"
recursive=$(objdump -d -mi386 -Maddr16,data16 "$elf" | awk -F'\t' '
    /^[0-9a-f]+ <.*>:$/ { start = $1; sub(/^0+/, "", start); sub(/ .*/, "", start); name = $0 }
    NF >= 3 && $3 ~ /^call/ { target = $3; sub(/^call[wl]? +/, "", target); sub(/ .*/, "", target)
                              if (target == start) { print name } }')
[ -z "$recursive" ] || fail "functions that call themselves: $recursive"
[ "$((frames + 34 + BIOS_STACK))" -le "$STACK_RESERVE" ] ||
    fail "the stack may need $((frames + 34 + BIOS_STACK)) bytes, more than the $STACK_RESERVE reserved"
pass "stack: at most $frames bytes of frames, within the $STACK_RESERVE-byte reserve with room for the BIOS"
pass "image and variables end at $bss_end, $((STACK_TOP - bss_end)) bytes below the stack top"

# ---- Start-up stub -----------------------------------------------------------------
[ "$(symbol _start)" = "$COM_ORIGIN" ] || fail "_start is not at 0x100"
stub=$(objdump -D -mi386 -Maddr16,data16 -b binary --adjust-vma=$COM_ORIGIN \
    --start-address=$COM_ORIGIN --stop-address=$((COM_ORIGIN + 40)) "$com" |
    awk -F'\t' 'NF >= 3 { print $3 }' | sed 's/ \+/ /g; s/ *$//')
expect_stub() {
    grep -qxF -- "$1" <<<"$stub" || fail "the start-up stub lacks '$1' ($2)"
}
expect_stub "cld" "string instructions count upwards"
expect_stub "movzwl %sp,%esp" "compiled code addresses the stack through ESP"
expect_stub "mov %ax,%fs" "FS holds the VGA window"
expect_stub "mov \$0x$(printf %x "$(symbol __bss_start)"),%di" ".bss is cleared from its start"
expect_stub "mov \$0x$(printf %x "$bss_end"),%cx" "to its end"
expect_stub "rep stos %al,%es:(%di)" "clearing .bss"
run_effect=$(nm "$elf" | awk '$3 == "_Z10run_effectv" { print $1 }' | sed 's/^0*//')
grep -qx "calll 0x$run_effect" <<<"$stub" || fail "the start-up stub does not call run_effect() at 0x$run_effect"
pass "start-up stub"

# ---- Instructions ------------------------------------------------------------------
# 8086 to 386 integer instructions, as objdump spells them, with their size
# suffixes. Anything else (cmov, bswap, cpuid, multi-byte nop, x87, MMX, SSE) fails.
ALLOWED='^(mov[bwl]?|movz[bw][wl]|movs[bw][wl]|lea[wl]?|xchg[bwl]?|push[wl]?|pop[wl]?|pusha[wl]?|popa[wl]?|pushf[wl]?|popf[wl]?'
ALLOWED+='|add[bwl]?|adc[bwl]?|sub[bwl]?|sbb[bwl]?|and[bwl]?|or[bwl]?|xor[bwl]?|not[bwl]?|neg[bwl]?|inc[bwl]?|dec[bwl]?'
ALLOWED+='|cmp[bwl]?|test[bwl]?|imul[bwl]?|mul[bwl]?|idiv[bwl]?|div[bwl]?'
ALLOWED+='|sh[lr][bwl]?|sa[lr][bwl]?|ro[lr][bwl]?|rc[lr][bwl]?|sh[lr]d[wl]?|bt[src]?[wl]?|bs[fr][wl]?'
ALLOWED+='|set[a-z]+|j[a-z]+|jmp[wl]?|call[wl]?|ret[wl]?|lret[wl]?|leave[wl]?|enter[wl]?'
ALLOWED+='|cbtw|cwtl|cwtd|cltd|lahf|sahf|cld|std|clc|stc|cmc|cli|sti|nop|hlt|int|into|iret[wl]?'
ALLOWED+='|in|out|ins[bwl]?|outs[bwl]?|movs[bwl]?|stos[bwl]?|lods[bwl]?|cmps[bwl]?|scas[bwl]?|loop[a-z]*|xlat|l[defgs]s[wl]?)$'
PREFIXES='^(rep|repz|repnz|repe|repne|data16|data32|addr16|addr32|[c-gs]s)$'

# Prints every disallowed instruction of an objdump -d listing on stdin.
disallowed() {
    awk -F'\t' -v allowed="$ALLOWED" -v prefixes="$PREFIXES" '
        NF >= 3 {
            n = split($3, word, " ")
            for (i = 1; i <= n && word[i] ~ prefixes; ++i) {}
            if (i <= n && word[i] !~ allowed) { print $1 "\t" $3 }
        }'
}

planted=$(mktemp)
trap 'rm -f "$image" "$planted"' EXIT
# cmove, bswap, nopl, pxor, fld1: each must be caught.
printf '\x0f\x44\xc1\x0f\xc8\x0f\x1f\x00\x0f\xef\xc0\xd9\xe8' >"$planted"
caught=$(objdump -D -mi386 -Maddr16,data16 -b binary "$planted" | disallowed | wc -l)
[ "$caught" -eq 5 ] || fail "the instruction check catches $caught of 5 planted post-386 instructions"

bad=$(objdump -d -mi386 -Maddr16,data16 "$elf" | disallowed)
[ -z "$bad" ] || fail "instructions beyond the 386 in TUBES.ELF:"$'\n'"$bad"
# The .COM's code: from 0x100 to the end of .text; the tables after it are data.
text_end=$((16#$(objdump -h "$elf" | awk '$2 == ".text" { print $3 }') + COM_ORIGIN))
bad=$(objdump -D -mi386 -Maddr16,data16 -b binary --adjust-vma=$COM_ORIGIN \
    --start-address=$COM_ORIGIN --stop-address=$text_end "$com" | disallowed)
[ -z "$bad" ] || fail "instructions beyond the 386 in TUBES.COM's code:"$'\n'"$bad"
pass "no instruction beyond the 386"

# ---- Segment registers ---------------------------------------------------------------
# Compiled code addresses data through DS and stores strings through ES: once
# either is pointed elsewhere, only the latched copy's own instructions may run
# until both are popped back. SS is never changed; FS only by the stub and by
# the pop that restores it after INT 10h.
segments=$(objdump -d -mi386 -Maddr16,data16 "$elf" | awk -F'\t' '
    /^[0-9a-f]+ <.*>:$/ { function_name = $0 }
    NF >= 3 {
        insn = $3; gsub(/ +/, " ", insn); sub(/ $/, "", insn)
        if (insn ~ /,%ss$/ || insn == "pop %ss") { print "SS changed in " function_name ": " insn }
        if (insn ~ /,%gs$/ || (insn ~ /,%fs$/ && function_name !~ /<_start>/)) { print "FS or GS loaded in " function_name ": " insn }
        if (insn ~ /^mov [^,]+,%(ds|es)$/) { borrowed = 1; next }
        if (!borrowed) { next }
        if (insn == "pop %ds") { borrowed = 0; next }
        if (insn == "pop %es" || insn ~ /^rep movsb /) { next }
        print "compiled code runs with DS or ES borrowed, in " function_name ": " insn
    }')
[ -z "$segments" ] || fail "segment registers:"$'\n'"$segments"
pass "segment registers"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
