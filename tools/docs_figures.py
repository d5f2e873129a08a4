#!/usr/bin/env python3
"""The figures the docs give that the build can measure, and the inspector's
keys, written into the docs from the build (make docs-figures), or checked
against it (ctest -R docs.figures), so that no page disagrees with the build.

In Markdown a figure stands between <!-- figure: NAME --> and <!-- /figure -->,
and the keys between <!-- keys: inspector ... --> and <!-- /keys -->; in the
man page the keys stand between the comment lines .\\" keys: inspector and
.\\" /keys. Times are not figures here: they are measured by the benchmarks
and the tools that say where and how.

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
    return found


def keys(build, form):
    program = os.path.join(build, "tubes-keys")
    if not os.path.exists(program):
        return None
    return subprocess.run([program, form], check=True, capture_output=True, text=True).stdout


FIGURE = re.compile(r"(<!-- figure: ([^>]+?) -->)(.*?)(<!-- /figure -->)")
MD_KEYS = re.compile(r"(<!-- keys: inspector[^>]*-->\n)(.*?)(<!-- /keys -->)", re.S)
MAN_KEYS = re.compile(r'(\.\\" keys: inspector[^\n]*\n)(.*?)(\.\\" /keys)', re.S)


def rewrite(text, build, stale, page):
    known = figures(build)

    def figure(match):
        name = match.group(2)
        if name not in known:
            return match.group(0)  # not built here: left as it stands
        if match.group(3) != known[name]:
            stale.append("%s: %s is %s, the build's %s" % (page, name, match.group(3), known[name]))
        return match.group(1) + known[name] + match.group(4)

    text = FIGURE.sub(figure, text)
    for pattern, form in ((MD_KEYS, "markdown"), (MAN_KEYS, "man")):
        table = keys(build, form)
        if table is None:
            continue

        def block(match):
            if match.group(2) != table:
                stale.append("%s: the inspector's keys differ from the commands' table" % page)
            return match.group(1) + table + match.group(3)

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
    for page in PAGES + [MAN_PAGE]:
        path = os.path.join(SOURCE, page)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        new = rewrite(text, build, stale, page)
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
