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

# Pictures in the other formats the packer converts, each with ImageMagick's
# decoding beside it as NAME.rgba (8-bit red, green, blue, alpha, top row first).
few = path("few.png")
convert(source, "-colors", "60", "+dither", few)
others = {
    "photo.jpg": [source, "-quality", "90"],
    "few.gif": [few, "(", few, "-negate", ")"],  # two frames: the first is shown
    "few-alpha.png": [few, "-alpha", "set", "-region", "60x40+10+10", "-alpha", "transparent", "+region"],
    "few-alpha.gif": [path("few-alpha.png")],  # from the PNG just above: the table keeps its order
    "half-alpha.png": [source, "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"],
    "large.png": [PHOTO, "-resize", "1000x600!"],
    "interlaced.png": [source, "-interlace", "PNG"],
    "deep.png": [source, "-depth", "16"],
    "grey.png": [source, "-colorspace", "Gray"],
    "progressive.jpg": [source, "-interlace", "JPEG", "-quality", "90"],
    "grey.jpg": [source, "-colorspace", "Gray", "-quality", "90"],
    "cmyk.jpg": [source, "-colorspace", "CMYK", "-quality", "95"],
}
for name, args in others.items():
    convert(*args, path(name))
for name in list(others) + ["photo.png", "few.png"]:
    if name.endswith(".tga"):
        continue
    frame = path(name) + ("[0]" if name.endswith(".gif") else "")
    convert(frame, "-depth", "8", "RGBA:" + path(name.rsplit(".", 1)[0] + "-" + name.rsplit(".", 1)[1] + ".rgba"))
for name in ("embedded.png", "embedded.jpeg"):
    convert(path(name), "-depth", "8", "RGBA:" + path(name.replace(".", "-") + ".rgba"))


# ImageMagick 6 writes TGA rows top row first while its header says bottom
# row first, so the TGA files are written here by the format's own rules
# from ImageMagick's decoding of the photograph: one uncompressed with the
# bottom row first, one run-length coded with the top row first.
rgba = open(path("photo-png.rgba"), "rb").read()
width, height = 301, 187
rows = [[rgba[(y * width + x) * 4:(y * width + x) * 4 + 3][::-1] for x in range(width)] for y in range(height)]


def tga(name, image_type, top_first, data):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, width, height, 24, 0x20 if top_first else 0)
    open(path(name), "wb").write(header + data)
    open(path(name.replace(".", "-") + ".rgba"), "wb").write(rgba)


tga("photo.tga", 2, False, b"".join(b"".join(row) for row in reversed(rows)))


def rle(pixels):
    out, i = bytearray(), 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1:
            out += bytes([0x80 | (run - 1)]) + pixels[i]
        else:
            raw = 1
            while i + raw < len(pixels) and raw < 128 and pixels[i + raw] != pixels[i + raw - 1]:
                raw += 1
            out += bytes([raw - 1]) + b"".join(pixels[i:i + raw])
            run = raw
        i += run
    return bytes(out)


tga("photo-rle.tga", 10, True, rle([p for row in rows for p in row]))


# A small photograph as JPEG under each of EXIF's eight orientations (an
# APP1 segment of our own after the start marker, in both byte orders),
# with ImageMagick's upright decoding beside it (orient-N.rgba, its size in
# orient-N.size as "WIDTH HEIGHT").
small = path("small.jpg")
convert(source, "-resize", "41x23!", "-quality", "95", small)
plain = open(small, "rb").read()
for number in range(1, 9):
    order = ">" if number % 2 else "<"
    tiff = (b"MM" if order == ">" else b"II") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "H", 1) + struct.pack(order + "HHIHH", 0x0112, 3, 1, number, 0) + struct.pack(order + "I", 0)
    app1 = b"Exif\0\0" + tiff
    jpeg = path("orient-%d.jpg" % number)
    open(jpeg, "wb").write(plain[:2] + b"\xFF\xE1" + struct.pack(">H", len(app1) + 2) + app1 + plain[2:])
    convert(jpeg, "-auto-orient", "-depth", "8", "RGBA:" + path("orient-%d.rgba" % number))
    size = subprocess.run([CONVERT, jpeg, "-auto-orient", "-format", "%w %h", "info:"], check=True,
                          capture_output=True, text=True).stdout
    open(path("orient-%d.size" % number), "w").write(size)
