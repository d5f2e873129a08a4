#!/usr/bin/env python3
"""The layering check itself: on a small tree of its own it passes what the rules
allow and names each include they forbid, and a folder with no rule, so that it
cannot quietly pass everything."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

# (file, line, forbidden?)
CASES = [
    # the emulated PC: nothing above it
    ("pc/io.cpp", '#include "pc/machine.hpp"', False),
    ("pc/io.cpp", "#include <functional>", False),
    ("pc/io.cpp", '#include "run/session.hpp"', True),
    ("pc/io.cpp", '#include "adapter/adapter.hpp"', True),
    ("pc/vga.hpp", "#include <stdint.h>", False),
    ("pc/vga.hpp", '#include "pc/machine.hpp"', True),
    ("pc/marks.hpp", "#include <string>", True),
    # scan-out's shortcuts: pc/'s own
    ("pc/io.cpp", '#include "pc/scanout.hpp"', False),
    ("run/stepper.cpp", '#include "pc/scanout.hpp"', True),
    ("tests/pc/beam_test.cpp", '#include "pc/scanout.hpp"', True),
    # the effect: the adapter's interface alone, freestanding
    ("render/compose.cpp", '#include "adapter/adapter.hpp"', False),
    ("render/compose.cpp", "#include <stdint.h>", False),
    ("render/compose.cpp", "#include <cstdio>", True),
    ("render/compose.cpp", '#include "adapter/emulated.hpp"', True),
    ("render/compose.cpp", '#include "pc/machine.hpp"', True),
    ("control/effect.cpp", '#include "render/render.hpp"', False),
    ("control/effect.cpp", "#include <vector>", True),
    ("whatif/one_page.cpp", '#include "control/effect.hpp"', False),
    ("whatif/one_page.cpp", "#include <string>", True),
    ("adapter/adapter.hpp", '#include "pc/vga.hpp"', False),
    ("adapter/adapter.hpp", '#include "pc/machine.hpp"', True),
    ("adapter/adapter.hpp", "#include <cstring>", True),
    ("adapter/emulated.cpp", '#include "pc/machine.hpp"', False),
    ("adapter/emulated.cpp", '#include "run/session.hpp"', True),
    # the run layer: pc/; the session alone starts the effect
    ("run/kinds.hpp", '#include "pc/marks.hpp"', False),
    ("run/kinds.hpp", '#include "adapter/adapter.hpp"', True),
    ("run/stepper.cpp", '#include "control/effect.hpp"', True),
    ("run/session.cpp", '#include "control/effect.hpp"', False),
    ("run/session.cpp", '#include "window/window.hpp"', True),
    ("files/png.cpp", '#include "pc/machine.hpp"', False),
    ("files/png.cpp", '#include "run/session.hpp"', True),
    # the model: no front end
    ("explain/tour.cpp", '#include "run/kinds.hpp"', False),
    ("explain/whatif.cpp", '#include "whatif/whatif.hpp"', False),
    ("explain/tour.cpp", '#include "inspect/panels.hpp"', True),
    ("explain/tour.cpp", '#include "render/render.hpp"', True),
    # the front ends
    ("window/window.cpp", '#include "sdl/video.hpp"', False),
    ("window/window.cpp", "#include <SDL.h>", False),
    ("window/window.cpp", '#include "control/effect.hpp"', True),
    ("inspect/panels.cpp", "  #  include <adapter/adapter.hpp>", True),
    ("record/record.cpp", '#include "files/output_file.hpp"', False),
    ("record/record.cpp", '#include "inspect/panels.hpp"', True),
    ("terminal/deep/colours.hpp", '#include "../../window/window.hpp"', True),
    ("web/page.cpp", '#include "files/png.hpp"', True),
    ("inspect_web/inspect.cpp", '#include "explain/explain.hpp"', False),
    ("inspect_web/inspect.cpp", '#include "web/sharp_scaler.hpp"', True),
    ("cli/cli.cpp", '#include "record/record.hpp"', False),
    ("cli/cli.cpp", '#include "control/effect.hpp"', True),
    ("tests/anything_test.cpp", '#include "render/render.hpp"', False),
]


def make_tree(root):
    """The folders the cases name, and the one file a relative include finds."""
    for relative, _, _ in CASES:
        os.makedirs(os.path.join(root, relative.split("/")[0]), exist_ok=True)
    os.makedirs(os.path.join(root, "terminal", "deep"), exist_ok=True)
    open(os.path.join(root, "window", "window.hpp"), "w").close()


failures = []
with tempfile.TemporaryDirectory() as root:
    make_tree(root)
    for number, (relative, line, forbidden) in enumerate(CASES):
        # Each case alone in a file of its own beside the one named, so that a
        # report names exactly it; a file's own row (pc/vga.hpp) is its name.
        os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
        stem, suffix = os.path.splitext(relative)
        rule = layering.rule_of(relative)
        case = "%s_%d%s" % (stem, number, suffix)
        if rule == relative:  # a rule on one file: the file itself, one case at a time below
            continue
        with open(os.path.join(root, case), "w") as source:
            source.write("// case %d\n%s\n" % (number, line))
    reported = layering.violations(root)
    for number, (relative, line, forbidden) in enumerate(CASES):
        if layering.rule_of(relative) == relative:
            # Rules on one file: that file alone, in a tree of its own.
            with tempfile.TemporaryDirectory() as alone:
                make_tree(alone)
                path = os.path.join(alone, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as source:
                    source.write("// case %d\n%s\n" % (number, line))
                hit = any(report.startswith(relative + ":2:") for report in layering.violations(alone))
        else:
            stem, suffix = os.path.splitext(relative)
            hit = any(report.startswith("%s_%d%s:2:" % (stem, number, suffix)) for report in reported)
        if hit != forbidden:
            failures.append("%s %r: %s" % (relative, line, "not reported" if forbidden else "reported"))
    expected = sum(1 for case in CASES if case[2] and layering.rule_of(case[0]) != case[0])
    if len(reported) != expected:
        failures.append("%d reports for %d forbidden includes: %s" % (len(reported), expected, reported))

    # A folder of C++ with no row is named until it has one.
    os.makedirs(os.path.join(root, "newfolder"))
    with open(os.path.join(root, "newfolder", "thing.cpp"), "w") as source:
        source.write('#include "pc/machine.hpp"\n')
    if not any(report.startswith("newfolder/: no rule") for report in layering.violations(root)):
        failures.append("a folder without a rule is not reported")

for failure in failures:
    print("FAIL:", failure)
print("%d cases, %d failed" % (len(CASES) + 1, len(failures)))
sys.exit(1 if failures else 0)
