#!/usr/bin/env python3
"""Draws Snowhold's desktop icon from the game's own pictures: Santa and his cannon on the
workshop's snowy roof under a night sky, aiming at a mad snowball, with a cannonball in
flight. The scene is laid out once at 1024 x 1024 from the sprites of DATA/GFX (each
scaled up by a whole number, so its pixels stay sharp) and averaged down to every icon
size, which smooths the rounded corners at the small sizes.

Every run writes the same bytes. Standard library only.

Usage: tools/make_icons.py [OUTPUT_FOLDER]   (default: packaging/icons of the repository)
Writes OUTPUT_FOLDER/<n>x<n>/snowhold.png for n in 48, 64, 128, 256.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZES = (48, 64, 128, 256)
SCENE = 1024
MASK = (255, 0, 255)  # the pictures' transparent colour


def read_bmp(name):
    """A 32-bit BI_RGB BMP of DATA/GFX as (w, h, rows of (r, g, b, a)); the mask colour
    becomes transparent."""
    with open(os.path.join(ROOT, "DATA", "GFX", name), "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise SystemExit("make_icons.py: %s is not a BMP" % name)
    offset = struct.unpack("<I", data[10:14])[0]
    w, h, _, bits, compression = struct.unpack("<iiHHI", data[18:34])
    if bits != 32 or compression != 0:
        raise SystemExit("make_icons.py: %s is not an uncompressed 32-bit BMP" % name)
    rows = []
    for y in range(abs(h)):
        row = []
        for x in range(w):
            i = offset + (y * w + x) * 4
            b, g, r = data[i], data[i + 1], data[i + 2]
            row.append((r, g, b, 0) if (r, g, b) == MASK else (r, g, b, 255))
        rows.append(row)
    if h > 0:  # bottom-up
        rows.reverse()
    return w, abs(h), rows


class Scene:
    """A square of RGBA pixels, transparent to begin with."""

    def __init__(self, size):
        self.size = size
        self.px = [(0, 0, 0, 0)] * (size * size)

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y * self.size + x] = c

    def get(self, x, y):
        return self.px[y * self.size + x]

    def sprite(self, picture, left, top, factor, crop=None):
        """Paints the picture's solid pixels, each as a factor x factor block; crop is
        (x0, y0, x1, y1) in the picture. Only pixels already inside the background are
        painted, so nothing sticks out of the rounded square."""
        w, h, rows = picture
        x0, y0, x1, y1 = crop or (0, 0, w, h)
        for y in range(y0, y1):
            for x in range(x0, x1):
                c = rows[y][x]
                if c[3] == 0:
                    continue
                for dy in range(factor):
                    sy = top + (y - y0) * factor + dy
                    for dx in range(factor):
                        sx = left + (x - x0) * factor + dx
                        if 0 <= sx < self.size and 0 <= sy < self.size and self.get(sx, sy)[3]:
                            self.put(sx, sy, c)


def inside_rounded_square(x, y, size, margin, radius):
    lo, hi = margin, size - margin
    if not (lo <= x < hi and lo <= y < hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def draw_sky(scene):
    """A rounded square of night sky, darker at the top."""
    size = scene.size
    top, bottom = (10, 16, 46), (38, 62, 128)
    for y in range(size):
        t = y / (size - 1)
        c = tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom)) + (255,)
        for x in range(size):
            if inside_rounded_square(x + 0.5, y + 0.5, size, 16, 176):
                scene.put(x, y, c)


def compose():
    santa = read_bmp("Snowhold.bmp")
    snowball = read_bmp("madsnowballs.bmp")
    snow = read_bmp("snow.bmp")
    cannonball = read_bmp("canonballmini.bmp")
    workshop = read_bmp("workshop.bmp")

    scene = Scene(SCENE)
    draw_sky(scene)
    for x, y in ((610, 90), (860, 230), (720, 420), (140, 470), (900, 560), (330, 640)):
        scene.sprite(snow, x, y, 5)
    # the roof: the left part of the workshop's top, chimney at the right edge
    roof_top = 774
    scene.sprite(workshop, 2, roof_top, 5, (20, 0, 224, 50))
    # Santa stands on the roof, his cannon aimed up to the left
    scene.sprite(santa, 360, roof_top - santa[1] * 8, 8)
    scene.sprite(snowball, 96, 96, 8)
    scene.sprite(cannonball, 290, 290, 8)
    return scene


def average_down(scene, size):
    """Each output pixel is the area-weighted mean of the scene pixels it covers, with
    colour weighted by opacity so that transparent pixels lend no colour to the edge."""
    step = scene.size / size
    out = []
    for oy in range(size):
        y0, y1 = oy * step, (oy + 1) * step
        for ox in range(size):
            x0, x1 = ox * step, (ox + 1) * step
            r = g = b = a = area = 0.0
            for y in range(int(y0), min(scene.size, int(-(-y1 // 1)))):
                wy = min(y + 1, y1) - max(y, y0)
                if wy <= 0:
                    continue
                for x in range(int(x0), min(scene.size, int(-(-x1 // 1)))):
                    wx = min(x + 1, x1) - max(x, x0)
                    if wx <= 0:
                        continue
                    pr, pg, pb, pa = scene.get(x, y)
                    w = wx * wy
                    area += w
                    a += pa * w
                    r += pr * pa * w
                    g += pg * pa * w
                    b += pb * pa * w
            if a == 0:
                out.append((0, 0, 0, 0))
            else:
                out.append((int(round(r / a)), int(round(g / a)), int(round(b / a)), int(round(a / area))))
    return out


def write_png(path, size, pixels):
    """An 8-bit RGBA PNG without a time stamp or other optional chunks."""
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # no filter
        for r, g, b, a in pixels[y * size:(y + 1) * size]:
            raw += bytes((r, g, b, a))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main():
    out_root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "packaging", "icons")
    scene = compose()
    for size in SIZES:
        folder = os.path.join(out_root, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "snowhold.png")
        write_png(path, size, average_down(scene, size))
        print("%-26s %3d x %3d" % (os.path.relpath(path, out_root), size, size))


if __name__ == "__main__":
    main()
