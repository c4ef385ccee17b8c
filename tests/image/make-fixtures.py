#!/usr/bin/env python3
"""Test pictures for the image library, each with ImageMagick's own decoding
beside it (NAME.rgb: 8-bit red, green, blue, top row first).

ImageMagick writes the 1-, 4-, 8- and 24-bit and RLE8 files from its built-in
photograph; ImageMagick does not write RLE4, so those streams are encoded
here and ImageMagick only decodes them."""
import os
import struct
import subprocess
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def bmp(path, width, height, bits, compression, table, data):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 2835, 2835,
                       len(table), 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in table)
    offset = 14 + 40 + len(colours)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + colours + data)


made = {
    "rose24": ["-type", "truecolor", "-compress", "none"],
    "rose8": ["-colors", "200", "-type", "palette", "-compress", "none"],
    "rose8rle": ["-colors", "200", "-type", "palette", "-compress", "RLE"],
    "rose4": ["-colors", "16", "-type", "palette", "-compress", "none"],
    "rose1": ["-monochrome", "-compress", "none"],
}
for name, options in made.items():
    convert("rose:", *options, "BMP3:" + os.path.join(out, name + ".bmp"))

# RLE4, 9 x 4, sixteen colours: encoded runs across both nibbles, absolute
# runs of odd and even length (with and without padding), a delta, an end of
# line in mid-row. (ImageMagick refuses an end of bitmap before the last row
# is complete; the tests build that case by hand.)
table16 = [(i * 17, 255 - i * 17, (i * 53) % 256) for i in range(16)]
rle4 = bytes([
    # row 0: 5 pixels alternating 1,2 then absolute 3 pixels 3,4,5 (2 bytes, no pad), then 1 of 6
    5, 0x12, 0, 3, 0x34, 0x50, 1, 0x60, 0, 0,
    # row 1: absolute 5 pixels 7,8,9,10,11 (3 bytes + pad), delta 2 right, 2 of 12
    0, 5, 0x78, 0x9A, 0xB0, 0x00, 0, 2, 2, 0, 2, 0xCC, 0, 0,
    # row 2: 9 pixels alternating 13,14
    9, 0xDE, 0, 0,
    # row 3: 9 of 15, then the end of the bitmap
    9, 0xFF, 0, 1,
])
bmp(os.path.join(out, "rle4.bmp"), 9, 4, 4, 2, table16, rle4)

# RLE8 with a delta that moves up a row and an absolute run of odd length.
table8 = [(i, 255 - i, (i * 7) % 256) for i in range(256)]
rle8 = bytes([
    3, 10, 0, 3, 20, 21, 22, 0,         # row 0: 10,10,10 20,21,22 (odd absolute: one pad byte)
    0, 2, 1, 1,                         # delta: one right, one up -> row 1, x 7
    2, 30, 0, 0,                        # row 1: x 7, 8 = 30
    8, 40, 1, 41, 0, 1,                 # row 2: eight of 40 and one of 41, then the end
])
bmp(os.path.join(out, "rle8.bmp"), 9, 3, 8, 1, table8, rle8)

for name in list(made) + ["rle4", "rle8"]:
    convert(os.path.join(out, name + ".bmp"), "-depth", "8", "rgb:" + os.path.join(out, name + ".rgb"))
