#!/usr/bin/env python3
"""Draws the program's artwork: resources/icon64.png, resources/logo.png, resources/icon.ico.

The icon is a clock face on a blue rounded square; the logo puts the same mark beside a bar
of the brand blue. Pure standard library, so the artwork can be redrawn anywhere.
"""
import math
import struct
import zlib
from pathlib import Path

BLUE = (45, 140, 255)
DARK = (21, 91, 181)
WHITE = (255, 255, 255)


def png_bytes(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x + 0.5, y + 0.5))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def coverage(distance):
    """Anti-aliasing: 1 inside, 0 outside, linear across one pixel of edge."""
    return max(0.0, min(1.0, 0.5 - distance))


def rounded_square(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return math.hypot(x - cx, y - cy) - radius


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def mark(x, y, size):
    """The clock mark in a size x size square: RGBA."""
    s = size / 64.0
    background = coverage(rounded_square(x, y, size, 12 * s))
    centre = size / 2
    ring = coverage(abs(math.hypot(x - centre, y - centre) - 20 * s) - 2.5 * s)
    hour = coverage(segment_distance(x, y, centre, centre, centre, centre - 12 * s) - 2.5 * s)
    minute = coverage(segment_distance(x, y, centre, centre, centre + 11 * s, centre + 6 * s) - 2 * s)
    white = max(ring, hour, minute)
    colour = tuple(round(b * (1 - white) + w * white) for b, w in zip(BLUE, WHITE))
    return (*colour, round(255 * background))


def logo(x, y):
    if x < 50:
        return mark(x, y, 50)
    # A bold bar and a thin line: an abstract word mark in the brand colours.
    bar = coverage(rounded_square(x - 60, y - 12, 110, 6) if y < 34 and x < 172 else 99)
    line = 1.0 if 40 <= y < 43 and 60 <= x < 150 else 0.0
    if bar > 0:
        return (*BLUE, round(255 * bar))
    if line:
        return (*DARK, 255)
    return (0, 0, 0, 0)


def ico_bytes(png):
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 64, 64, 0, 0, 1, 32, len(png), 6 + 16)
    return header + entry + png


def main():
    out = Path(__file__).resolve().parent.parent / "resources"
    icon = png_bytes(64, 64, lambda x, y: mark(x, y, 64))
    (out / "icon64.png").write_bytes(icon)
    (out / "logo.png").write_bytes(png_bytes(360, 100, lambda x, y: logo(x / 2, y / 2)))
    (out / "icon.ico").write_bytes(ico_bytes(icon))


if __name__ == "__main__":
    main()
