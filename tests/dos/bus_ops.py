#!/usr/bin/env python3
"""TUBES.COM's bus operations as another PC model saw them, against the
recorder's (`tubes record --events`), frame for frame.

Both are cut at each page flip (the program's one write of the CRTC's Start
Address High index, 0x0C, to port 0x3D4), so that a frame holds what the
program does from one flip to the next, wherever the host's retrace falls.

  qemu  QEMU's std VGA port trace (-trace vga_std_write_io): the port writes,
        one byte each (QEMU splits a word written to port p into its low byte
        to p and its high byte to p + 1, as an 8-bit card sees it);
  v86   tests/dos/v86/ops.mjs's log of v86's port handlers and its VGA's memory
        handlers: port writes (a word as one), display-memory reads and writes
        and the other port reads (their port, not the byte, which is the host
        keyboard's), in their interleaved order. Reads of Input Status #1 are
        only counted: how often a wait for retrace polls it is the host's timing.

With --plant FRAME, one operation of the recorder's table in that frame is
changed before the comparison, which must then fail at that frame: the proof
that the comparison can fail.

Usage: bus_ops.py qemu|v86 EVENTS.CSV HOST_LOG MIN_FRAMES [--plant FRAME]"""
import argparse
import re
import sys

CRTC_INDEX = 0x3D4
START_ADDRESS_HIGH = 0x0C
INPUT_STATUS_1 = 0x3DA
MEMORY = 0x10000  # addresses from here up are display memory's


def is_flip(op):
    kind, address, value = op[:3]
    return kind in ("port write", "port write word") and address == CRTC_INDEX and value & 0xFF == START_ADDRESS_HIGH


def recorder_ops(path):
    """The recorder's operations in order: (kind, address, value, 'frame F op K (its kind)')."""
    ops = []
    with open(path) as file:
        header = next(file).rstrip("\n").split(",")
        assert header[:5] == ["frame", "op", "kind", "address", "value"], header
        for line in file:
            frame, op, name, address, value = line.split(",", 5)[:5]
            address, word, value = int(address, 16), len(value) == 6, int(value, 16)
            reads = name.endswith("read")
            if address >= MEMORY:
                kind = "memory read" if reads else "memory write"
            elif reads:
                kind = "status read" if address == INPUT_STATUS_1 else "port read"
            else:
                kind = "port write word" if word else "port write"
            ops.append((kind, address, value, "frame %s op %s (%s)" % (frame, op, name)))
    return ops


def as_qemu_sees(ops):
    """Port writes only, each byte on its own port."""
    seen = []
    for kind, address, value, where in ops:
        if kind == "port write":
            seen.append(("port write", address, value, where))
        elif kind == "port write word":
            seen.append(("port write", address, value & 0xFF, where))
            seen.append(("port write", address + 1, value >> 8, where))
    return seen


def as_v86_sees(ops):
    """Every operation, a port read's byte left out."""
    return [(k, a, 0 if k == "port read" else v, w) for k, a, v, w in ops]


def qemu_ops(path):
    pattern = re.compile(r"vga_std_write_io addr 0x([0-9a-f]+), val 0x([0-9a-f]+)")
    ops = []
    with open(path) as file:
        for line in file:
            found = pattern.search(line)
            if found:
                ops.append(("port write", int(found.group(1), 16), int(found.group(2), 16), "trace line"))
    return ops


def v86_ops(path):
    """ops.mjs's log: one operation a line, KIND ADDRESS VALUE in hex."""
    kinds = {
        "w": "port write",
        "W": "port write word",
        "r": "port read",
        "s": "status read",
        "R": "memory read",
        "M": "memory write",
        "x": "wider port access",
    }
    ops = []
    with open(path) as file:
        for line in file:
            kind, address, value = line.split()
            kind = kinds[kind]
            ops.append((kind, int(address, 16), 0 if kind == "port read" else int(value, 16), "log"))
    return ops


def frames(ops):
    """Cut at each flip: the operations from each flip to the next; what comes
    before the first and after the last is left out."""
    cut = []
    for op in ops:
        if is_flip(op):
            cut.append([])
        if cut:
            cut[-1].append(op)
    return cut[:-1]


def without_status_reads(frame):
    return [op for op in frame if op[0] != "status read"]


def describe(op):
    kind, address, value = op[:3]
    return "%s 0x%X 0x%0*X" % (kind, address, 4 if kind.endswith("word") else 2, value)


def compare(expected, seen, host):
    """None when every frame of `expected` equals the host's frame in its
    place, else what differs first."""
    if len(seen) < len(expected):
        return "%s shows %d whole frames, %d wanted" % (host, len(seen), len(expected))
    for number, (ours, theirs) in enumerate(zip(expected, seen), 1):
        for i, (a, b) in enumerate(zip(ours, theirs)):
            if a[:3] != b[:3]:
                return "frame %d (from its flip), operation %d: the recorder's %s is %s, %s's is %s" % (
                    number,
                    i + 1,
                    a[3],
                    describe(a),
                    host,
                    describe(b),
                )
        if len(ours) != len(theirs):
            return "frame %d (from its flip): the recorder's has %d operations, %s's %d" % (
                number,
                len(ours),
                host,
                len(theirs),
            )
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host", choices=("qemu", "v86"))
    parser.add_argument("events")
    parser.add_argument("log")
    parser.add_argument("min_frames", type=int)
    parser.add_argument("--plant", type=int, metavar="FRAME")
    args = parser.parse_args()

    ops = recorder_ops(args.events)
    expected = frames(as_qemu_sees(ops) if args.host == "qemu" else as_v86_sees(ops))
    seen = frames(qemu_ops(args.log) if args.host == "qemu" else v86_ops(args.log))

    # Each host's BIOS writes the CRTC's registers, index 0x0C among them, as
    # it sets the mode: the program's frames begin where its first one does.
    def same(a, b):
        return [o[:3] for o in without_status_reads(a)] == [o[:3] for o in without_status_reads(b)]

    first = next((i for i, f in enumerate(seen) if same(f, expected[0])), None)
    if first is None:
        print("FAIL: the recorder's first frame (from its flip) is nowhere in %s's operations" % args.host)
        return 1
    seen = seen[first:]
    expected = expected[: max(args.min_frames, min(len(expected), len(seen)))]
    if len(expected) < args.min_frames:
        print("FAIL: the recorder's table holds %d whole frames, %d wanted" % (len(expected), args.min_frames))
        return 1
    status_reads = [
        sum(len(f) - len(without_status_reads(f)) for f in frames_) for frames_ in (expected, seen[: len(expected)])
    ]
    expected = [without_status_reads(f) for f in expected]
    seen = [without_status_reads(f) for f in seen]
    count = sum(len(f) for f in expected)

    if args.plant is not None:
        # One operation of the recorder's, its value changed by one bit.
        frame = expected[args.plant - 1]
        i = len(frame) // 2
        kind, address, value, where = frame[i]
        frame[i] = (kind, address, value ^ 1, where)
        difference = compare(expected, seen, args.host)
        wanted = "frame %d (from its flip), operation %d:" % (args.plant, i + 1)
        if difference and difference.startswith(wanted):
            print("ok: with %s changed in the recorder's table, the comparison fails there: %s" % (where, difference))
            return 0
        print("FAIL: with %s changed in the recorder's table, the comparison says %s" % (where, difference or "equal"))
        return 1

    difference = compare(expected, seen, args.host)
    if difference:
        print("FAIL: " + difference)
        return 1
    what = "port writes, byte by byte" if args.host == "qemu" else "operations"
    print(
        "ok: %d frames from the first flip on, %d %s, equal the recorder's one for one" % (len(expected), count, what)
    )
    if args.host == "v86":
        print(
            "ok: reads of Input Status #1 in those frames, only counted (each host's own timing):"
            " %d in the recorder's, %d in v86's" % tuple(status_reads)
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
