#!/usr/bin/env python3
"""The web pages' budgets, compressed as a server sends them (gzip -9): each page
is one file and loads in one go, so its size is the wait before the first frame.

Usage: size_test.py FILE:KIB [FILE:KIB ...]"""
import gzip
import os
import sys


def main():
    failed = False
    for argument in sys.argv[1:]:
        path, budget = argument.rsplit(":", 1)
        with open(path, "rb") as file:
            size = len(gzip.compress(file.read(), 9))
        within = size <= int(budget) * 1024
        print(
            "%s: %d bytes gzip -9 (%.1f KiB), budget %s KiB: %s"
            % (os.path.basename(path), size, size / 1024, budget, "within" if within else "OVER")
        )
        failed |= not within
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
