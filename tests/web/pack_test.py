#!/usr/bin/env python3
"""The pages' packer: the module it writes inflates to the module it read, byte
for byte, and it refuses a page it cannot pack safely (no unpacking hook, no
module or two, a module packed already) with the page left as it was."""
import base64
import os
import subprocess
import sys
import tempfile
import zlib

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "page")
sys.path.insert(0, TOOLS)
import pack  # noqa: E402

HOOK = b"Module.instantiateWasm=(a,b)=>{};"
# A module's magic and version, then bytes that repeat as code does.
MODULE = b"\0asm\1\0\0\0" + bytes(range(256)) * 40


def page(*modules, hook=HOOK):
    inlined = b"".join(
        b'wasmBinaryFile="data:application/octet-stream;base64,%s";' % base64.b64encode(m) for m in modules
    )
    return b"<script>var Module={};" + hook + inlined + b"</script>"


def unpack(packed):
    match = pack.INLINED.search(packed)
    return zlib.decompress(base64.b64decode(match.group(3)))


def main():
    failures = []
    packed, raw, text = pack.pack(page(MODULE))
    if unpack(packed) != MODULE or raw != len(MODULE) or text >= len(base64.b64encode(MODULE)):
        failures.append("a packed module does not inflate to the module, or is no smaller")
    if not packed.startswith(b"<script>var Module={};" + HOOK) or not packed.endswith(b'";</script>'):
        failures.append("packing changed the page around the module")

    # (page, what the refusal names)
    refused = [
        (page(MODULE, hook=b""), "does not unpack"),
        (page(), "found 0"),
        (page(MODULE, MODULE), "found 2"),
        (packed, "not raw WebAssembly"),
    ]
    for bad, reason in refused:
        try:
            pack.pack(bad)
            failures.append("packed a page it should refuse (%s)" % reason)
        except ValueError as error:
            if reason not in str(error):
                failures.append("refused for %r, expected %r" % (str(error), reason))

    # The command rewrites a page in place and leaves a refused one untouched.
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "page.html")
        for content, status in [(page(MODULE), 0), (page(MODULE, hook=b""), 1)]:
            with open(path, "wb") as file:
                file.write(content)
            run = subprocess.run([sys.executable, os.path.join(TOOLS, "pack.py"), path], capture_output=True)
            with open(path, "rb") as file:
                after = file.read()
            expected = pack.pack(content)[0] if status == 0 else content
            if run.returncode != status or after != expected or os.listdir(folder) != ["page.html"]:
                failures.append("pack.py on a page: exit %d, %s" % (run.returncode, run.stderr.decode().strip()))

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
