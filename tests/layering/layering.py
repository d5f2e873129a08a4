#!/usr/bin/env python3
"""The layering of the program's folders, checked: every folder (or file) with C++
in it has a row in RULES saying what it may include, and every include it makes
is held to that row; a header in PRIVATE is included from its own folder only.
The effect and the adapter's interface are freestanding, as TUBES.COM needs: of
the library they may include only the freestanding headers.

Usage: layering.py SOURCE_DIR. Prints each include that breaks the rule, as
file:line, and each folder with C++ but no rule, and exits 1 if there is one."""
import os
import re
import sys

# What a front end may include besides its own folder.
FRONT_END = ("run", "files", "explain", "pc")
# A name is a folder ("pc") or a file ("pc/vga.hpp"); the longest that holds a file
# is its rule. (may include, freestanding?) where may include is None for anything.
# A folder's own files are always allowed it; a file's row names all it may include.
RULES = {
    # the register vocabulary and the marks' ids: both builds see them as they are
    "pc/vga.hpp": ((), True),
    "pc/marks.hpp": ((), True),
    "pc": (("pc",), False),  # the emulated PC: nothing above it
    # the effect: the adapter's interface alone, and no hosted library
    "control": (("render", "adapter/adapter.hpp"), True),
    "render": (("adapter/adapter.hpp",), True),
    "whatif": (("control", "render", "adapter/adapter.hpp"), True),  # the what-if programs, built as the effect is
    "adapter/adapter.hpp": (("pc/vga.hpp", "pc/marks.hpp", "adapter/dos/ops.hpp"), True),
    "adapter/dos": (("adapter/adapter.hpp", "pc/vga.hpp", "pc/marks.hpp"), True),  # TUBES.COM's operations
    "adapter": (("pc",), False),  # the emulated binding
    "boot": ((), False),  # loads TUBES.COM as it is
    "run": (("pc",), False),
    "run/session.cpp": (("run", "pc", "control", "render", "adapter"), False),  # starts the effect on the PC
    "files": (("pc",), False),
    "explain": (("run", "pc", "whatif/whatif.hpp"), False),  # the inspectors' model: no front end
    "explain/sine.cpp": (("explain", "run", "pc", "render/render.hpp"), False),  # draws the effect's own table
    "window": (FRONT_END + ("sdl",), False),
    "inspect": (FRONT_END + ("sdl",), False),
    "sdl": ((), False),
    "terminal": (FRONT_END, False),
    "record": (FRONT_END, False),
    "web": (("run", "pc"), False),  # the pages: the browser saves their files
    "inspect_web": (("run", "explain", "pc"), False),
    "cli": (FRONT_END + ("window", "terminal", "record", "inspect", "sdl"), False),
    "tests": (None, False),
    "bench": (None, False),
}
# Headers of one folder's own, which nothing outside it includes, tests and
# benchmarks neither: scan-out's shortcuts are no state a caller may see.
PRIVATE = {"pc/scanout.hpp": "pc"}
# The headers a freestanding program has (C's and C++'s freestanding ones).
FREESTANDING = {
    "stdint.h", "stddef.h", "stdarg.h", "stdbool.h", "limits.h", "float.h", "iso646.h", "stdalign.h",
    "cstdint", "cstddef", "cstdarg", "climits", "cfloat", "limits", "type_traits", "initializer_list",
    "version", "concepts", "bit", "compare", "source_location",
}  # fmt: skip
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
SKIPPED = {".git", "node_modules"}


def rule_of(relative):
    """The row that holds a file (root-relative, with '/'): the longest name that
    is the file or a folder above it."""
    for name in sorted(RULES, key=len, reverse=True):
        if relative == name or relative.startswith(name + "/"):
            return name
    return None


def in_tree(include, including_file, root, folders):
    """The root-relative path an include names in the tree, or None for a
    library's header: relative to the including file when such a file exists
    there (#include "../control/effect.hpp"), else to the root, which is on every
    target's include path, when its first folder is one of the tree's."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including_file), include))
    if os.path.exists(beside):
        relative = os.path.relpath(beside, root)
        return None if relative.startswith("..") else relative.replace(os.sep, "/")
    relative = os.path.normpath(include).replace(os.sep, "/")
    return relative if "/" in relative and relative.split("/")[0] in folders else None


def allowed(path, own, names):
    return any(path == name or path.startswith(name + "/") for name in (own,) + tuple(names))


def violations(root):
    found = []
    folders = {name for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}
    unruled = set()
    for directory, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED and not d.startswith("build"))
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if "/" not in relative:
                continue
            rule = rule_of(relative)
            if rule is None:
                unruled.add(relative.split("/")[0])
                continue
            may, freestanding = RULES[rule]
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    include = match.group(1)
                    target = in_tree(include, path, root, folders)
                    if target is None:
                        if freestanding and include not in FREESTANDING:
                            found.append("%s:%d: %s is freestanding: no %s" % (relative, number, rule, include))
                    elif may is not None and not allowed(target, rule, may):
                        found.append("%s:%d: %s must not include %s" % (relative, number, rule, include))
                    elif target in PRIVATE and not relative.startswith(PRIVATE[target] + "/"):
                        found.append("%s:%d: %s is %s's own" % (relative, number, include, PRIVATE[target]))
    for folder in sorted(unruled):
        found.append("%s/: no rule for this folder; add its row to RULES in tests/layering/layering.py" % folder)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().split("\n\n")[1])
    found = violations(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print("CONTRIBUTING.md's table of layers says what each folder may include, and why.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
