#!/usr/bin/env python3
"""bmp-difference.py A.bmp B.bmp LIMIT: exits 0 when the two BMPs the packer
wrote (40-byte header, 8 or 24 bits per pixel, bottom-up rows) have the same
size and no colour channel of a pixel differs by more than LIMIT; else says
by how much they differ and exits 1."""
import struct
import sys


def pixels(path):
    b = open(path, "rb").read()
    offset = struct.unpack_from("<I", b, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", b, 18)
    stride = (width * bits + 31) // 32 * 4
    table = b[54:offset]
    out = []
    for y in range(height):
        row = b[offset + y * stride:offset + (y + 1) * stride]
        for x in range(width):
            if bits == 24:
                out.append(tuple(row[3 * x:3 * x + 3]))
            else:
                out.append(tuple(table[4 * row[x]:4 * row[x] + 3]))
    return (width, height), out


size_a, a = pixels(sys.argv[1])
size_b, b = pixels(sys.argv[2])
if size_a != size_b:
    sys.exit("sizes differ: %s and %s" % (size_a, size_b))
largest = max((abs(p - q) for s, t in zip(a, b) for p, q in zip(s, t)), default=0)
if largest > int(sys.argv[3]):
    sys.exit("a channel differs by %d" % largest)
