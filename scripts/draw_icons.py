#!/usr/bin/env python3
"""Draws the page's images and the application icons as pixel art, and the
page's small line icons as antialiased masks.

Each picture is drawn on a small grid and scaled up by whole pixels; each line
icon is filled from its outline with 4 × 4 samples a pixel. The files can be
redrawn from here at any time: python3 scripts/draw_icons.py
Only the standard library is used: PNG files are written with zlib and struct.
"""
import math
import os
import re
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rgb(hexcode, a=255):
    h = hexcode.lstrip("#")
    return (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16), a)


class Grid:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[None] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.px[y][x]
        return None

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def hline(self, x0, x1, y, c):
        self.rect(x0, y, x1, y, c)

    def vline(self, x, y0, y1, c):
        self.rect(x, y0, x, y1, c)

    def fill(self, test, colour):
        for y in range(self.h):
            for x in range(self.w):
                c = colour(x, y) if test(x, y) else None
                if c is not None:
                    self.set(x, y, c)

    def clear(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = None

    def outline(self, factor=0.42):
        """Darkens every drawn pixel that touches the transparent ground."""
        edge = []
        for y in range(self.h):
            for x in range(self.w):
                if self.px[y][x] is None:
                    continue
                if any(self.get(x + dx, y + dy) is None for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                    edge.append((x, y))
        for x, y in edge:
            r, g, b, a = self.px[y][x]
            self.px[y][x] = (int(r * factor), int(g * factor), int(b * factor), a)

    def scaled(self, k):
        out = Grid(self.w * k, self.h * k)
        for y in range(out.h):
            for x in range(out.w):
                out.px[y][x] = self.px[y // k][x // k]
        return out

    def padded(self, w, h):
        """The picture centred on a larger transparent ground."""
        out = Grid(w, h)
        ox, oy = (w - self.w) // 2, (h - self.h) // 2
        for y in range(self.h):
            for x in range(self.w):
                out.px[y + oy][x + ox] = self.px[y][x]
        return out


def png_file(w, h, colour_type, raw):
    """A PNG of 8-bit samples from its filtered rows."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def png_bytes(grid):
    raw = bytearray()
    for row in grid.px:
        raw.append(0)
        for c in row:
            raw.extend(c if c is not None else (0, 0, 0, 0))
    return png_file(grid.w, grid.h, 6, raw)


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    print("wrote", path)


# ---------------------------------------------------------------- locker


def locker(n):
    """A brown wooden locker with two doors, on a grid of n × n (n ≥ 16)."""
    g = Grid(n, n)
    s = n / 32.0

    def u(v):
        return int(round(v * s))

    wood = rgb("#9a6434")
    wood_light = rgb("#b97c45")
    wood_dark = rgb("#6e4322")
    trim = rgb("#5a3519")
    metal = rgb("#b9bec4")
    metal_dark = rgb("#7d848c")
    gold = rgb("#e0b24a")
    slot = rgb("#2e1b0c")

    x0, x1, y0, y1 = u(6), u(26) - 1, u(3), u(28) - 1
    g.rect(x0, y0, x1, y1, wood)
    # Planks run upright; every fourth column is a shade lighter or darker.
    for x in range(x0 + 1, x1):
        if (x - x0) % max(2, u(4)) == 0:
            g.vline(x, y0 + 1, y1 - 1, wood_light)
        elif (x - x0) % max(2, u(4)) == 1 and n >= 32:
            g.vline(x, y0 + 1, y1 - 1, wood_dark)
    # Top and bottom boards.
    g.rect(x0, y0, x1, y0 + max(1, u(2)) - 1, trim)
    g.rect(x0, y1 - max(1, u(2)) + 1, x1, y1, trim)
    # The split between the two doors.
    mid = (x0 + x1 + 1) // 2
    g.vline(mid, y0, y1, trim)
    if n >= 32:
        g.vline(mid - 1, y0 + 2, y1 - 2, wood_dark)
    # Vents near the top of each door.
    for vy in range(3):
        yy = y0 + u(4) + vy * max(2, u(2))
        g.hline(x0 + u(2), mid - u(2), yy, slot)
        g.hline(mid + u(2), x1 - u(2), yy, slot)
    # Hinges on the outer edges.
    for hy in (u(9), u(21)):
        g.rect(x0, hy, x0 + max(0, u(1)), hy + max(0, u(2) - 1), metal)
        g.rect(x1 - max(0, u(1)), hy, x1, hy + max(0, u(2) - 1), metal)
    # Handles and the lock plate.
    hy0, hy1 = u(14), u(18)
    g.rect(mid - max(1, u(2)), hy0, mid - max(1, u(2)) + max(0, u(1) - 1), hy1, metal)
    g.rect(mid + max(1, u(2)) - max(0, u(1) - 1), hy0, mid + max(1, u(2)), hy1, metal)
    g.rect(mid - max(0, u(1)), u(19), mid + max(0, u(1)), u(22), gold)
    g.set(mid, u(20) + (1 if n >= 32 else 0), slot)
    if n >= 32:
        g.vline(mid - 2, hy0, hy1, metal_dark)
    # Feet.
    g.rect(x0 + u(1), y1 + 1, x0 + u(3), y1 + max(1, u(2)), trim)
    g.rect(x1 - u(3), y1 + 1, x1 - u(1), y1 + max(1, u(2)), trim)
    g.outline()
    return g


# ---------------------------------------------------------------- part icons


def cog():
    """A silver cog wheel, 22 × 24 before scaling."""
    w, h = 22, 24
    g = Grid(w, h)
    cx, cy = 10.5, 11.5
    light, mid, dark, deep = rgb("#eef1f4"), rgb("#bcc3cb"), rgb("#8a929b"), rgb("#5d646c")

    def inside(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy)
        if r < 3.2:
            return False
        if r <= 7.2:
            return True
        if r <= 10.4:
            a = (math.degrees(math.atan2(dy, dx)) + 360 + 22.5) % 45
            return 9 <= a <= 36
        return False

    def shade(x, y):
        r = math.hypot(x - cx, y - cy)
        d = (x - cx) + (y - cy)
        if r < 4.4:
            return deep
        if d < -6:
            return light
        if d < 2:
            return mid
        return dark

    g.fill(inside, shade)
    g.outline(0.5)
    return g


def backpack():
    """A brown leather backpack, 28 × 27 before scaling."""
    g = Grid(28, 27)
    leather, light, dark = rgb("#8c5a30"), rgb("#ad7442"), rgb("#633c1d")
    strap, gold, stitch = rgb("#4e2e15"), rgb("#e0b24a"), rgb("#c99463")
    # Carrying loop.
    for x in range(11, 17):
        g.set(x, 1, strap)
    g.rect(10, 1, 10, 5, strap)
    g.rect(17, 1, 17, 5, strap)
    # Body with rounded corners.
    g.fill(lambda x, y: 5 <= x <= 22 and 5 <= y <= 25 and not ((x in (5, 22)) and (y in (5, 25))), lambda x, y: light if x < 9 else leather)
    # Side pockets.
    g.rect(2, 13, 5, 23, dark)
    g.rect(22, 13, 25, 23, dark)
    g.rect(3, 14, 4, 14, stitch)
    g.rect(23, 14, 24, 14, stitch)
    # Flap over the top half, rounded at its foot.
    g.fill(lambda x, y: 6 <= x <= 21 and 5 <= y <= 13 and not (y == 13 and x in (6, 21)), lambda x, y: dark)
    for x in range(7, 21, 2):
        g.set(x, 12, stitch)
    # Straps and buckle.
    g.rect(12, 13, 15, 19, strap)
    g.rect(11, 15, 16, 17, gold)
    g.rect(13, 16, 14, 16, strap)
    # Lower pocket seam.
    for x in range(8, 20, 2):
        g.set(x, 21, stitch)
    g.outline()
    return g


def spellbook():
    """A closed spell book with a purple cover, a star and a crescent."""
    g = Grid(28, 28)
    cover, light, dark = rgb("#6a35a0"), rgb("#8a52c2"), rgb("#44206a")
    pages, page_line, gold = rgb("#f1e6c8"), rgb("#cdbb8e"), rgb("#f0c24e")
    # Pages show along the right and bottom edges.
    g.rect(6, 5, 24, 25, pages)
    for y in range(7, 25, 2):
        g.hline(21, 24, y, page_line)
    g.hline(7, 23, 24, page_line)
    # Cover and spine.
    g.rect(3, 2, 21, 23, cover)
    g.rect(3, 2, 6, 23, dark)
    g.vline(7, 2, 23, light)
    for y in (5, 20):
        g.hline(3, 6, y, gold)
    # Gold corners.
    for x, y in ((20, 2), (21, 2), (21, 3), (20, 23), (21, 23), (21, 22)):
        g.set(x, y, gold)
    # A five-pointed star.
    cx, cy = 13.5, 10.0

    def star(x, y):
        dx, dy = x + 0.5 - cx, y + 0.5 - cy
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx) + math.pi / 2
        k = (a % (2 * math.pi / 5)) / (2 * math.pi / 5)
        edge = 4.2 * (0.45 + 0.55 * abs(2 * k - 1) ** 1.6)
        return r <= edge

    g.fill(star, lambda x, y: gold)
    # A crescent below it.
    g.fill(
        lambda x, y: math.hypot(x + 0.5 - 14, y + 0.5 - 18) <= 3.3 and math.hypot(x + 0.5 - 15.6, y + 0.5 - 17) > 2.7,
        lambda x, y: gold,
    )
    g.outline()
    return g


def old_map():
    """An old map marked with a red cross, 29 × 29 before scaling."""
    g = Grid(29, 29)
    paper, shade, roll = rgb("#e8d5a4"), rgb("#d2b97f"), rgb("#bf9f62")
    ink, water, land, red = rgb("#7a5a30"), rgb("#7fb0c9"), rgb("#8fb56a"), rgb("#d23a2a")
    g.rect(3, 5, 25, 23, paper)
    # Ragged side edges.
    for y in range(5, 24, 3):
        g.clear(3, y)
        g.clear(25, y + 1)
    # Rolled ends above and below.
    g.rect(2, 3, 26, 5, roll)
    g.hline(2, 26, 4, shade)
    g.rect(2, 23, 26, 25, roll)
    g.hline(2, 26, 24, shade)
    # A lake and a patch of forest.
    g.fill(lambda x, y: ((x - 8.5) / 3.2) ** 2 + ((y - 10) / 2.2) ** 2 <= 1, lambda x, y: water)
    g.fill(lambda x, y: ((x - 20) / 3.0) ** 2 + ((y - 18.5) / 2.2) ** 2 <= 1, lambda x, y: land)
    # A dotted trail to the cross.
    for x, y in ((6, 18), (8, 17), (10, 17), (12, 16), (14, 15), (15, 13), (16, 11)):
        g.set(x, y, ink)
    # The red cross.
    for i in range(-2, 3):
        g.set(18 + i, 9 + i, red)
        g.set(18 + i, 9 - i, red)
        g.set(19 + i, 9 + i, red)
        g.set(19 + i, 9 - i, red)
    g.outline()
    return g


# ---------------------------------------------------------------- line icons

# The page's small icons, on the 24 × 24 grid they were designed on. Each is a
# list of shapes ("path" with SVG path data, "circle" cx cy r, "rect" x y w h
# rx) painted as a whole: filled, or stroked with the given width, line caps
# ("round" or "butt") and joins ("round" or "miter"). The page shows them as
# CSS masks, so only their coverage matters: they are written as white with
# alpha, and take the colour of the text around them.
LINE_ICONS = {
    "check": {"stroke": 2.5, "cap": "round", "join": "round", "shapes": [("path", "M5 12.5l4.5 4.5L19 7.5")]},
    "sync": {
        "fill": True,
        "shapes": [
            (
                "path",
                "M12 4V1L8 5l4 4V6c3.31 0 6 2.69 6 6 0 1.01-.25 1.97-.7 2.8l1.46 1.46C19.54 15.03 20 13.57 20 12"
                "c0-4.42-3.58-8-8-8zm0 14c-3.31 0-6-2.69-6-6 0-1.01.25-1.97.7-2.8L5.24 7.74C4.46 8.97 4 10.43 4 12"
                "c0 4.42 3.58 8 8 8v3l4-4-4-4v3z",
            )
        ],
    },
    "pause": {"fill": True, "shapes": [("path", "M7 5h3.5v14H7zM13.5 5H17v14h-3.5z")]},
    "alert": {
        "stroke": 2.2,
        "cap": "round",
        "join": "miter",
        "shapes": [("path", "M12 3 2 20h20L12 3z"), ("path", "M12 10v4M12 17h.01")],
    },
    "lock": {
        "stroke": 2,
        "cap": "butt",
        "join": "miter",
        "shapes": [("rect", 5, 11, 14, 10, 2), ("path", "M8 11V7a4 4 0 0 1 8 0v4")],
    },
    "heart": {
        "fill": True,
        "shapes": [
            (
                "path",
                "M12 20.5s-7.6-4.5-9.4-9.3C1.2 7.6 3.4 4 7 4c2.1 0 3.6 1.1 4.4 2.6.3.5 1 .5 1.2 0"
                "C13.4 5.1 14.9 4 17 4c3.6 0 5.8 3.6 4.4 7.2-1.8 4.8-9.4 9.3-9.4 9.3z",
            )
        ],
    },
    "down": {"stroke": 2.4, "cap": "round", "join": "round", "shapes": [("path", "M12 3v12m-5-5 5 5 5-5M4 19h16")]},
    "moon": {"fill": True, "shapes": [("path", "M20.5 14.6A8.5 8.5 0 0 1 9.4 3.5a8.5 8.5 0 1 0 11.1 11.1z")]},
    "sun": {
        "stroke": 2,
        "cap": "round",
        "join": "miter",
        "shapes": [
            ("circle", 12, 12, 4.2),
            ("path", "M12 2v2.5M12 19.5V22M4.2 4.2l1.8 1.8M18 18l1.8 1.8M2 12h2.5M19.5 12H22M4.2 19.8 6 18M18 6l1.8-1.8"),
        ],
    },
}

ICON_SIZE = 64
SUPERSAMPLE = 4
CURVE_STEPS = 16
MITER_LIMIT = 4.0

_PATH_TOKEN = re.compile(r"[A-Za-z]|[-+]?(?:\d*\.\d+|\d+\.?)(?:[eE][-+]?\d+)?")
_ARGS = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "A": 7, "Z": 0}


def _arc_points(x0, y0, rx, ry, rot, large, sweep, x1, y1):
    """The points of an SVG elliptical arc after its start (endpoint to centre form)."""
    if rx == 0 or ry == 0 or (x0, y0) == (x1, y1):
        return [(x1, y1)]
    rx, ry = abs(rx), abs(ry)
    phi = math.radians(rot)
    cos_p, sin_p = math.cos(phi), math.sin(phi)
    dx, dy = (x0 - x1) / 2, (y0 - y1) / 2
    xp, yp = cos_p * dx + sin_p * dy, -sin_p * dx + cos_p * dy
    # Radii too small for the two ends are scaled up until they just fit.
    grow = (xp / rx) ** 2 + (yp / ry) ** 2
    if grow > 1:
        rx, ry = rx * math.sqrt(grow), ry * math.sqrt(grow)
    num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp
    den = rx * rx * yp * yp + ry * ry * xp * xp
    k = math.sqrt(max(0.0, num / den))
    if large == sweep:
        k = -k
    cxp, cyp = k * rx * yp / ry, -k * ry * xp / rx
    cx = cos_p * cxp - sin_p * cyp + (x0 + x1) / 2
    cy = sin_p * cxp + cos_p * cyp + (y0 + y1) / 2

    def angle(ux, uy):
        return math.atan2(uy, ux)

    t0 = angle((xp - cxp) / rx, (yp - cyp) / ry)
    t1 = angle((-xp - cxp) / rx, (-yp - cyp) / ry)
    dt = t1 - t0
    if sweep and dt < 0:
        dt += 2 * math.pi
    elif not sweep and dt > 0:
        dt -= 2 * math.pi
    steps = max(2, int(math.ceil(abs(dt) / (math.pi / 32))))
    out = []
    for i in range(1, steps + 1):
        t = t0 + dt * i / steps
        ex, ey = rx * math.cos(t), ry * math.sin(t)
        out.append((cos_p * ex - sin_p * ey + cx, sin_p * ex + cos_p * ey + cy))
    out[-1] = (x1, y1)
    return out


def path_points(d):
    """SVG path data (M L H V C S A Z, either case) as [(points, closed)]."""
    tokens = _PATH_TOKEN.findall(d)
    subpaths = []
    pts = None
    x = y = sx = sy = 0.0
    ctrl = None  # the last cubic's second control point, for S
    cmd = None
    i = 0
    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
        elif cmd is None:
            raise ValueError("path data starts with a number: " + d)
        kind, rel = cmd.upper(), cmd.islower()
        n = _ARGS[kind]
        args = [float(v) for v in tokens[i : i + n]]
        if len(args) != n:
            raise ValueError("path data ends early: " + d)
        i += n
        if kind == "Z":
            if pts is not None:
                subpaths.append((pts, True))
            pts, ctrl = None, None
            x, y = sx, sy
            continue
        ox, oy = (x, y) if rel else (0.0, 0.0)
        if kind == "M":
            if pts is not None:
                subpaths.append((pts, False))
            x, y = ox + args[0], oy + args[1]
            sx, sy = x, y
            pts, ctrl = [(x, y)], None
            # Further pairs after a moveto are linetos.
            cmd = "l" if rel else "L"
            continue
        if pts is None:
            pts = [(x, y)]
        if kind == "L":
            x, y = ox + args[0], oy + args[1]
            pts.append((x, y))
        elif kind == "H":
            x = ox + args[0]
            pts.append((x, y))
        elif kind == "V":
            y = oy + args[0]
            pts.append((x, y))
        elif kind in "CS":
            if kind == "C":
                c1 = (ox + args[0], oy + args[1])
                rest = args[2:]
            else:
                c1 = (2 * x - ctrl[0], 2 * y - ctrl[1]) if ctrl else (x, y)
                rest = args
            c2 = (ox + rest[0], oy + rest[1])
            end = (ox + rest[2], oy + rest[3])
            p0 = (x, y)
            for s in range(1, CURVE_STEPS + 1):
                t = s / CURVE_STEPS
                u = 1 - t
                pts.append(
                    tuple(u * u * u * p0[k] + 3 * u * u * t * c1[k] + 3 * u * t * t * c2[k] + t * t * t * end[k] for k in (0, 1))
                )
            x, y = end
            ctrl = c2
            continue
        elif kind == "A":
            x1, y1 = ox + args[5], oy + args[6]
            pts.extend(_arc_points(x, y, args[0], args[1], args[2], args[3] != 0, args[4] != 0, x1, y1))
            x, y = x1, y1
        ctrl = None
    if pts is not None:
        subpaths.append((pts, False))
    return subpaths


def circle_points(cx, cy, r, steps=64):
    return [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps)) for i in range(steps)]


def rounded_rect_points(x, y, w, h, rx):
    """A rectangle with quarter-circle corners, clockwise on the page (y down)."""
    rx = min(rx, w / 2, h / 2)
    corners = ((x + w - rx, y + rx, -90), (x + w - rx, y + h - rx, 0), (x + rx, y + h - rx, 90), (x + rx, y + rx, 180))
    pts = []
    for cx, cy, start in corners:
        for i in range(9):
            a = math.radians(start + 90 * i / 8)
            pts.append((cx + rx * math.cos(a), cy + rx * math.sin(a)))
    return pts


def shape_subpaths(shape):
    kind = shape[0]
    if kind == "path":
        return path_points(shape[1])
    if kind == "circle":
        return [(circle_points(*shape[1:]), True)]
    if kind == "rect":
        return [(rounded_rect_points(*shape[1:]), True)]
    raise ValueError("unknown shape " + kind)


def _signed_area(poly):
    return sum(poly[i][0] * poly[i - 1][1] - poly[i - 1][0] * poly[i][1] for i in range(len(poly))) / 2


def _positive(poly):
    """The polygon wound one way, so that a union of many fills by nonzero winding."""
    return poly if _signed_area(poly) >= 0 else poly[::-1]


def stroke_polygons(subpaths, width, cap, join):
    """A stroke as filled polygons: a quad per segment, plus joins and caps."""
    hw = width / 2
    polys = []
    for pts, closed in subpaths:
        clean = [pts[0]]
        for p in pts[1:]:
            if math.hypot(p[0] - clean[-1][0], p[1] - clean[-1][1]) > 1e-9:
                clean.append(p)
        if closed and len(clean) > 1 and math.hypot(clean[0][0] - clean[-1][0], clean[0][1] - clean[-1][1]) <= 1e-9:
            clean.pop()
        if len(clean) == 1:
            if cap == "round":
                polys.append(circle_points(clean[0][0], clean[0][1], hw, 32))
            continue
        segs = list(zip(clean, clean[1:]))
        if closed:
            segs.append((clean[-1], clean[0]))
        dirs = []
        for a, b in segs:
            length = math.hypot(b[0] - a[0], b[1] - a[1])
            d = ((b[0] - a[0]) / length, (b[1] - a[1]) / length)
            dirs.append(d)
            n = (-d[1] * hw, d[0] * hw)
            polys.append([(a[0] + n[0], a[1] + n[1]), (b[0] + n[0], b[1] + n[1]), (b[0] - n[0], b[1] - n[1]), (a[0] - n[0], a[1] - n[1])])
        # Joins where one segment meets the next (every corner of a closed path).
        meets = range(len(segs)) if closed else range(1, len(segs))
        for k in meets:
            p = segs[k][0]
            d0, d1 = dirs[k - 1], dirs[k]
            if join == "round":
                polys.append(circle_points(p[0], p[1], hw, 32))
                continue
            cross = d0[0] * d1[1] - d0[1] * d1[0]
            if abs(cross) < 1e-12:
                continue
            side = -1 if cross > 0 else 1  # the outside of the bend
            n0 = (-d0[1] * side, d0[0] * side)
            n1 = (-d1[1] * side, d1[0] * side)
            a = (p[0] + n0[0] * hw, p[1] + n0[1] * hw)
            b = (p[0] + n1[0] * hw, p[1] + n1[1] * hw)
            cos_half = math.sqrt(max(0.0, (1 + n0[0] * n1[0] + n0[1] * n1[1]) / 2))
            if cos_half > 1e-9 and 1 / cos_half <= MITER_LIMIT:
                m = (n0[0] + n1[0], n0[1] + n1[1])
                ml = math.hypot(*m)
                reach = hw / cos_half
                polys.append([p, a, (p[0] + m[0] / ml * reach, p[1] + m[1] / ml * reach), b])
            else:
                polys.append([p, a, b])
        if not closed and cap == "round":
            for p in (clean[0], clean[-1]):
                polys.append(circle_points(p[0], p[1], hw, 32))
    return [_positive(p) for p in polys if abs(_signed_area(p)) > 1e-12]


def icon_polygons(icon):
    polys = []
    for shape in icon["shapes"]:
        subpaths = shape_subpaths(shape)
        if icon.get("fill"):
            polys.extend(pts for pts, _ in subpaths)
        else:
            polys.extend(stroke_polygons(subpaths, icon["stroke"], icon.get("cap", "butt"), icon.get("join", "miter")))
    return polys


def coverage(polys, size=ICON_SIZE, ss=SUPERSAMPLE, grid=24.0):
    """Per pixel, how many of its ss × ss samples the polygons cover (nonzero rule)."""
    n = size * ss
    f = n / grid
    rows = [[] for _ in range(n)]
    for poly in polys:
        for k in range(len(poly)):
            (x0, y0), (x1, y1) = poly[k - 1], poly[k]
            x0, y0, x1, y1 = x0 * f, y0 * f, x1 * f, y1 * f
            if y0 == y1:
                continue
            wind = 1 if y1 > y0 else -1
            if y0 > y1:
                x0, y0, x1, y1 = x1, y1, x0, y0
            # Sample rows whose centre lies in [y0, y1).
            for j in range(max(0, math.ceil(y0 - 0.5)), min(n, math.ceil(y1 - 0.5))):
                yc = j + 0.5
                rows[j].append((x0 + (yc - y0) * (x1 - x0) / (y1 - y0), wind))
    counts = [[0] * size for _ in range(size)]
    for j, row in enumerate(rows):
        row.sort()
        wind, start = 0, 0.0
        line = counts[j // ss]
        for x, w in row:
            before = wind
            wind += w
            if before == 0 and wind != 0:
                start = x
            elif before != 0 and wind == 0:
                for k in range(max(0, math.ceil(start - 0.5)), min(n, math.ceil(x - 0.5))):
                    line[k // ss] += 1
    return counts


def mask_png(counts, ss=SUPERSAMPLE):
    """White with the coverage as alpha (grey and alpha samples)."""
    full = ss * ss
    raw = bytearray()
    for row in counts:
        raw.append(0)
        for c in row:
            raw.extend((255, (c * 255 + full // 2) // full))
    return png_file(len(counts[0]), len(counts), 4, raw)


def main():
    base = locker(32)
    write("ui/logo.png", png_bytes(base.scaled(4)))
    write("ui/items/options.png", png_bytes(cog().scaled(3)))
    write("ui/items/characters.png", png_bytes(backpack().scaled(3)))
    write("ui/items/hotkeys.png", png_bytes(spellbook().scaled(3)))
    write("ui/items/minimap.png", png_bytes(old_map().scaled(3)))
    for name, icon in LINE_ICONS.items():
        write("ui/icons/%s.png" % name, mask_png(coverage(icon_polygons(icon))))

    # The window's icons, the sizes the desktop asks for.
    write("icons/32x32.png", png_bytes(base))
    write("icons/128x128.png", png_bytes(base.scaled(4)))
    write("icons/128x128@2x.png", png_bytes(base.scaled(8)))


if __name__ == "__main__":
    main()
