#!/usr/bin/env python3
"""record --trace: the file is valid JSON in the Chrome trace event format, every
mark's span lies inside its frame's span, and each frame's bus operation counters
equal what --stats prints for that frame. Over 600 frames, on each thread every
two spans are nested or disjoint, exactly, and the frames' spans tile the time,
both as exact decimals and as a viewer's doubles; --first N starts at frame N."""
import json
from fractions import Fraction
import os
import subprocess
import sys
import tempfile

tubes = sys.argv[1]
FRAMES = 6
failures = []


def record(frames, directory, trace=None, first=None):
    args = [tubes, "record", "--frames", str(frames), "--output", "f.png", "--stats"]
    if first:
        args += ["--first", str(first)]
    if trace:
        args += ["--trace", trace]
    done = subprocess.run(
        args,
        cwd=directory,
        capture_output=True,
        text=True,
        check=True,
        env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")},
    )
    return json.loads(done.stdout)


with tempfile.TemporaryDirectory() as directory:
    record(FRAMES, directory, "trace.json")
    with open(os.path.join(directory, "trace.json")) as f:
        events = json.load(f)["traceEvents"]
    frames = {e["args"]["frame"]: e for e in events if e.get("cat") == "frame"}
    counters = {e["ts"]: e["args"] for e in events if e["name"] == "bus operations"}
    if sorted(frames) != list(range(FRAMES + 1)):
        failures.append(f"frames {sorted(frames)}, expected 0 to {FRAMES}")
    for e in events:
        if e.get("cat") != "mark":
            continue
        inside = [
            f for f in frames.values() if f["ts"] - 1e-3 <= e["ts"] and e["ts"] + e["dur"] <= f["ts"] + f["dur"] + 1e-3
        ]
        if not inside:
            failures.append(f"span {e['name']} at {e['ts']} lies in no frame")
    names = {e["name"] for e in events if e.get("cat") == "mark"}
    for name in ("frame start", "flip", "palette", "clear", "drawer", "band copy", "mirror", "retrace wait"):
        if name not in names:
            failures.append(f"no span named {name}")
    for name in ("retrace", "flip"):
        if not any(e["name"] == name and e["ph"] == "i" for e in events):
            failures.append(f"no instant named {name}")
    for n in range(1, FRAMES + 1):
        stats = record(n, directory)
        got = counters.get(frames[n]["ts"], {})
        for key in ("memory_reads", "memory_writes", "port_reads", "status_reads", "port_writes"):
            if got.get(key) != stats[key]:
                failures.append(f"frame {n} {key}: trace {got.get(key)}, stats {stats[key]}")
        if abs(frames[n]["args"]["busy_us"] - stats["busy_us"]) > 0.05:
            failures.append(f"frame {n} busy_us: trace {frames[n]['args']['busy_us']}, stats {stats['busy_us']}")
    drawers = [e for e in events if e["name"] == "drawer" and frames[3]["ts"] <= e["ts"] < frames[4]["ts"]]
    if [d["args"]["band"] for d in drawers] != list(range(18)):
        failures.append("frame 3 has not one drawer span per band")


def check_nesting(events, label):
    """Spans that overlap must nest: sorted by start (the longer first), each
    span ends no later than the innermost one still open at its start."""
    threads = {}
    for e in events:
        if e["ph"] == "X":
            threads.setdefault((e["pid"], e["tid"]), []).append((e["ts"], e["ts"] + e["dur"], e["name"]))
    for spans in threads.values():
        spans.sort(key=lambda s: (s[0], -s[1]))
        open_spans = []
        for start, end, name in spans:
            while open_spans and open_spans[-1][1] <= start:
                open_spans.pop()
            if open_spans and end > open_spans[-1][1]:
                failures.append(
                    f"{label}: {name} [{start}, {end}] overlaps {open_spans[-1][2]} "
                    f"[{open_spans[-1][0]}, {open_spans[-1][1]}] without nesting"
                )
                return
            open_spans.append((start, end, name))


def frame_spans(events):
    return sorted((e for e in events if e.get("cat") == "frame"), key=lambda e: e["args"]["frame"])


LONG = 600
with tempfile.TemporaryDirectory() as directory:
    record(LONG, directory, "long.json")
    with open(os.path.join(directory, "long.json")) as f:
        exact = json.load(f, parse_float=Fraction)["traceEvents"]
    with open(os.path.join(directory, "long.json")) as f:
        doubles = json.load(f)["traceEvents"]
    check_nesting(exact, "exact")
    check_nesting(doubles, "doubles")
    for label, events in (("exact", exact), ("doubles", doubles)):
        spans = frame_spans(events)
        if [s["args"]["frame"] for s in spans] != list(range(LONG + 1)):
            failures.append(f"{label}: the long trace's frames are not 0 to {LONG}")
        for a, b in zip(spans, spans[1:]):
            if a["ts"] + a["dur"] != b["ts"]:
                failures.append(
                    f"{label}: frame {a['args']['frame']} ends at {a['ts'] + a['dur']}, "
                    f"frame {b['args']['frame']} starts at {b['ts']}"
                )
                break

    record(120, directory, "from.json", first=100)
    with open(os.path.join(directory, "from.json")) as f:
        spans = frame_spans(json.load(f)["traceEvents"])
    if [s["args"]["frame"] for s in spans] != list(range(100, 121)):
        failures.append(f"--first 100: frames {[s['args']['frame'] for s in spans][:5]}..., expected 100 to 120")

for failure in failures:
    print("FAIL:", failure)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
