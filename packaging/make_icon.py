#!/usr/bin/env python3
"""Draws the application icon of TallowBrook and writes it as a Windows .ico.

The icon is drawn here from geometry alone (no image files): a rounded tile
in tallow yellow with a brook-blue wave across its foot and a candle flame
above it.  Each size is rendered with 4x4 supersampling and stored as a
32-bit BGRA DIB with its AND mask, which every Windows version reads.

usage: make_icon.py OUT.ico
"""
import math
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 256)
SUPER = 4

TILE = (0xF2, 0xC9, 0x6B)      # tallow
TILE_EDGE = (0xB9, 0x86, 0x2C)
WAVE = (0x2E, 0x7D, 0xB8)      # brook
CANDLE = (0xFB, 0xF1, 0xDA)
FLAME = (0xE8, 0x5D, 0x1F)


def inside_rounded_square(x, y, margin, radius):
    lo, hi = margin, 1.0 - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """The colour at (x, y) in the unit square (y down), or None outside."""
    if not inside_rounded_square(x, y, 0.04, 0.2):
        return None
    if not inside_rounded_square(x, y, 0.09, 0.16):
        return TILE_EDGE
    # The brook: a band under a sine curve across the lower third.
    crest = 0.70 + 0.05 * math.sin(x * 2.0 * math.pi * 1.5)
    if y > crest:
        return WAVE
    # The candle: a pillar standing on the wave, and its flame.
    if 0.41 <= x <= 0.59 and 0.42 <= y <= crest:
        return CANDLE
    fx, fy = (x - 0.5) / 0.075, (y - 0.30) / 0.12
    if fx * fx + fy * fy <= 1.0 and y <= 0.40:
        return FLAME
    return TILE


def render(size):
    """Rows bottom-up of BGRA pixels, as a DIB stores them."""
    rows = []
    n = SUPER * SUPER
    for py in range(size - 1, -1, -1):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    c = colour_at((px + (sx + 0.5) / SUPER) / size, (py + (sy + 0.5) / SUPER) / size)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a == 0:
                row += b"\0\0\0\0"
            else:
                row += bytes((b // a, g // a, r // a, a * 255 // n))
        rows.append(bytes(row))
    return rows


def dib(size):
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in rows:
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + b"".join(rows) + bytes(mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = [dib(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for s, data in zip(SIZES, images):
        dim = 0 if s == 256 else s
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
