#!/usr/bin/env python3
"""Draws the runtime's default settings picture (300 x 175, 24 bits) and its
icon (16, 32 and 64 pixels, 32 bits with mask). Deterministic: the same bytes
every build."""
import math
import struct
import sys

# 5 x 7 letters for the caption.
FONT = {
    's': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'c': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'r': ["10110", "11001", "10000", "10000", "10000", "10000", "10000"],
    'k': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'i': ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    't': ["01000", "01000", "11110", "01000", "01000", "01001", "00110"],
}


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def scene(x, y, w, h):
    """Colour (r, g, b) of the picture at (x, y), y counted from the top."""
    horizon = h * 0.58
    if y < horizon:
        colour = mix((22, 40, 110), (250, 170, 90), y / horizon)
        sun = math.hypot(x - w * 0.70, y - horizon * 0.78)
        if sun < 24:
            colour = mix((255, 236, 150), colour, max(0.0, (sun - 18) / 6))
        return colour
    depth = (y - horizon) / (h - horizon)
    colour = mix((40, 90, 150), (8, 30, 70), depth)
    wave = math.sin(x / (9 + 14 * depth) + depth * 31) * math.sin(y * 1.7)
    if wave > 0.82:
        colour = mix(colour, (200, 225, 240), 0.6)
    return colour


def caption_mask(w, h, text, scale, left, top):
    on = set()
    for i, ch in enumerate(text):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == '1':
                    for dy in range(scale):
                        for dx in range(scale):
                            on.add((left + (i * 6 + col) * scale + dx, top + row * scale + dy))
    return on


def picture(path, w=300, h=175):
    text = caption_mask(w, h, "scrkit", 4, 18, 16)
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(w):
            r, g, b = (255, 255, 255) if (x, y) in text else scene(x, y, w, h)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def icon_image(size):
    """One icon image: BITMAPINFOHEADER (double height), BGRA rows, AND mask."""
    px = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray(mask_stride * size)
    for yy in range(size - 1, -1, -1):
        for x in range(size):
            u, v = x / size, yy / size
            inside = 0.06 <= u <= 0.94 and 0.10 <= v <= 0.76
            screen = 0.13 <= u <= 0.87 and 0.17 <= v <= 0.69
            stand = (0.40 <= u <= 0.60 and 0.76 < v <= 0.86) or (0.25 <= u <= 0.75 and 0.86 < v <= 0.92)
            if screen:
                r, g, b = scene(u * 300, (v - 0.17) / 0.52 * 175, 300, 175)
                a = 255
            elif inside or stand:
                r, g, b, a = 70, 74, 82, 255
            else:
                r = g = b = a = 0
                row = size - 1 - yy
                mask[row * mask_stride + x // 8] |= 0x80 >> (x % 8)
            px += bytes((b, g, r, a))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(px) + len(mask), 0, 0, 0, 0)
    return header + bytes(px) + bytes(mask)


def icon(path, sizes=(16, 32, 64)):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    picture(f"{folder}/default.bmp")
    icon(f"{folder}/scrkit.ico")
