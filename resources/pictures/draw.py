#!/usr/bin/env python3
"""Draws the product's pictures as PNG files beside this script.

The pictures are small pixel art: the rotation pictures of the dialog library (a handheld turned
by 0, 90, 180 and 270 degrees, its screen content kept upright) and the navigation pad's icons
and hit map of the display filter. The PNG files are kept in the source tree; run this script
again after changing a drawing. Only the standard library is needed.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
BODY = (64, 64, 64, 255)
EDGE = (32, 32, 32, 255)
KEY = (160, 160, 160, 255)
SCREEN = (224, 240, 255, 255)
TITLE = (0, 0, 160, 255)
TEXT = (128, 128, 128, 255)
DISC = (208, 208, 208, 255)
RIM = (96, 96, 96, 255)
ARROW = (48, 48, 48, 255)
LIT = (0, 96, 255, 255)
BUTTON = (160, 160, 160, 255)
SHINE = (240, 240, 240, 255)
SHADE = (80, 80, 80, 255)


class Canvas:
    def __init__(self, width, height, fill=CLEAR):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, color):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = color

    def rect(self, left, top, right, bottom, color):
        """Fills [left, right) x [top, bottom)."""
        for y in range(top, bottom):
            for x in range(left, right):
                self.put(x, y, color)

    def disc(self, cx, cy, radius, color):
        """Fills the pixels whose centres lie within `radius` of (cx, cy)."""
        for y in range(self.height):
            for x in range(self.width):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.put(x, y, color)

    def polygon(self, points, color):
        """Fills the pixels whose centres lie inside the polygon."""
        for y in range(self.height):
            for x in range(self.width):
                if inside(points, x + 0.5, y + 0.5):
                    self.put(x, y, color)

    def turned(self, degrees):
        """The canvas turned clockwise by 0, 90, 180 or 270 degrees."""
        result = self
        for _ in range(degrees // 90):
            turned = Canvas(result.height, result.width)
            for y in range(result.height):
                for x in range(result.width):
                    turned.pixels[x][result.height - 1 - y] = result.pixels[y][x]
            result = turned
        return result

    def write_png(self, name):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


def inside(points, x, y):
    result = False
    for i in range(len(points)):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % len(points)]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


# ---- Rotation pictures ---------------------------------------------------------------------
# Each device is drawn upright with its screen rectangle; the picture turns the body and keeps
# the screen's content upright, as the user sees it with the device turned.

def portrait_device():
    """A handheld of a 240 x 320 panel: 16 x 26, screen above a row of buttons."""
    c = Canvas(16, 26, WHITE)
    c.rect(0, 0, 16, 26, BODY)
    for x, y in ((0, 0), (15, 0), (0, 25), (15, 25)):
        c.put(x, y, WHITE)
    c.rect(6, 20, 10, 24, KEY)          # the round button, drawn square at this size
    c.put(6, 20, BODY); c.put(9, 20, BODY); c.put(6, 23, BODY); c.put(9, 23, BODY)
    c.rect(2, 21, 4, 23, KEY)
    c.rect(12, 21, 14, 23, KEY)
    return c, (2, 2, 14, 18)


def landscape_device():
    """A handheld of a landscape panel: 26 x 19, screen left of a column of buttons."""
    c = Canvas(26, 19, WHITE)
    c.rect(0, 0, 26, 19, BODY)
    for x, y in ((0, 0), (25, 0), (0, 18), (25, 18)):
        c.put(x, y, WHITE)
    c.rect(21, 7, 25, 11, KEY)
    c.put(21, 7, BODY); c.put(24, 7, BODY); c.put(21, 10, BODY); c.put(24, 10, BODY)
    c.rect(22, 2, 24, 4, KEY)
    c.rect(22, 14, 24, 16, KEY)
    return c, (2, 2, 20, 17)


def clamshell_device():
    """A handheld of a 640 x 240 panel: 26 x 19, a wide screen above a keyboard."""
    c = Canvas(26, 19, WHITE)
    c.rect(0, 0, 26, 19, BODY)
    c.rect(0, 11, 26, 12, EDGE)         # the hinge
    for y in (13, 15, 17):
        for x in range(2 + (y // 2) % 2, 24, 2):
            c.put(x, y, KEY)
    return c, (2, 2, 24, 10)


def rotation_picture(device, degrees, name):
    body, box = device()
    turned = body.turned(degrees)
    # The screen's place in the turned picture.
    corners = []
    for x, y in ((box[0], box[1]), (box[2] - 1, box[3] - 1)):
        cw, ch = body.width, body.height
        for _ in range(degrees // 90):
            x, y = ch - 1 - y, x
            cw, ch = ch, cw
        corners.append((x, y))
    (x1, y1), (x2, y2) = corners
    left, right = min(x1, x2), max(x1, x2) + 1
    top, bottom = min(y1, y2), max(y1, y2) + 1
    turned.rect(left, top, right, bottom, SCREEN)
    turned.rect(left, top, right, top + 2, TITLE)
    for y in range(top + 4, bottom - 1, 3):
        turned.rect(left + 1, y, right - 1 - (y % 4), y + 1, TEXT)
    turned.write_png(name)


# ---- Navigation pad ------------------------------------------------------------------------
# A 32 x 32 disc: a round centre button ringed by four edge arrows and four corner arrows; each
# state lights its zone. Zones follow the hit map's bands: 0-9, 10-21, 22-31 each way.

EDGE_ARROWS = {
    "top": [(16, 1.5), (21.5, 8), (10.5, 8)],
    "bottom": [(16, 30.5), (10.5, 24), (21.5, 24)],
    "left": [(1.5, 16), (8, 10.5), (8, 21.5)],
    "right": [(30.5, 16), (24, 21.5), (24, 10.5)],
}
CORNER_ARROWS = {
    "top-left": [(4, 4), (10, 5.5), (5.5, 10)],
    "top-right": [(28, 4), (26.5, 10), (22, 5.5)],
    "bottom-left": [(4, 28), (5.5, 22), (10, 26.5)],
    "bottom-right": [(28, 28), (22, 26.5), (26.5, 22)],
}


def large_pad(lit=None, pressed=False):
    c = Canvas(32, 32)
    c.disc(16, 16, 16, RIM)
    c.disc(16, 16, 15, DISC)
    for zone, points in list(EDGE_ARROWS.items()) + list(CORNER_ARROWS.items()):
        c.polygon(points, LIT if zone == lit else ARROW)
    # The centre button, raised (light above, shade below) or pressed (the other way round).
    c.disc(16, 16, 6, SHADE if not pressed else SHINE)
    c.disc(15.5 if not pressed else 16.5, 15.5 if not pressed else 16.5, 5,
           SHINE if not pressed else SHADE)
    c.disc(16, 16, 4.5, BUTTON if not pressed else LIT)
    return c


def small_pad(pressed=False, magnifier=False):
    c = Canvas(16, 16)
    c.disc(8, 8, 8, RIM)
    c.disc(8, 8, 7, SHADE if not pressed else SHINE)
    c.disc(7.5 if not pressed else 8.5, 7.5 if not pressed else 8.5, 6,
           SHINE if not pressed else SHADE)
    c.disc(8, 8, 5.5, BUTTON if not pressed else LIT)
    if magnifier:
        c.disc(7, 7, 3.5, BLACK)
        c.disc(7, 7, 2.5, WHITE)
        c.polygon([(9, 10), (10, 9), (13, 12), (12, 13)], BLACK)
    else:
        c.disc(8, 8, 1.5, ARROW if not pressed else WHITE)
    return c


def hit_map():
    """The pad's zones by colour, in bands 0-9, 10-21 and 22-31 each way."""
    bands = [(0, 10), (10, 22), (22, 32)]
    colors = [
        [(255, 0, 255), (255, 255, 255), (0, 255, 0)],
        [(0, 255, 255), (128, 128, 128), (0, 0, 255)],
        [(255, 0, 0), (0, 0, 0), (255, 255, 0)],
    ]
    c = Canvas(32, 32)
    for row, (top, bottom) in enumerate(bands):
        for column, (left, right) in enumerate(bands):
            c.rect(left, top, right, bottom, colors[row][column] + (255,))
    return c


def main():
    for degrees in (0, 90, 180, 270):
        rotation_picture(portrait_device, degrees, "rotate-portrait-%d.png" % degrees)
        rotation_picture(landscape_device, degrees, "rotate-landscape-%d.png" % degrees)
        rotation_picture(clamshell_device, degrees, "rotate-clamshell-%d.png" % degrees)
    large_pad().write_png("pad-idle.png")
    large_pad(pressed=True).write_png("pad-centre.png")
    for zone in list(EDGE_ARROWS) + list(CORNER_ARROWS):
        large_pad(lit=zone).write_png("pad-%s.png" % zone)
    small_pad().write_png("pad-small.png")
    small_pad(pressed=True).write_png("pad-small-pressed.png")
    small_pad(magnifier=True).write_png("pad-small-zoom.png")
    hit_map().write_png("pad-hit-map.png")


if __name__ == "__main__":
    main()
