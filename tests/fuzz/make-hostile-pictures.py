#!/usr/bin/env python3
"""Hostile pictures, made byte by byte: each damaged in one way a lenient
decoder papers over (it packed uninitialised memory or garbage for each of
them). make-hostile-pictures.py DIR writes them into DIR; copies of them
stand in tests/fuzz/regressions/import, and the packer's tests expect each
to be refused with the decoder's reason (or, the GIF whose frame reaches
past its screen, shown clipped)."""
import os
import struct
import subprocess
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


# ---- PNG ----

def chunk(kind, data, crc=None):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) if crc is None else crc)


def ihdr(width, height, colour_type=2):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))


SIGNATURE = b"\x89PNG\r\n\x1a\n"
ROWS = b"".join(b"\0" + bytes(v for x in range(8) for v in (x * 30, y * 30, 90)) for y in range(8))
GOOD_IDAT = chunk(b"IDAT", zlib.compress(ROWS))
IEND = chunk(b"IEND", b"")


class Bits:
    """Deflate's bit order: fields from the lowest bit up, Huffman codes from their first bit."""

    def __init__(self):
        self.value, self.count = 0, 0

    def field(self, value, bits):
        self.value |= value << self.count
        self.count += bits

    def code(self, value, bits):
        for i in reversed(range(bits)):
            self.field(value >> i & 1, 1)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


# One row of 86 pixels in a fixed-Huffman block: its filter byte, then its
# 258 bytes as a copy from distance code 30, which deflate does not define.
# A decoder that looks the code up unchecked copies a distance of 0: the
# row's own bytes before they are written, the heap's old contents.
bits = Bits()
bits.field(1, 1)  # last block
bits.field(1, 2)  # fixed codes
bits.code(0x30 + 0, 8)  # literal 0
bits.code(0xC0 + 5, 8)  # length code 285: 258 bytes
bits.code(30, 5)  # distance code 30
bits.code(0, 7)  # end of block
write("png-invalid-distance-code.png",
      SIGNATURE + ihdr(86, 1) + chunk(b"IDAT", b"\x78\x01" + bits.bytes() + b"\0\0\0\0") + IEND)

# The picture's data, then an IDAT chunk of no bytes at the very end whose
# CRC is cut to two bytes: a decoder copied the empty chunk from a null pointer.
write("png-empty-idat-cut-crc.png", SIGNATURE + ihdr(8, 8) + GOOD_IDAT + chunk(b"IDAT", b"")[:10])

# The pixel data's CRC is wrong by one bit.
idat = bytearray(GOOD_IDAT)
idat[-1] ^= 1
write("png-wrong-crc-idat.png", SIGNATURE + ihdr(8, 8) + bytes(idat) + IEND)

# A text chunk after the header whose CRC is wrong: the file is damaged
# even where the damage is not in the pixels.
write("png-wrong-crc-text.png", SIGNATURE + ihdr(8, 8) + chunk(b"tEXt", b"Comment\0hello", 0x12345678) + GOOD_IDAT + IEND)

# ---- JPEG ----


def segment(marker, data):
    return b"\xFF" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data


def dqt(value):
    return segment(0xDB, b"\x00" + bytes([value]) * 64)


def sof(marker, width, height):
    return segment(marker, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")


def dht(table_class, symbol):
    """One code of one bit ("0") for one symbol."""
    return segment(0xC4, bytes([table_class << 4]) + b"\x01" + b"\0" * 15 + bytes([symbol]))


def sos(ss, se, ah_al=0):
    return segment(0xDA, b"\x01\x01\x00" + bytes([ss, se, ah_al]))


class JpegBits:
    """Entropy-coded data: codes from their first bit, 0xFF stuffed, padded with ones."""

    def __init__(self):
        self.bits = ""

    def put(self, text):
        self.bits += text

    def bytes(self):
        padded = self.bits + "1" * (-len(self.bits) % 8)
        data = bytearray()
        for i in range(0, len(padded), 8):
            byte = int(padded[i:i + 8], 2)
            data.append(byte)
            if byte == 0xFF:
                data.append(0)
        return bytes(data)


SOI, EOI = b"\xFF\xD8", b"\xFF\xD9"

# A frame header and tables, then the end marker: no scan at all.
write("jpeg-no-scan.jpg", SOI + dqt(1) + sof(0xC0, 8, 8) + dht(0, 0) + dht(1, 0) + EOI)

# A progressive picture whose only scan is an AC band: its DC scan, which
# every AC band builds on, is missing.
ac_only = JpegBits()
ac_only.put("0")  # end of band
write("jpeg-progressive-without-dc.jpg",
      SOI + dqt(1) + sof(0xC2, 8, 8) + dht(1, 0) + sos(1, 63) + ac_only.bytes() + EOI)

# 64 x 8 pixels, eight blocks, but the scan holds only four of them (one
# byte) before a forged end marker: a lenient decoder shows the rest flat.
two = JpegBits()
two.put("00" * 4)  # DC difference 0, end of block; four times
write("jpeg-forged-end.jpg", SOI + dqt(1) + sof(0xC0, 64, 8) + dht(0, 0) + dht(1, 0) + sos(0, 63) + two.bytes() + EOI)

# Every block's DC difference is +2047 with a quantiser of 255: the DC
# value and its product leave the range of 16 bits after a few blocks (a
# lenient decoder overflowed there; libjpeg-turbo takes it without a word,
# its SIMD and plain code then disagree). No encoder makes a coefficient
# beyond 2048 from 8-bit pixels: the packer refuses it.
climb = JpegBits()
for _ in range(16):
    climb.put("0" + "1" * 11 + "0")  # category 11, +2047, end of block
write("jpeg-dc-overflow.jpg", SOI + dqt(255) + sof(0xC0, 128, 8) + dht(0, 11) + dht(1, 0) + sos(0, 63) + climb.bytes() + EOI)

# ---- GIF ----


def gif_codes(codes, size=3):
    value, count, data = 0, 0, bytearray()
    for code in codes:
        value |= code << count
        count += size
        while count >= 8:
            data.append(value & 0xFF)
            value >>= 8
            count -= 8
    if count:
        data.append(value)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    return blocks + b"\0"


def gif(screen, frame, pixels):
    """Two colours (red, blue); codes of 3 bits, each after a clear code so the size stays."""
    sw, sh = screen
    left, top, fw, fh = frame
    head = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80, 0, 0) + b"\xFF\0\0\0\0\xFF"
    descriptor = b"\x2C" + struct.pack("<HHHHB", left, top, fw, fh, 0)
    codes = []
    for p in pixels:
        codes += [4, p]
    codes.append(5)
    return head + descriptor + b"\x02" + gif_codes(codes) + b"\x3B"


# A 4 x 3 frame whose pixels use colours 0 to 3 of a table of two.
write("gif-index-outside-table.gif", gif((4, 3), (0, 0, 4, 3), [(x + y) % 4 for y in range(3) for x in range(4)]))
# A frame of 4 x 3 at (2, 1) on a screen of 5 x 3: it reaches outside the
# screen and is clipped; the screen around it is transparent.
write("gif-frame-outside-screen.gif", gif((5, 3), (2, 1, 4, 3), [(x + y) % 2 for y in range(3) for x in range(4)]))

# The one that is no error, as ImageMagick lays the frame on its screen:
# NAME.rgba beside it.
CONVERT = "/usr/bin/convert"
source = os.path.join(out, "gif-frame-outside-screen.gif")
subprocess.run([CONVERT, source + "[0]", "-background", "none", "-flatten", "-depth", "8",
                "RGBA:" + source.rsplit(".", 1)[0] + ".rgba"], check=True)

# ---- Beyond the packer's limits (refused from the header, before decoding) ----

# A whole, valid PNG of 40000 x 50 grey pixels.
wide_rows = (b"\0" + b"\x80" * 40000) * 50
write("png-40000x50.png", SIGNATURE + ihdr(40000, 50, 0) + chunk(b"IDAT", zlib.compress(wide_rows, 9)) + IEND)
# A 16-bit PNG header of 8192 x 8192 pixels (its data does not matter: the
# header alone is refused).
write("png16-8192x8192.png", SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 8192, 8192, 16, 6, 0, 0, 0)) +
      chunk(b"IDAT", zlib.compress(b"\0" * 64)) + IEND)
# 35 bytes: a logical screen of 8192 x 8192 with a frame of one pixel.
write("gif-screen-8192x8192.gif", b"GIF89a" + struct.pack("<HHBBB", 8192, 8192, 0x80, 0, 0) + b"\0\0\0\xFF\xFF\xFF" +
      b"\x2C" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00\x3B")
# A whole PNG at the limit, 8192 x 4096 grey pixels: fitting it into
# 8000 x 8000 scales it to 8000 x 4000 within the 32-bit packer's memory.
write("png-8192x4096.png", SIGNATURE + ihdr(8192, 4096, 0) +
      chunk(b"IDAT", zlib.compress(b"".join(b"\0" + bytes([y % 256]) * 8192 for y in range(4096)), 9)) + IEND)
