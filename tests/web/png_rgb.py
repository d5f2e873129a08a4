"""Decodes the PNGs the recorder writes (8-bit RGB, or indexed at 1 to 8 bits) to
rows of RGB bytes, with nothing but zlib, so that the browser tests compare
against the file itself and not against another decoder's idea of it."""
import struct
import zlib


def decode(data):
    """Returns (width, height, rgb) with rgb a bytes object of width*height*3."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, palette = 8, b"", None
    width = height = depth = colour = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if interlace or (colour, depth) not in {(2, 8), (3, 1), (3, 2), (3, 4), (3, 8)}:
                raise ValueError("unsupported PNG: colour type %d, depth %d" % (colour, depth))
        elif kind == b"PLTE":
            palette = [body[i : i + 3] for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    bits = depth * (3 if colour == 2 else 1)
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)  # bytes per pixel for the filters
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    if colour == 2:
        return width, height, b"".join(rows)
    out = bytearray()
    per_byte = 8 // depth
    for line in rows:
        for x in range(width):
            byte = line[x // per_byte]
            index = (byte >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1)
            out += palette[index]
    return width, height, bytes(out)
