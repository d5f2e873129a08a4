#!/usr/bin/env python3
"""record --trace: the file is valid JSON in the Chrome trace event format, every
mark's span lies inside its frame's span, and each frame's bus operation counters
equal what --stats prints for that frame."""
import json
import os
import subprocess
import sys
import tempfile

tubes = sys.argv[1]
FRAMES = 6
failures = []


def record(frames, directory, trace=None):
    args = [tubes, "record", "--frames", str(frames), "--output", "f.png", "--stats"]
    if trace:
        args += ["--trace", trace]
    done = subprocess.run(args, cwd=directory, capture_output=True, text=True, check=True,
                          env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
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
        inside = [f for f in frames.values() if f["ts"] - 1e-3 <= e["ts"] and e["ts"] + e["dur"] <= f["ts"] + f["dur"] + 1e-3]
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

for failure in failures:
    print("FAIL:", failure)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
