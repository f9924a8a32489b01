#!/usr/bin/env python3
"""Draws the application icon set: a gold badge with the initial "V".

Writes icons/<n>x<n>.png (16 to 256), icons/128x128@2x.png and icons/icon.ico (PNG images) next
to this script. Standard library only: pixels are supersampled and written with zlib.
"""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
SIZES = [16, 24, 32, 48, 64, 128, 256]
SS = 4  # supersampling per axis

GOLD_LIGHT = (247, 205, 92)
GOLD_DARK = (196, 138, 24)
RIM = (122, 80, 10)
LETTER = (255, 252, 240)


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def inside_v(x, y):
    """The letter V in unit coordinates: two strokes meeting at the bottom."""
    if y > 0.75 or y < 0.26:
        return False
    stroke = 0.07
    return (segment_distance(x, y, 0.28, 0.27, 0.5, 0.72) <= stroke or
            segment_distance(x, y, 0.72, 0.27, 0.5, 0.72) <= stroke)


def pixel(px, py, size):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SS):
        for sx in range(SS):
            x = (px + (sx + 0.5) / SS) / size
            y = (py + (sy + 0.5) / SS) / size
            d = math.hypot(x - 0.5, y - 0.5)
            if d > 0.48:
                continue
            if d > 0.43:
                colour = RIM
            elif inside_v(x, y):
                colour = LETTER
            else:
                k = min(1.0, max(0.0, (x + y) / 2))  # light top-left to dark bottom-right
                colour = tuple(GOLD_LIGHT[i] + (GOLD_DARK[i] - GOLD_LIGHT[i]) * k for i in range(3))
            acc[0] += colour[0]
            acc[1] += colour[1]
            acc[2] += colour[2]
            acc[3] += 1
    n = SS * SS
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
            round(255 * acc[3] / n))


def png(size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x, y, size))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def main():
    os.makedirs(HERE, exist_ok=True)
    made = {}
    for size in SIZES:
        made[size] = png(size)
        with open(os.path.join(HERE, f"{size}x{size}.png"), "wb") as out:
            out.write(made[size])
    with open(os.path.join(HERE, "128x128@2x.png"), "wb") as out:
        out.write(made[256])
    with open(os.path.join(HERE, "icon.ico"), "wb") as out:
        out.write(ico([(s, made[s]) for s in (16, 24, 32, 48, 64, 256)]))


if __name__ == "__main__":
    main()
