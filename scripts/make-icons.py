#!/usr/bin/env python3
"""Draws Lumeter's embedded pictures (tool-bar icons, cursors, window icons).

Every picture is drawn here from simple shapes and written as PNG with the
standard library only, so the artwork is reproducible:

    python3 scripts/make-icons.py [output folder, default lumeter/app/images]

It also writes the resource file lumeter_images.qrc beside the folder.

Forms written:
  * tool-bar icons: 22 x 22 RGBA;
  * "fn.png": 16 x 16, 8-bit indexed;
  * cursors and their masks: 32 x 32, 1-bit with the colour table
    (white, black); black marks a drawn pixel (in a mask: a pixel that belongs
    to the cursor), the mask is the picture grown by one pixel so the cursor
    has a white rim;
  * "mark_08_01.png": 32 x 32, 8-bit indexed with 2 colours;
  * window icons "Lumeter.png" and "Quorvel.png": 32 x 32 RGB, no alpha.
"""

import math
import os
import struct
import sys
import zlib

# ------------------------------------------------------------------ PNG files


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _png(width, height, bit_depth, colour_type, rows, palette=None):
    raw = b"".join(b"\x00" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
    if palette is not None:
        out += _chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    out += _chunk(b"IDAT", zlib.compress(raw, 9))
    out += _chunk(b"IEND", b"")
    return out


# ------------------------------------------------------------------- drawing
# Shapes are functions (x, y) -> bool in pixel coordinates (pixel (i, j)
# covers [i, i+1) x [j, j+1)). Colour pictures are sampled 4 x 4 per pixel.


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def seg(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= (w / 2) ** 2
    return inside


def polyline(points, w):
    return union(*[seg(*points[i], *points[i + 1], w) for i in range(len(points) - 1)])


def poly(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return inside


def arc(cx, cy, r, w, a0, a1):
    """Stroke of a circle from angle a0 to a1 (degrees, counter-clockwise, y down)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def grow(shape, d):
    """The shape widened by d pixels (sampled on 8 directions)."""
    offsets = [(d * math.cos(k * math.pi / 4), d * math.sin(k * math.pi / 4)) for k in range(8)]
    return lambda x, y: shape(x, y) or any(shape(x + ox, y + oy) for ox, oy in offsets)


def arrow(x0, y0, x1, y1, w, head):
    a = math.atan2(y1 - y0, x1 - x0)
    bx, by = x1 - head * math.cos(a), y1 - head * math.sin(a)
    nx, ny = -math.sin(a) * head * 0.6, math.cos(a) * head * 0.6
    return union(seg(x0, y0, bx, by, w), poly([(x1, y1), (bx + nx, by + ny), (bx - nx, by - ny)]))


class Canvas:
    def __init__(self, size, background=(0, 0, 0, 0)):
        self.w = self.h = size
        self.px = [[list(background) for _ in range(size)] for _ in range(size)]

    def fill(self, shape, colour, ss=4):
        r, g, b = colour[:3]
        alpha = colour[3] / 255 if len(colour) > 3 else 1.0
        for j in range(self.h):
            for i in range(self.w):
                hits = 0
                for sj in range(ss):
                    for si in range(ss):
                        if shape(i + (si + 0.5) / ss, j + (sj + 0.5) / ss):
                            hits += 1
                if not hits:
                    continue
                a = alpha * hits / (ss * ss)
                p = self.px[j][i]
                out_a = a + p[3] / 255 * (1 - a)
                if out_a <= 0:
                    continue
                for k, c in enumerate((r, g, b)):
                    p[k] = (c * a + p[k] * (p[3] / 255) * (1 - a)) / out_a
                p[3] = out_a * 255

    def outlined(self, shape, colour, outline=(46, 52, 54), width=1.0):
        self.fill(grow(shape, width), outline)
        self.fill(shape, colour)

    def shade(self, shape, colour_at):
        """Fills shape with a colour that depends on the position."""
        for j in range(self.h):
            for i in range(self.w):
                if shape(i + 0.5, j + 0.5):
                    self.px[j][i] = list(colour_at(i + 0.5, j + 0.5)) + [255]

    def rgba(self):
        return [bytes(int(round(max(0, min(255, v)))) for p in row for v in p) for row in self.px]

    def rgb(self):
        return [bytes(int(round(max(0, min(255, v)))) for p in row for v in p[:3]) for row in self.px]


class Bits:
    """A 1-bit picture sampled at pixel centres."""

    def __init__(self, size=32):
        self.size = size
        self.on = [[False] * size for _ in range(size)]

    def fill(self, shape):
        for j in range(self.size):
            for i in range(self.size):
                if shape(i + 0.5, j + 0.5):
                    self.on[j][i] = True

    def grown(self):
        g = Bits(self.size)
        for j in range(self.size):
            for i in range(self.size):
                g.on[j][i] = any(
                    0 <= j + dj < self.size and 0 <= i + di < self.size and self.on[j + dj][i + di]
                    for dj in (-1, 0, 1) for di in (-1, 0, 1))
        return g

    def rows_1bit(self):
        rows = []
        for row in self.on:
            bits = 0
            out = bytearray()
            for i, v in enumerate(row):
                bits = (bits << 1) | (1 if v else 0)
                if i % 8 == 7:
                    out.append(bits)
                    bits = 0
            rows.append(bytes(out))
        return rows


# ------------------------------------------------------------------- colours

DARK = (46, 52, 54)
WHITE = (255, 255, 255)
GREY = (186, 189, 182)
LIGHT = (238, 238, 236)
BLUE = (52, 101, 164)
SKY = (114, 159, 207)
GREEN = (78, 154, 6)
RED = (204, 0, 0)
ORANGE = (245, 121, 0)
YELLOW = (237, 212, 0)
FOLDER = (233, 185, 110)
FOLDER_DARK = (193, 125, 17)

# --------------------------------------------------------- tool-bar pictures


def folder(c, x0, y0, s, body=FOLDER, edge=FOLDER_DARK):
    """An open folder in the box (x0, y0) .. (x0 + s, y0 + s * 0.8)."""
    back = union(rect(x0, y0 + s * 0.12, x0 + s * 0.42, y0 + s * 0.3), rect(x0, y0 + s * 0.22, x0 + s * 0.9, y0 + s * 0.8))
    c.outlined(back, edge, DARK, 0.8)
    front = poly([(x0 + s * 0.18, y0 + s * 0.38), (x0 + s, y0 + s * 0.38), (x0 + s * 0.9, y0 + s * 0.8), (x0, y0 + s * 0.8)])
    c.outlined(front, body, DARK, 0.8)


def floppy(c, x0, y0, s, body=BLUE):
    c.outlined(rrect(x0, y0, x0 + s, y0 + s, s * 0.08), body, DARK, 0.8)
    c.fill(rect(x0 + s * 0.2, y0 + s * 0.06, x0 + s * 0.8, y0 + s * 0.42), WHITE)
    c.fill(rect(x0 + s * 0.25, y0 + s * 0.62, x0 + s * 0.75, y0 + s * 0.96), GREY)
    c.fill(rect(x0 + s * 0.55, y0 + s * 0.67, x0 + s * 0.66, y0 + s * 0.9), DARK)


def pencil(c, x0, y0, x1, y1):
    c.fill(seg(x0, y0, x1, y1, 4.2), DARK)
    c.fill(seg(x0, y0, x1, y1, 2.6), ORANGE)
    a = math.atan2(y1 - y0, x1 - x0)
    tx, ty = x1 + 2.2 * math.cos(a), y1 + 2.2 * math.sin(a)
    nx, ny = -math.sin(a) * 2.1, math.cos(a) * 2.1
    c.fill(poly([(tx, ty), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny)]), (233, 185, 110))
    c.fill(disc(tx, ty, 0.9), DARK)


def marker(c, cx=8.5, cy=8.5, r=5.5):
    c.fill(ring(cx, cy, r - 1.6, r + 0.4), WHITE)
    c.fill(ring(cx, cy, r - 1.0, r), RED)
    c.fill(union(seg(cx - r - 1.5, cy, cx - 2, cy, 1.2), seg(cx + 2, cy, cx + r + 1.5, cy, 1.2),
                 seg(cx, cy - r - 1.5, cx, cy - 2, 1.2), seg(cx, cy + 2, cx, cy + r + 1.5, 1.2)), DARK)


def plus(x, y, s, w):
    return union(seg(x - s, y, x + s, y, w), seg(x, y - s, x, y + s, w))


def cross(x, y, s, w):
    return union(seg(x - s, y - s, x + s, y + s, w), seg(x - s, y + s, x + s, y - s, w))


def circular_arrow(c, cx, cy, r, colour):
    c.outlined(arc(cx, cy, r, 1.8, 40, 320), colour, DARK, 0.6)
    a = math.radians(40)
    hx, hy = cx + r * math.cos(a), cy - r * math.sin(a)
    c.outlined(poly([(hx - 3.0, hy - 0.8), (hx + 2.2, hy - 1.4), (hx + 0.2, hy + 3.4)]), colour, DARK, 0.6)


def magnifier(c, sign):
    c.fill(seg(13.5, 13.5, 19.5, 19.5, 4.6), DARK)
    c.fill(seg(14.5, 14.5, 19, 19, 2.6), (136, 138, 133))
    c.fill(disc(9, 9, 6.6), DARK)
    c.fill(disc(9, 9, 5.4), (220, 232, 245))
    if sign == "+":
        c.fill(plus(9, 9, 3.2, 1.8), BLUE)
    elif sign == "-":
        c.fill(seg(5.8, 9, 12.2, 9, 1.8), BLUE)
    else:
        c.fill(union(seg(9.4, 5.6, 9.4, 12.6, 1.8), seg(7.4, 7.2, 9.4, 5.6, 1.6)), BLUE)


def terminal(c, body):
    c.outlined(rrect(1.5, 3, 20.5, 19, 1.5), body, DARK, 0.8)
    c.fill(rect(2.3, 3.8, 19.7, 6.2), GREY)
    c.fill(polyline([(5, 9), (8.5, 11.5), (5, 14)], 1.6), (138, 226, 52))
    c.fill(seg(10, 15, 15, 15, 1.6), (138, 226, 52))


def draw_icon(name):
    c = Canvas(22)
    if name == "button_ok":
        check = polyline([(4, 11.5), (9, 16.5), (18.5, 5)], 3.4)
        c.outlined(check, GREEN, DARK, 0.9)
    elif name == "configure":
        def gear(extra):
            def inside(x, y):
                dx, dy = x - 11, y - 11
                r = math.hypot(dx, dy)
                a = math.atan2(dy, dx)
                tooth = math.cos(8 * a) > 0.25
                return r <= 6.2 + extra or (tooth and r <= 9 + extra)
            return inside
        c.fill(gear(0.9), DARK)
        c.fill(minus(gear(0), disc(11, 11, 2.6)), (136, 138, 133))
        c.fill(ring(11, 11, 2.6, 3.4), DARK)
    elif name == "draw_vectors":
        c.fill(rect(1, 1, 21, 21), (255, 255, 255, 200))
        for (x0, y0, x1, y1) in [(3, 17, 9, 11), (9, 18, 16, 13), (4, 9, 11, 4), (12, 10, 19, 4)]:
            c.fill(arrow(x0, y0, x1, y1, 1.6, 4.0), BLUE)
    elif name == "exit":
        c.outlined(rect(3, 2, 12, 20), (136, 138, 133), DARK, 0.8)
        c.fill(rect(4.2, 3.2, 10.8, 18.8), (85, 87, 83))
        c.outlined(arrow(8, 11, 20.5, 11, 2.6, 6), RED, DARK, 0.8)
    elif name == "fileopen":
        folder(c, 1, 3, 20)
    elif name == "fileopendark":
        folder(c, 1, 3, 20, body=(136, 138, 133), edge=(85, 87, 83))
    elif name == "filesave":
        floppy(c, 2, 2, 18)
    elif name == "filesaveas":
        floppy(c, 1, 1, 16)
        pencil(c, 19.5, 8, 11.5, 16.5)
    elif name == "graph":
        c.fill(rect(1, 1, 21, 21), (255, 255, 255, 220))
        c.fill(union(seg(3, 2, 3, 19, 1.4), seg(3, 19, 20, 19, 1.4)), DARK)
        pts = [(3 + i * 0.5, 11 - 6 * math.sin(i * 0.5 / 17 * 2 * math.pi)) for i in range(35)]
        c.fill(polyline(pts, 1.6), RED)
    elif name == "help":
        c.outlined(disc(11, 11, 9.5), BLUE, DARK, 0.7)
        c.fill(union(arc(11, 8.3, 3.2, 2.2, -90, 180), seg(11, 11.5, 11, 13.4, 2.2)), WHITE)
        c.fill(disc(11, 16.6, 1.4), WHITE)
    elif name == "info":
        c.outlined(disc(11, 11, 9.5), BLUE, DARK, 0.7)
        c.fill(disc(11, 6.4, 1.5), WHITE)
        c.fill(union(rect(9.9, 9, 12.1, 16.5), rect(8.6, 15.4, 13.4, 16.8), rect(8.6, 9, 11, 10.3)), WHITE)
    elif name.startswith("marker_"):
        marker(c)
        badge = name[len("marker_"):]
        if badge == "add":
            c.outlined(plus(16.5, 16.5, 4, 2.2), GREEN, DARK, 0.8)
        elif badge == "close":
            c.outlined(cross(16.5, 16.5, 3.4, 2.2), RED, DARK, 0.8)
        elif badge == "del":
            c.outlined(seg(12.5, 16.5, 20.5, 16.5, 2.4), RED, DARK, 0.8)
        elif badge == "edit":
            pencil(c, 20.5, 11.5, 13.5, 18.5)
        elif badge == "move":
            for (x1, y1) in [(21, 16), (11, 16), (16, 21), (16, 11)]:
                c.outlined(arrow(16, 16, x1, y1, 1.4, 3.0), BLUE, DARK, 0.5)
        elif badge == "open":
            folder(c, 11, 12, 10.5)
        elif badge == "revise":
            circular_arrow(c, 16, 16, 4, ORANGE)
        elif badge == "revise_all":
            marker(c, 16.5, 5.5, 3.5)
            marker(c, 5.5, 16.5, 3.5)
            circular_arrow(c, 16, 16, 4, ORANGE)
        elif badge == "save":
            floppy(c, 12, 12, 9)
        elif badge == "toggle":
            c.outlined(rrect(10.5, 13, 21, 19.5, 3.2), GREEN, DARK, 0.7)
            c.fill(disc(17.7, 16.25, 2.3), WHITE)
        else:
            raise ValueError(name)
    elif name == "openterm":
        terminal(c, (46, 52, 54))
    elif name == "openterm2":
        terminal(c, (32, 74, 135))
    elif name in ("player_fwd", "player_rew"):
        tri = [poly([(3, 5), (11, 11), (3, 17)]), poly([(11, 5), (19, 11), (11, 17)])]
        shape = union(*tri)
        if name == "player_rew":
            shape = (lambda s: lambda x, y: s(22 - x, y))(shape)
        c.outlined(shape, SKY, DARK, 0.8)
    elif name == "probe":
        c.fill(union(seg(2, 11, 8, 11, 1.2), seg(14, 11, 20, 11, 1.2), seg(11, 2, 11, 8, 1.2), seg(11, 14, 11, 20, 1.2)), DARK)
        c.fill(ring(11, 11, 3.6, 4.6), RED)
        c.fill(disc(11, 11, 1.3), RED)
    elif name == "stop":
        octagon = [(11 + 9.8 * math.cos(math.radians(22.5 + 45 * k)), 11 + 9.8 * math.sin(math.radians(22.5 + 45 * k))) for k in range(8)]
        c.outlined(poly(octagon), RED, DARK, 0.7)
        c.fill(rect(5.5, 9.6, 16.5, 12.4), WHITE)
    elif name == "thumbnail":
        c.outlined(rect(2, 4, 20, 18), WHITE, DARK, 0.8)
        c.fill(rect(3.5, 5.5, 18.5, 16.5), SKY)
        c.fill(disc(14.5, 8.5, 1.8), YELLOW)
        c.fill(poly([(3.5, 16.5), (8.5, 9.5), (12, 13.5), (14, 11.5), (18.5, 16.5)]), GREEN)
    elif name.startswith("viewmag"):
        magnifier(c, name[len("viewmag"):])
    else:
        raise ValueError(name)
    return c


TOOLBAR = [
    "button_ok", "configure", "draw_vectors", "exit", "fileopen", "fileopendark", "filesave", "filesaveas",
    "graph", "help", "info", "marker_add", "marker_close", "marker_del", "marker_edit", "marker_move",
    "marker_open", "marker_revise", "marker_revise_all", "marker_save", "marker_toggle", "openterm",
    "openterm2", "player_fwd", "player_rew", "probe", "stop", "thumbnail", "viewmag+", "viewmag-", "viewmag1",
]

# -------------------------------------------------------------------- cursors


def crosshair(b, cx=10.5, cy=10.5, r=7):
    b.fill(union(seg(cx - r, cy, cx - 2, cy, 1), seg(cx + 2, cy, cx + r, cy, 1),
                 seg(cx, cy - r, cx, cy - 2, 1), seg(cx, cy + 2, cx, cy + r, 1)))


def cursor(name):
    b = Bits()
    if name in ("zoom_in", "zoom_out"):
        b.fill(ring(11.5, 11.5, 6.2, 7.6))
        b.fill(seg(17, 17, 25, 25, 3))
        b.fill(seg(8, 11.5, 15, 11.5, 1.2))
        if name == "zoom_in":
            b.fill(seg(11.5, 8, 11.5, 15, 1.2))
    elif name == "mark_add_cur":
        crosshair(b)
        b.fill(plus(22.5, 22.5, 4, 1.6))
    elif name == "mark_del_cur":
        crosshair(b)
        b.fill(cross(22.5, 22.5, 3.5, 1.6))
    elif name == "mark_edit_cur":
        crosshair(b)
        b.fill(minus(seg(28, 15, 18, 25, 4), seg(28, 15, 18, 25, 1.5)))
        b.fill(poly([(18.5, 22.5), (20.5, 24.5), (16.5, 27)]))
    elif name == "mark_move_cur":
        for (x1, y1) in [(27, 15.5), (4, 15.5), (15.5, 27), (15.5, 4)]:
            b.fill(arrow(15.5, 15.5, x1, y1, 1.2, 4.5))
    elif name == "mark_rev_cur":
        crosshair(b)
        b.fill(arc(22.5, 22.5, 4.5, 1.4, 40, 320))
        a = math.radians(40)
        hx, hy = 22.5 + 4.5 * math.cos(a), 22.5 - 4.5 * math.sin(a)
        b.fill(poly([(hx - 3.0, hy - 0.8), (hx + 2.2, hy - 1.4), (hx + 0.2, hy + 3.4)]))
    elif name == "graph_draw_cur":
        crosshair(b)
        b.fill(union(seg(17.5, 16, 17.5, 28.5, 1), seg(17.5, 28.5, 30, 28.5, 1)))
        b.fill(polyline([(18, 26), (21, 21), (24, 25), (27, 18), (29.5, 20)], 1.1))
    elif name == "mark_08_01":
        b.fill(ring(15.5, 15.5, 5, 6.2))
        b.fill(disc(15.5, 15.5, 1.3))
    else:
        raise ValueError(name)
    return b


CURSORS = ["zoom_in", "zoom_out", "mark_add_cur", "mark_del_cur", "mark_edit_cur", "mark_move_cur",
           "mark_rev_cur", "graph_draw_cur"]

# --------------------------------------------------------------- other forms


def fn_icon():
    """16 x 16, 8-bit indexed: an italic "fn" on a pale tile."""
    c = Canvas(16)
    c.fill(rrect(0.5, 0.5, 15.5, 15.5, 2), LIGHT)
    c.fill(union(arc(7.5, 4.5, 2, 1.3, 20, 180), seg(5.5, 4.5, 4.2, 13.5, 1.4), seg(3, 7.5, 7.5, 7.5, 1.2)), BLUE)
    c.fill(union(seg(9, 8, 8.2, 13.5, 1.4), arc(11, 10, 2, 1.3, 0, 180), seg(13, 10, 12.4, 13.5, 1.4)), BLUE)
    # Quantise to a small palette (transparent corners become the tile colour).
    palette = [LIGHT, BLUE, DARK, WHITE, (160, 180, 210), (200, 210, 225)]
    rows = []
    for row in c.px:
        out = bytearray()
        for p in row:
            a = p[3] / 255
            rgb = [p[k] * a + 255 * (1 - a) for k in range(3)]
            out.append(min(range(len(palette)), key=lambda k: sum((rgb[i] - palette[k][i]) ** 2 for i in range(3))))
        rows.append(bytes(out))
    return _png(16, 16, 8, 3, rows, palette)


def rainbow(t):
    t = max(0.0, min(1.0, t))
    stops = [(0.0, (40, 40, 160)), (0.3, (30, 160, 220)), (0.5, (80, 200, 80)), (0.7, (240, 220, 40)), (1.0, (220, 40, 30))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            u = (t - t0) / (t1 - t0)
            return tuple(c0[k] + (c1[k] - c0[k]) * u for k in range(3))
    return stops[-1][1]


def window_icon(name):
    c = Canvas(32, (24, 30, 48, 255))
    if name == "Lumeter":
        wing = poly([(2, 20), (8, 11), (20, 8), (30, 10), (30, 13), (18, 18), (6, 23)])
        c.shade(wing, lambda x, y: rainbow(1 - x / 32 + (y - 14) / 40))
        c.fill(polyline([(2, 20), (8, 11), (20, 8), (30, 10)], 0.9), WHITE)
        c.fill(ring(22, 24, 3, 4.2), (255, 240, 140))
    else:
        c.shade(rect(0, 0, 32, 32), lambda x, y: rainbow(0.15 + 0.7 * (math.sin(x / 6) * math.cos(y / 7) + 1) / 2))
        for gy in range(5, 32, 9):
            for gx in range(5, 32, 9):
                a = math.sin(gx / 6) + math.cos(gy / 7)
                c.fill(arrow(gx - 3 * math.cos(a), gy - 3 * math.sin(a), gx + 3 * math.cos(a), gy + 3 * math.sin(a), 1.0, 2.4), WHITE)
    return _png(32, 32, 8, 2, c.rgb())


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "lumeter", "app", "images")
    os.makedirs(out_dir, exist_ok=True)
    files = {}
    for name in TOOLBAR:
        files[name + ".png"] = _png(22, 22, 8, 6, draw_icon(name).rgba())
    mono = [(255, 255, 255), (0, 0, 0)]
    for name in CURSORS:
        b = cursor(name)
        files[name + ".png"] = _png(32, 32, 1, 3, b.rows_1bit(), mono)
        files[name + "_mask.png"] = _png(32, 32, 1, 3, b.grown().rows_1bit(), mono)
    mark = cursor("mark_08_01")
    files["mark_08_01.png"] = _png(32, 32, 8, 3, [bytes(1 if v else 0 for v in row) for row in mark.on], mono)
    files["mark_08_01_mask.png"] = _png(32, 32, 1, 3, mark.grown().rows_1bit(), mono)
    files["fn.png"] = fn_icon()
    files["Lumeter.png"] = window_icon("Lumeter")
    files["Quorvel.png"] = window_icon("Quorvel")
    for name, data in sorted(files.items()):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    # The resource file that compiles them in, beside the images folder.
    entries = "".join(f'    <file alias="{n}">images/{n}</file>\n' for n in sorted(files))
    with open(os.path.join(out_dir, "..", "lumeter_images.qrc"), "w", newline="\n") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/embedded">\n' + entries + "</qresource>\n</RCC>\n")
    print(f"{len(files)} pictures written to {out_dir}")


if __name__ == "__main__":
    main()
