#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_machine into corpus/fuzz_machine/.

Each seed is a little program in the fuzzer's input language (see
fuzz_machine.cpp): a timing byte, then operations. The seeds start the fuzzer
from the paths a VGA program takes: the effect's own start-up and frame, the
attribute controller's flip-flop, the write modes and functions, and accesses
around the edges of the display window.
"""
import os
import struct

OUT_BYTE, OUT_WORD, IN_BYTE, READ, WRITE, COPY, MODE, KEY, IRQ, IDLE, POLL, TERMINATE = range(12)
ISA8, ISA16, VLB, INSTANT = range(4)
PORTS = [
    0x3C0,
    0x3C1,
    0x3C2,
    0x3C3,
    0x3C4,
    0x3C5,
    0x3C6,
    0x3C7,
    0x3C8,
    0x3C9,
    0x3CA,
    0x3CC,
    0x3CE,
    0x3CF,
    0x3D4,
    0x3D5,
    0x3DA,
    0x3B4,
    0x3B5,
    0x3BA,
    0x060,
    0x064,
]
SEG_A000, SEG_A800 = 0, 1


def port(p):
    return bytes([PORTS.index(p)]) if p in PORTS else bytes([0x80]) + struct.pack("<H", p)


def out_byte(p, v):
    return bytes([OUT_BYTE]) + port(p) + bytes([v])


def out_word(p, v):
    return bytes([OUT_WORD]) + port(p) + struct.pack("<H", v)


def in_byte(p):
    return bytes([IN_BYTE]) + port(p)


def read(seg, off):
    return bytes([READ, seg]) + struct.pack("<H", off)


def write(seg, off, v):
    return bytes([WRITE, seg]) + struct.pack("<H", off) + bytes([v])


def copy(seg, src, dst, n):
    return bytes([COPY, seg]) + struct.pack("<HH", src, dst) + bytes([n // 16, n % 16])


def any_segment(s):
    return bytes([3]) + struct.pack("<H", s)


def mode(m):
    return bytes([MODE, m])


def key(c):
    return bytes([KEY, c])


def idle(n):
    return bytes([IDLE, n])


def wait_for_retrace():
    return bytes([POLL, POLL])


def terminate(c):
    return bytes([TERMINATE, c])


def effect_frame(timing):
    s = bytes([timing]) + bytes([IRQ, 0]) + mode(0x0D)
    s += out_byte(0x3C8, 0) + b"".join(out_byte(0x3C9, (i // 3) * 4) for i in range(48))
    s += b"".join(write(SEG_A000, 8000 + i, 0x3C) for i in range(8))  # the pattern row
    s += wait_for_retrace() + out_word(0x3D4, 0x800C)  # retrace, flip
    s += out_byte(0x3C8, 0) + out_byte(0x3C9, 16) * 3  # busy grey
    s += out_word(0x3CE, 0x0105) + out_word(0x3C4, 0x0F02)  # write mode 1
    s += copy(SEG_A800, 8000, 0, 40) + copy(SEG_A800, 0, 40, 3960)  # latched copies
    s += out_word(0x3CE, 0x0005) + out_word(0x3CE, 0x1003)  # mode 0, OR
    s += out_word(0x3C4, 0x0102) + write(SEG_A800, 80, 0xF0) + out_byte(0x3C5, 0x04)
    s += out_word(0x3CE, 0x0803) + write(SEG_A800, 81, 0x0F)  # AND
    s += out_byte(0x3C8, 0) + out_byte(0x3C9, 0) * 3 + in_byte(0x60)
    s += wait_for_retrace() + out_word(0x3D4, 0x000C) + idle(255) + idle(255) + key(0x39) + in_byte(0x60)
    return s + bytes([IRQ, 1]) + mode(0x03) + terminate(0)


def attribute():
    s = bytes([VLB]) + mode(0x0D)
    for index in (0x00, 0x07, 0x08, 0x0F, 0x10, 0x12, 0x14, 0x20, 0x3F):
        s += in_byte(0x3DA) + out_byte(0x3C0, index) + out_byte(0x3C0, 0x15)
    return s + out_word(0x3C0, 0x2012) + in_byte(0x3C1) + out_byte(0x3C6, 0x0F) + idle(255) * 2 + wait_for_retrace()


def write_modes():
    s = bytes([ISA16]) + mode(0x0D)
    for rotate in (0x00, 0x03, 0x0B, 0x13, 0x1F):
        s += out_word(0x3CE, rotate << 8 | 0x03) + write(SEG_A000, rotate, 0xA5)
    s += out_word(0x3CE, 0x0F00) + out_word(0x3CE, 0x0501) + write(SEG_A000, 9, 0)  # set/reset
    s += out_word(0x3CE, 0x5508) + write(SEG_A000, 10, 0xFF)  # bit mask
    s += out_word(0x3CE, 0x0205) + write(SEG_A000, 11, 0x0C)  # write mode 2
    s += out_word(0x3CE, 0x0305) + write(SEG_A000, 12, 0x0C)  # write mode 3
    s += out_word(0x3CE, 0x0802) + out_word(0x3CE, 0x0805) + read(SEG_A000, 11)  # read mode 1
    s += out_word(0x3CE, 0x0204) + out_word(0x3CE, 0x0005) + read(SEG_A000, 12)  # read map
    s += out_byte(0x3C7, 5) + in_byte(0x3C9) + in_byte(0x3C9) + in_byte(0x3C9)  # DAC read
    return s + idle(255) * 2


def edges():
    s = bytes([INSTANT]) + mode(0x0D)
    for seg, off in (
        (0x9FFF, 0x000F),
        (0x9FFF, 0x0010),
        (0xAFFF, 0x000F),
        (0xAFFF, 0x0010),
        (0x0000, 0x0000),
        (0xFFFF, 0xFFFF),
        (0xA000, 0xFFFF),
        (0xA800, 0x7FFF),
        (0xA800, 0x8000),
    ):
        s += bytes([WRITE]) + any_segment(seg) + struct.pack("<H", off) + bytes([0x77])
        s += bytes([READ]) + any_segment(seg) + struct.pack("<H", off)
    s += copy(SEG_A800, 0x7FF0, 0xFFF0, 64)  # runs off the window
    s += out_word(0x3D4, 0xFF0C) + out_word(0x3D4, 0xFF0D) + idle(255)  # start address at the end
    return s + mode(0x13) + write(SEG_A000, 0, 1) + mode(0x0D) + idle(255) + out_byte(0xFFFF, 1)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_machine")
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "seed-effect-isa8": effect_frame(ISA8),
        "seed-effect-instant": effect_frame(INSTANT),
        "seed-attribute": attribute(),
        "seed-write-modes": write_modes(),
        "seed-edges": edges(),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
