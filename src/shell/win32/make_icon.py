#!/usr/bin/env python3
"""Writes PATCHICON, the program's icon: one 32 by 32 image in 16 colours.

A sheet of paper with a folded corner and lines of text, and a green disc with a white
arrow pointing down onto it: an update being put onto a file.

usage: make_icon.py OUT.ico
"""
import struct
import sys

SIZE = 32

# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, NAVY, SILVER, GREY, LIME, WHITE = 0, 2, 4, 7, 8, 10, 15
CLEAR = None  # transparent: AND mask bit set, colour black


def draw():
    """Rows of palette indices (or CLEAR), top row first."""
    px = [[CLEAR] * SIZE for _ in range(SIZE)]

    # The sheet: x 4..22, y 1..29, its top-right corner folded over 7 pixels.
    left, right, top, bottom, fold = 4, 22, 1, 29, 7
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            in_fold = x > right - fold and y < top + fold and (x - (right - fold)) > (y - top)
            if in_fold:
                continue
            edge = x in (left, right) or y in (top, bottom) or (x - (right - fold)) == (y - top)
            px[y][x] = BLACK if edge else WHITE
    # The folded-over flap.
    for y in range(top, top + fold + 1):
        for x in range(right - fold, right + 1):
            d = x - (right - fold)
            if d <= y - top:
                on_edge = x == right - fold or y == top + fold or d == y - top
                px[y][x] = BLACK if on_edge else SILVER
    # Lines of text.
    for y, length in ((6, 9), (10, 12), (13, 13), (16, 9), (19, 7), (22, 5)):
        for x in range(left + 3, left + 3 + length):
            px[y][x] = NAVY

    # The disc: centre (22, 22), radius 8.5, with a dark rim and a lighter highlight.
    cx, cy = 22, 22
    for y in range(SIZE):
        for x in range(SIZE):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if d2 <= 8.5 ** 2:
                px[y][x] = BLACK if d2 > 7.5 ** 2 else GREEN
                if d2 <= 7.5 ** 2 and (x - cx + 3) ** 2 + (y - cy + 3) ** 2 <= 6:
                    px[y][x] = LIME
    # The arrow: a shaft and a head, pointing down.
    for y in range(16, 23):
        for x in range(21, 24):
            px[y][x] = WHITE
    for row, half in enumerate(range(4, -1, -1)):
        for x in range(cx - half, cx + half + 1):
            px[23 + row][x] = WHITE
    # A grey shadow along the sheet's lower and right edges, outside it.
    for x in range(left + 1, right + 2):
        if px[bottom + 1][x] is CLEAR:
            px[bottom + 1][x] = GREY
    for y in range(top + fold + 1, bottom + 2):
        if px[y][right + 1] is CLEAR:
            px[y][right + 1] = GREY
    return px


def icon_bytes(px):
    # DIB rows go bottom-up; 4 bits per pixel, high nibble first; each row is 16 bytes.
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):
        for x in range(0, SIZE, 2):
            a = row[x] if row[x] is not CLEAR else 0
            b = row[x + 1] if row[x + 1] is not CLEAR else 0
            xor.append((a << 4) | b)
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if row[x] is CLEAR else 0)
        mask += struct.pack(">I", bits)  # 4 bytes, already a multiple of 4
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(icon_bytes(draw()))


if __name__ == "__main__":
    main()
