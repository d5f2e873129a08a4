#!/usr/bin/env python3
"""Packs a one-file page's WebAssembly deflated: emscripten inlines the module as
base64 of its raw bytes, which a server's gzip squeezes to a third more than the
module itself (six bits a character, and its repeats no longer byte-aligned).
Deflated first, the base64 text costs the page only a few per cent over the
deflated module. The page inflates it again with the browser's own
DecompressionStream (unpack.js, a --pre-js of both pages).

Usage: pack.py PAGE.html    (rewritten in place, by write-then-rename)"""
import base64
import os
import re
import sys
import zlib

# emscripten's SINGLE_FILE output holds the module in this one string.
INLINED = re.compile(rb'(wasmBinaryFile=")(data:application/octet-stream;base64,)([A-Za-z0-9+/=]+)(")')
WASM_MAGIC = b"\0asm"
# unpack.js's hook: no page is packed that could not unpack itself.
LOADER_MARK = b"Module.instantiateWasm="


def deflate(data):
    # Level 9 with the largest window and hash memory zlib offers.
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    return packer.compress(data) + packer.flush()


def pack(page):
    found = list(INLINED.finditer(page))
    if len(found) != 1:
        raise ValueError("expected one inlined module, found %d" % len(found))
    if LOADER_MARK not in page:
        raise ValueError("the page does not unpack its module (no unpack.js among its --pre-js)")
    match = found[0]
    module = base64.b64decode(match.group(3))
    if not module.startswith(WASM_MAGIC):
        raise ValueError("the inlined module is not raw WebAssembly (packed already?)")
    packed = base64.b64encode(deflate(module))
    return page[: match.start(3)] + packed + page[match.end(3) :], len(module), len(packed)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    path = sys.argv[1]
    with open(path, "rb") as file:
        page = file.read()
    try:
        packed, raw, text = pack(page)
    except ValueError as error:
        print("pack.py: %s: %s" % (path, error), file=sys.stderr)
        return 1
    temporary = path + ".packing"
    with open(temporary, "wb") as file:
        file.write(packed)
    os.replace(temporary, path)
    print("pack.py: %s: module %d bytes, packed into %d characters" % (os.path.basename(path), raw, text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
