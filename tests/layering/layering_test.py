#!/usr/bin/env python3
"""The layering check itself: on a small tree of its own it passes what the rule
allows and names each include the rule forbids, so it cannot quietly pass
everything."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

# (file, line, forbidden?)
CASES = [
    ("window/window.cpp", '#include "window/present.hpp"', False),
    ("window/window.cpp", '#include "sdl/video.hpp"', False),
    ("window/window.cpp", '#include "run/session.hpp"', False),
    ("window/window.cpp", "#include <SDL.h>", False),
    ("window/window.cpp", '#include "control/effect.hpp"', True),
    ("inspect/panels.cpp", '#include "sdl/video.hpp"', False),
    ("inspect/panels.cpp", "  #  include <adapter/adapter.hpp>", True),
    ("record/record.cpp", '#include "inspect/panels.hpp"', True),
    ("record/record.cpp", '#include "render/render.hpp"', True),
    ("terminal/deep/colours.hpp", '#include "../../window/window.hpp"', True),
    ("terminal/terminal.cpp", '#include "pc/machine.hpp"', False),
    ("sdl/video.hpp", '#include "window/window.hpp"', True),
    ("web/page.cpp", '#include "sdl/video.hpp"', True),
    ("web/page.cpp", '#include "web/sharp_scaler.hpp"', False),
    ("inspect_web/inspect.cpp", '#include "explain/explain.hpp"', False),
    ("inspect_web/inspect.cpp", '#include "web/sharp_scaler.hpp"', True),
    ("inspect_web/inspect.cpp", '#include "inspect/panels.hpp"', True),
    ("cli/cli.cpp", '#include "record/record.hpp"', False),
    ("cli/cli.cpp", '#include "control/effect.hpp"', True),
    ("run/session.cpp", '#include "control/effect.hpp"', False),  # the run layer starts the effect
    ("record/record.cpp", '#include "files/output_file.hpp"', False),
    ("files/png.cpp", '#include "pc/machine.hpp"', False),
    ("files/png.cpp", '#include "run/session.hpp"', True),
    ("web/page.cpp", '#include "files/png.hpp"', True),
]

failures = []
with tempfile.TemporaryDirectory() as root:
    for folder in (
        "window",
        "inspect",
        "inspect_web",
        "record",
        "terminal/deep",
        "sdl",
        "web",
        "cli",
        "run",
        "control",
        "files",
        "pc",
    ):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for relative in ("window/window.hpp", "control/effect.hpp"):
        open(os.path.join(root, relative), "w").close()
    for number, (relative, line, forbidden) in enumerate(CASES):
        # Each case alone in its file, so that a report names exactly it.
        path = os.path.join(root, relative)
        stem, suffix = os.path.splitext(path)
        with open("%s_%d%s" % (stem, number, suffix), "w") as source:
            source.write("// case %d\n%s\n" % (number, line))
    reported = layering.violations(root)
    for number, (relative, line, forbidden) in enumerate(CASES):
        stem, suffix = os.path.splitext(relative)
        name = "%s_%d%s:2:" % (stem, number, suffix)
        hit = any(report.startswith(name) for report in reported)
        if hit != forbidden:
            failures.append("%s %r: %s" % (relative, line, "not reported" if forbidden else "reported"))
    expected = sum(1 for case in CASES if case[2])
    if len(reported) != expected:
        failures.append("%d reports for %d forbidden includes: %s" % (len(reported), expected, reported))

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
