#!/usr/bin/env python3
"""The effect's source and TUBES.COM's instructions, as C++ data for the inspectors.

Writes one C++ file that defines explain::effect_files() (each file of control/
and render/, its text as it stands) and explain::instructions() (every
instruction of TUBES.ELF's code, in address order: its address, bytes and
mnemonic as a 386 decodes them in real mode, the function it lies in, and the
line of the effect it was compiled from).

The line is the effect's own, not the adapter's: an `out dx, ax` is compiled
from adapter/dos/ops.hpp, inlined into a register helper of adapter.hpp,
inlined into the drawer's line that set Map Mask. addr2line -i walks that chain
outwards from the innermost line, and the first line of control/ or render/ is
the one that issued the operation, the same line the emulated adapter records
for it (a default argument of __builtin_LINE() at the call).

Usage: effect_source.py OUTPUT.cpp SOURCE_DIR [TUBES.ELF]
Without an ELF (a build without TUBES.COM) there are no instructions.
"""

import os
import re
import subprocess
import sys

EFFECT_FOLDERS = ("control", "render")
# objdump's i386 decoder with 16-bit addresses and operands is what the 386 does
# in real mode: a 0x66 or 0x67 prefix then selects 32 bits, as g++ -m16 relies on.
OBJDUMP = ["objdump", "-d", "-C", "--insn-width=16", "-mi386", "-Maddr16,data16,intel"]
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
FRAME = re.compile(r"^(?:0x[0-9a-f]+: )?(?: \(inlined by\) )?(.*) at (.*?):(\d+|\?)(?: \(discriminator \d+\))?$")


def effect_files(source_dir):
    names = []
    for folder in EFFECT_FOLDERS:
        for name in sorted(os.listdir(os.path.join(source_dir, folder))):
            if name.endswith((".cpp", ".hpp")):
                names.append(folder + "/" + name)
    return names


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def disassemble(elf):
    """[(address, bytes, text, function)] for the ELF's code."""
    listing = []
    function = ""
    for line in run(OBJDUMP + [elf]).splitlines():
        header = FUNCTION.match(line)
        if header:
            function = header.group(1)
            continue
        found = INSTRUCTION.match(line)
        if found:
            text = re.sub(r"\s+", " ", found.group(3)).strip()
            text = re.sub(r"\s*#.*$", "", text)  # objdump's comments repeat the operand
            listing.append((int(found.group(1), 16), found.group(2).strip(), text, function))
    return listing


def effect_lines(elf, addresses, source_dir, names):
    """The effect line (index into names, line) of each address, or (-1, 0)."""
    query = "\n".join("0x%x" % a for a in addresses) + "\n"
    answer = subprocess.run(
        ["addr2line", "-e", elf, "-a", "-f", "-i", "-C", "-p"],
        input=query,
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    chains = []
    for line in answer.splitlines():
        if line.startswith("0x"):
            chains.append([])
        found = FRAME.match(line)
        if found and chains:
            chains[-1].append((found.group(2), found.group(3)))
    if len(chains) != len(addresses):
        sys.exit("effect_source.py: addr2line answered %d of %d addresses" % (len(chains), len(addresses)))
    index = {name: i for i, name in enumerate(names)}
    lines = []
    for chain in chains:
        place = (-1, 0)
        for path, number in chain:
            name = os.path.relpath(os.path.normpath(path), source_dir) if os.path.isabs(path) else path
            if name in index and number != "?":
                place = (index[name], int(number))
                break
        lines.append(place)
    return lines


def literal(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append('\\n"\n    "')
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ord(ch) > 0x7E:
            out.append("\\%03o" % ord(ch) if ord(ch) < 0x100 else "?")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    output, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    elf = sys.argv[3] if len(sys.argv) == 4 else None
    names = effect_files(source_dir)

    out = [
        "// The effect's source and TUBES.COM's instructions per line, made by",
        "// tools/effect_source.py when the program was built.",
        '#include "explain/source.hpp"',
        "",
        "namespace explain {",
        "",
        "namespace {",
        "",
        "const EffectFile FILES[] = {",
    ]
    for name in names:
        with open(os.path.join(source_dir, name), encoding="utf-8") as f:
            out.append("    {%s,\n    %s}," % (literal(name), literal(f.read())))
    out.append("};")
    out.append("")

    listing = disassemble(elf) if elf else []
    if listing:
        places = effect_lines(elf, [a for a, _, _, _ in listing], source_dir, names)
        functions = sorted({f for _, _, _, f in listing})
        out.append("const char* const FUNCTIONS[] = {")
        out.extend("    %s," % literal(f) for f in functions)
        out.append("};")
        out.append("")
        out.append("const Instruction INSTRUCTIONS[] = {")
        for (address, raw, text, function), (file, line) in zip(listing, places):
            out.append(
                "    {0x%04X, %s, %s, FUNCTIONS[%d], %d, %d},"
                % (address, literal(raw), literal(text), functions.index(function), file, line)
            )
        out.append("};")
        out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("std::span<const EffectFile> effect_files() { return FILES; }")
    if listing:
        out.append("std::span<const Instruction> instructions() { return INSTRUCTIONS; }")
    else:
        out.append("std::span<const Instruction> instructions() { return {}; }")
    out.append("")
    out.append("} // namespace explain")

    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
