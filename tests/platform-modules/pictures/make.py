#!/usr/bin/env python3
"""Writes the pictures of the resource tests beside this script (standard library only): bitmaps
that need 4, 8 and 24 bits per pixel, at odd widths, and two icon images with transparency."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    """`pixel(x, y)` gives (r, g, b, a)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                   for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    # Every pixel another colour: 299 colours, 24 bits.
    write_png("many-colors.png", 23, 13,
              lambda x, y: ((x * 11) & 255, (y * 19) & 255, (x * y * 7 + 3) & 255, 255))
    # 40 colours: 8 bits.
    write_png("mid-colors.png", 9, 5, lambda x, y: (x * 25, 200 - y * 30, (x + y) % 8 * 30, 255))
    # Three colours: 4 bits, odd width.
    colors = [(255, 0, 0, 255), (0, 128, 0, 255), (10, 20, 30, 255)]
    write_png("few-colors.png", 5, 3, lambda x, y: colors[(x + 2 * y) % 3])

    def icon(size):
        def pixel(x, y):
            d = (x + 0.5 - size / 2) ** 2 + (y + 0.5 - size / 2) ** 2
            if d > (size / 2) ** 2:
                return (0, 0, 0, 0)          # outside the disc: transparent
            if x < size // 2:
                return (255, 255, 0, 255)
            return (0, 0, 255, 255) if y < size // 2 else (255, 255, 255, 255)
        return pixel

    write_png("icon-32.png", 32, 32, icon(32))
    write_png("icon-16.png", 16, 16, icon(16))


if __name__ == "__main__":
    main()
