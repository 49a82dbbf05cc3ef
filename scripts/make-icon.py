#!/usr/bin/env python3
"""Draws the program's 32x32, 16-colour icon (two speech bubbles) as an indexed PNG."""
import struct, sys, zlib

PALETTE = [
    (255, 0, 255),   # 0 transparent key
    (0, 0, 0),       # 1 outline
    (0, 0, 128),     # 2 dark blue
    (0, 0, 255),     # 3 blue
    (0, 128, 255),   # 4 light blue
    (255, 255, 255), # 5 white
    (0, 128, 0),     # 6 green
    (0, 255, 0),     # 7 light green
    (128, 128, 128), # 8 grey
    (192, 192, 192), # 9 silver
    (255, 255, 0),   # 10 yellow
    (128, 0, 0),     # 11 maroon
    (255, 0, 0),     # 12 red
    (0, 128, 128),   # 13 teal
    (128, 0, 128),   # 14 purple
    (128, 128, 0),   # 15 olive
]

W = H = 32
px = [[0] * W for _ in range(H)]

def bubble(x0, y0, x1, y1, fill, tail_left):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            corner = (x in (x0, x1)) and (y in (y0, y1))
            if corner:
                continue
            edge = x in (x0, x1) or y in (y0, y1)
            px[y][x] = 1 if edge else fill
    # tail
    tx = x0 + 3 if tail_left else x1 - 3
    for i in range(4):
        y = y1 + 1 + i
        for x in range(tx - (3 - i), tx + 1) if tail_left else range(tx, tx + (4 - i)):
            if 0 <= y < H and 0 <= x < W:
                px[y][x] = 1 if x in (tx - (3 - i), tx) or i == 3 else fill

bubble(1, 2, 21, 15, 3, True)        # blue bubble, back
for x in (6, 11, 16):
    px[8][x] = px[8][x + 1] = px[9][x] = px[9][x + 1] = 5
bubble(10, 14, 30, 26, 7, False)     # green bubble, front
for x in range(14, 27):
    if x % 3 != 1:
        px[18][x] = 6
        px[22][x] = 6

def chunk(tag, data):
    c = struct.pack(">I", len(data)) + tag + data
    return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

raw = b""
for row in px:
    raw += b"\x00" + bytes((row[i] << 4) | row[i + 1] for i in range(0, W, 2))
png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 4, 3, 0, 0, 0))
png += chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
png += chunk(b"tRNS", bytes([0]))
png += chunk(b"IDAT", zlib.compress(raw, 9))
png += chunk(b"IEND", b"")
open(sys.argv[1] if len(sys.argv) > 1 else "czatowik.png", "wb").write(png)
