#!/usr/bin/env python3
"""Pictures for the packer's picture checks, cut from a photograph of the
mate-backgrounds package and written by ImageMagick in the BMP forms other
tools produce, each with ImageMagick's own decoding beside it (NAME.rgb:
8-bit red, green, blue, top row first). The top-down file and the file with a
gap before its pixels and the V4 file are rearranged here from ImageMagick's
output; ImageMagick decodes them too."""
import os
import struct
import subprocess
import sys

CONVERT = "/usr/bin/convert"  # ImageMagick itself, whatever else is on PATH
PHOTO = "/usr/share/backgrounds/mate/nature/LadyBird.jpg"

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
if not os.path.exists(PHOTO):
    sys.exit(PHOTO + " is missing: run scripts/install-deps")


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


def path(name):
    return os.path.join(out, name)


# 301 x 187: an odd width, so every depth has padded rows.
source = path("photo.png")
convert(PHOTO, "-resize", "301x187!", source)

made = {
    "v5-24": ["-type", "truecolor", "-compress", "none"],
    "v5-8": ["-colors", "88", "-type", "palette", "-compress", "none"],
    "v5-8rle": ["-colors", "88", "-type", "palette", "-compress", "RLE"],
    "v5-4": ["-colors", "16", "-type", "palette", "-compress", "none"],
    "os2-24": ["-type", "truecolor"],
    "os2-8": ["-colors", "88", "-type", "palette"],
    "os2-1": ["-monochrome"],
    "bmp3-24": ["-type", "truecolor", "-compress", "none"],
    "bmp3-8": ["-colors", "88", "-type", "palette", "-compress", "none"],
    "v5-32": ["-type", "truecoloralpha", "-compress", "none"],
    "bmp3-16": ["-type", "truecolor", "-define", "bmp:subtype=RGB565"],
}
for name, options in made.items():
    prefix = "BMP2:" if name.startswith("os2") else "BMP3:" if name.startswith("bmp3") else "BMP:"
    convert(source, *options, prefix + path(name + ".bmp"))


def rearrange(src, dst, top_down, gap):
    b = bytearray(open(path(src), "rb").read())
    pixels_at, info = struct.unpack_from("<II", b, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", b, 18)
    stride = (width * bits + 31) // 32 * 4
    head, pixels = b[:pixels_at], b[pixels_at:pixels_at + stride * height]
    if top_down:
        pixels = b"".join(pixels[r * stride:(r + 1) * stride] for r in reversed(range(height)))
        struct.pack_into("<i", head, 22, -height)
    struct.pack_into("<I", head, 10, pixels_at + gap)
    data = bytearray(head + bytes([0x5A]) * gap + pixels)
    struct.pack_into("<I", data, 2, len(data))
    open(path(dst), "wb").write(data)


# ImageMagick writes no V4 header: its V5 header less the last 16 bytes
# (rendering intent and colour profile) is one.
v5 = bytearray(open(path("v5-8rle.bmp"), "rb").read())
v4 = v5[:14 + 108] + v5[14 + 124:]
struct.pack_into("<III", v4, 2, len(v4), 0, struct.unpack_from("<I", v5, 10)[0] - 16)
struct.pack_into("<I", v4, 14, 108)
open(path("v4-8rle.bmp"), "wb").write(v4)

rearrange("bmp3-24.bmp", "topdown-24.bmp", True, 0)
rearrange("bmp3-8.bmp", "topdown-8-gap.bmp", True, 36)
rearrange("bmp3-24.bmp", "gap-24.bmp", False, 100)
rearrange("v5-24.bmp", "v5-topdown-24.bmp", True, 0)

# A BMP whose pixels are a whole PNG or JPEG file (compressions 5 and 4).
for name, compression, fmt in (("png", 5, "PNG:"), ("jpeg", 4, "JPEG:")):
    embedded = path("embedded." + name)
    convert(source, fmt + embedded)
    data = open(embedded, "rb").read()
    info = struct.pack("<IiiHHIIiiII", 40, 301, 187, 1, 0, compression, len(data), 2835, 2835, 0, 0)
    with open(path("embedded-" + name + ".bmp"), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) + info + data)

for name in os.listdir(out):
    if name.endswith(".bmp") and not name.startswith("embedded"):
        convert(path(name), "-depth", "8", "RGB:" + path(name[:-4] + ".rgb"))
