#!/usr/bin/env python3
"""Draws the page's images and the application icons as pixel art.

Each picture is drawn on a small grid and scaled up by whole pixels, so the
files can be redrawn from here at any time: python3 scripts/draw_icons.py
Only the standard library is used: PNG files are written with zlib and struct.
"""
import math
import os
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


def png_bytes(grid):
    raw = bytearray()
    for row in grid.px:
        raw.append(0)
        for c in row:
            raw.extend(c if c is not None else (0, 0, 0, 0))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", grid.w, grid.h, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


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


# ---------------------------------------------------------------- containers


def ico_bytes(images):
    """A Windows icon holding PNG-compressed images."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return head + entries + blobs


def icns_bytes(images):
    """A macOS icon file with PNG entries."""
    body = b""
    for kind, data in images:
        body += kind + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    base = locker(32)
    write("ui/logo.png", png_bytes(base.scaled(4)))
    write("ui/items/options.png", png_bytes(cog().scaled(3)))
    write("ui/items/characters.png", png_bytes(backpack().scaled(3)))
    write("ui/items/hotkeys.png", png_bytes(spellbook().scaled(3)))
    write("ui/items/minimap.png", png_bytes(old_map().scaled(3)))

    sizes = {
        16: locker(16),
        24: locker(24),
        32: base,
        48: locker(24).scaled(2),
        64: base.scaled(2),
        128: base.scaled(4),
        256: base.scaled(8),
    }
    pngs = {k: png_bytes(v) for k, v in sizes.items()}
    write("icons/32x32.png", pngs[32])
    write("icons/128x128.png", pngs[128])
    write("icons/128x128@2x.png", pngs[256])
    write("icons/icon.ico", ico_bytes([(k, pngs[k]) for k in (16, 24, 32, 48, 64, 256)]))
    write("icons/icon.icns", icns_bytes([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256])]))


if __name__ == "__main__":
    main()
