#!/usr/bin/env python3
"""The layering of the program's folders, checked: a front end knows the run layer
and the emulated PC, never the effect's own code (control/, render/, adapter/) nor
another front end. The SDL front ends share sdl/; the entry, cli/, chooses among
the front ends and so may include them. files/, what writes files, is over pc/ alone.

Usage: layering.py SOURCE_DIR. Prints each include that breaks the rule, as
file:line, and exits 1 if there is one."""
import os
import re
import sys

FRONT_ENDS = ("window", "terminal", "record", "web", "inspect", "inspect_web", "sdl", "cli")
# the effect, its binding to the PC, and the what-if programs built from its pieces
EFFECT = ("control", "render", "adapter", "whatif")
# What writes files sits beside the run layer, over pc/ alone; the web pages have
# no files of their own (the browser saves them) and are built without it.
FILES = "files"
FILES_MAY_INCLUDE = {"files", "pc"}
NO_FILES = ("web", "inspect_web")
# The other front ends' folders a front end may include besides its own.
MAY_ALSO_INCLUDE = {
    "window": {"sdl"},
    "inspect": {"sdl"},
    "cli": set(FRONT_ENDS),
}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def folder_of(include, including_file, root):
    """The top-level folder an include names: relative to the including file when
    such a file exists there (#include "../control/effect.hpp"), else to the root,
    which is on every target's include path."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including_file), include))
    path = beside if os.path.exists(beside) else os.path.normpath(os.path.join(root, include))
    relative = os.path.relpath(path, root)
    return None if relative.startswith("..") else relative.split(os.sep)[0]


def top_folders(root):
    return {name for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}


def violations(root):
    found = []
    folders = top_folders(root)
    for front_end in FRONT_ENDS + (FILES,):
        if front_end == FILES:
            forbidden = folders - FILES_MAY_INCLUDE
        else:
            forbidden = (set(EFFECT) | set(FRONT_ENDS)) - {front_end} - MAY_ALSO_INCLUDE.get(front_end, set())
            if front_end in NO_FILES:
                forbidden.add(FILES)
        for directory, _, names in os.walk(os.path.join(root, front_end)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        folder = folder_of(match.group(1), path, root)
                        if folder in forbidden:
                            found.append(
                                "%s:%d: %s/ must not include %s"
                                % (os.path.relpath(path, root), number, front_end, match.group(1))
                            )
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().split("\n\n")[1])
    found = violations(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print(
            "A front end knows the run layer and pc/, not the effect (control/, render/, adapter/) nor "
            "another front end; window/ and inspect/ share sdl/, and cli/ chooses among them. files/ is over pc/ "
            "alone, and the web pages do without it."
        )
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
