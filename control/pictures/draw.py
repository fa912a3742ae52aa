#!/usr/bin/env python3
"""Draws the launchers' icons as PNG files beside this script.

Each launcher has one icon of a 32 x 32 and a 16 x 16 image in 256 colours: ZEPZoom a
magnifying glass, ZEPMenu a popup menu with its chosen row lit, ZEPPower the power sign. The
pictures are shaded, so that each image has more than 16 colours and the resource compiler
stores it with 8 bits per pixel. Run this script again after changing a drawing; only the
standard library is needed.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = (0, 0, 0, 0)


def mix(a, b, t):
    """The colour t of the way from a to b (t clamped to 0 ... 1), opaque."""
    t = max(0.0, min(1.0, t))
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3)) + (255,)


class Image:
    def __init__(self, size):
        self.size = size
        self.pixels = [[CLEAR] * size for _ in range(size)]

    def paint(self, inside, colour):
        """Sets every pixel whose centre (in units of the image's size) is inside the shape.

        `inside(x, y)` gets the centre scaled to 0 ... 1; `colour(x, y)` likewise.
        """
        for row in range(self.size):
            for column in range(self.size):
                x = (column + 0.5) / self.size
                y = (row + 0.5) / self.size
                if inside(x, y):
                    self.pixels[row][column] = colour(x, y)

    def colours(self):
        """The colour table the resource compiler builds: the opaque colours, and black for
        the transparent pixels."""
        found = set()
        for row in self.pixels:
            for pixel in row:
                found.add(pixel[:3] if pixel[3] >= 128 else (0, 0, 0))
        return len(found)

    def write_png(self, name):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
               chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(png)


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def ring(cx, cy, inner, outer):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def box(left, top, right, bottom):
    return lambda x, y: left <= x < right and top <= y < bottom


def bar(x0, y0, x1, y1, half_width):
    """A stroke from (x0, y0) to (x1, y1) with round ends."""
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= half_width * half_width
    return inside


def zoom(size):
    """A magnifying glass: a sky-blue lens with a highlight, a steel rim and a wooden handle."""
    image = Image(size)
    image.paint(bar(0.58, 0.58, 0.88, 0.88, 0.09),
                lambda x, y: mix((150, 90, 40), (70, 35, 10), (x + y) / 2 - 0.3))
    image.paint(disc(0.4, 0.4, 0.36),
                lambda x, y: mix((230, 230, 240), (70, 80, 100), (x + y) / 1.1))
    image.paint(disc(0.4, 0.4, 0.27),
                lambda x, y: mix((235, 248, 255), (40, 120, 220),
                                 math.hypot(x - 0.3, y - 0.3) / 0.36))
    return image


def menu(size):
    """A popup menu: a white panel with a shadow, rows of text, the chosen row lit in blue."""
    image = Image(size)
    image.paint(box(0.16, 0.12, 0.94, 0.96), lambda x, y: mix((120, 120, 120), (40, 40, 40), y))
    image.paint(box(0.06, 0.04, 0.86, 0.88), lambda x, y: mix((255, 255, 255), (200, 205, 215), y))
    image.paint(box(0.06, 0.38, 0.86, 0.56), lambda x, y: mix((90, 160, 255), (0, 50, 170), x))
    for top in (0.14, 0.26, 0.44, 0.66, 0.76):
        lit = 0.38 <= top < 0.56
        image.paint(box(0.16, top, 0.7, top + 0.06),
                    (lambda x, y: mix((255, 255, 255), (220, 235, 255), x)) if lit else
                    (lambda x, y: mix((20, 20, 20), (130, 130, 130), x)))
    return image


def power(size):
    """The power sign: an open green ring and its bar, on a dark round button."""
    image = Image(size)
    image.paint(disc(0.5, 0.5, 0.48),
                lambda x, y: mix((90, 90, 100), (20, 20, 25), math.hypot(x - 0.35, y - 0.3) / 0.7))
    open_top = lambda x, y: not (abs(x - 0.5) < 0.13 and y < 0.5)
    in_ring = ring(0.5, 0.54, 0.2, 0.3)
    image.paint(lambda x, y: in_ring(x, y) and open_top(x, y),
                lambda x, y: mix((170, 255, 140), (0, 140, 30), y))
    image.paint(bar(0.5, 0.17, 0.5, 0.5, 0.065),
                lambda x, y: mix((190, 255, 160), (20, 170, 50), y * 1.6))
    return image


def main():
    for name, draw in (("zoom", zoom), ("menu", menu), ("power", power)):
        for size in (32, 16):
            image = draw(size)
            count = image.colours()
            if not 16 < count <= 256:
                raise SystemExit(f"{name}-{size}.png has {count} colours, not 17 to 256")
            image.write_png(f"{name}-{size}.png")


if __name__ == "__main__":
    main()
