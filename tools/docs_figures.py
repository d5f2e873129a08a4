#!/usr/bin/env python3
"""The figures the docs give that the build can measure, and the window's and
the inspector's keys, written into the docs from the build (make docs-figures),
or checked against it (ctest -R docs.figures), so that no page disagrees with
the build.

The figures are the files' sizes and what the tour's frame costs on the
emulated PC (tubes-docs figures: counts, and emulated times, which are the
same on every machine). In Markdown a figure stands between
<!-- figure: NAME --> and <!-- /figure -->, and a table of keys between
<!-- keys: window ... --> (or inspector) and <!-- /keys -->; in the man page
the keys stand between the comment lines .\\" keys: window (or inspector) and
.\\" /keys. Wall-clock times are not figures here: they are measured by the
benchmarks and the tools that say where and how.

Usage: docs_figures.py [--check] BUILD_DIR
"""
import glob
import gzip
import os
import re
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = ["README.md"] + sorted(os.path.relpath(p, SOURCE) for p in glob.glob(os.path.join(SOURCE, "docs", "*.md")))
MAN_PAGE = "packaging/tubes.1.in"


def sizes(build, name, path):
    """A file's size and its size gzip -9, as a server sends it."""
    full = os.path.join(build, path)
    if not os.path.exists(full):
        return {}
    with open(full, "rb") as file:
        data = file.read()
    return {
        name + " bytes": str(len(data)),
        name + " gzip": str(len(gzip.compress(data, 9))),
    }


def figures(build):
    found = {}
    found.update(sizes(build, "tubes.html", "web/tubes.html"))
    found.update(sizes(build, "inspect.html", "web/inspect.html"))
    found.update(sizes(build, "TUBES.COM", "dos/TUBES.COM"))
    counted = docs_tool(build, "figures")
    for line in (counted or "").splitlines():
        name, value = line.split("\t")
        found[name] = value
    return found


def docs_tool(build, *args):
    program = os.path.join(build, "tubes-docs")
    if not os.path.exists(program):
        return None
    return subprocess.run([program, *args], check=True, capture_output=True, text=True).stdout


FIGURE = re.compile(r"(<!-- figure: ([^>]+?) -->)(.*?)(<!-- /figure -->)")
MD_KEYS = re.compile(r"(<!-- keys: (window|inspector)[^>]*-->\n)(.*?)(<!-- /keys -->)", re.S)
MAN_KEYS = re.compile(r'(\.\\" keys: (window|inspector)[^\n]*\n)(.*?)(\.\\" /keys)', re.S)


def rewrite(text, build, stale, page, known):
    counted = any(name.startswith("frame ") for name in known)

    def figure(match):
        name = match.group(2)
        if name not in known:
            if counted and name.startswith("frame "):
                stale.append("%s: no figure is called %s" % (page, name))
            return match.group(0)  # not built here: left as it stands
        if match.group(3) != known[name]:
            stale.append("%s: %s is %s, the build's %s" % (page, name, match.group(3), known[name]))
        return match.group(1) + known[name] + match.group(4)

    text = FIGURE.sub(figure, text)
    for pattern, form in ((MD_KEYS, "markdown"), (MAN_KEYS, "man")):

        def block(match):
            table = docs_tool(build, "keys", match.group(2), form)
            if table is None:
                return match.group(0)
            if match.group(3) != table:
                stale.append("%s: the %s's keys differ from its table" % (page, match.group(2)))
            return match.group(1) + table + match.group(4)

        text = pattern.sub(block, text)
    return text


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(args[0])
    stale = []
    known = figures(build)
    for page in PAGES + [MAN_PAGE]:
        path = os.path.join(SOURCE, page)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        new = rewrite(text, build, stale, page, known)
        if not check and new != text:
            with open(path, "w", encoding="utf-8") as file:
                file.write(new)
    if check and stale:
        for line in stale:
            print("docs-figures: " + line, file=sys.stderr)
        print("docs-figures: make docs-figures writes the build's into the docs", file=sys.stderr)
        return 1
    if not check:
        print("docs-figures: %d figures and tables brought up to date from %s" % (len(stale), build))
    return 0


if __name__ == "__main__":
    sys.exit(main())
