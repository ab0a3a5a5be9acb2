#!/usr/bin/env python3
"""Writes Snowhold's data files: the pictures in DATA/GFX, the sound effects and the
music in DATA/SOUNDS.

Everything is drawn and synthesised here from shapes, formulas and a fixed note list, so
every run writes the same bytes. Standard library only.

Usage: tools/make_data.py [OUTPUT_ROOT]   (default: the repository root)
"""

import math
import os
import struct
import sys
import wave

# ---------------------------------------------------------------------------------------
# Pictures
# ---------------------------------------------------------------------------------------

MASK = (255, 0, 255)  # the transparent colour of Allegro's 32-bit mode


def clamp8(v):
    return 0 if v < 0 else 255 if v > 255 else int(round(v))


def rgb(c):
    return (clamp8(c[0]), clamp8(c[1]), clamp8(c[2]))


def mix(a, b, t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def scale(c, f):
    return (c[0] * f, c[1] * f, c[2] * f)


def hash01(x, y, seed=0):
    """A fixed pseudo-random value in [0, 1) for a pixel: texture without a generator."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFFFF) / float(0x1000000)


class Canvas:
    """A picture under construction: None is a transparent pixel, else an (r, g, b) triple."""

    def __init__(self, w, h, ox=0, oy=0):
        """Shapes are given in drawing coordinates; drawing point (0, 0) lands on pixel (ox, oy)."""
        self.w = w
        self.h = h
        self.ox = ox
        self.oy = oy
        self.px = [None] * (w * h)

    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.px[y * self.w + x]
        return None

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = None if c is None else rgb(c)

    def dot(self, x, y, c):
        """put() in drawing coordinates."""
        self.put(int(x) + self.ox, int(y) + self.oy, c)

    def fill(self, inside, color, box=None):
        """Paints every pixel whose centre lies inside the shape. No blending at the edge:
        a pixel is either the shape's colour or left as it was."""
        ox, oy = self.ox, self.oy
        x0, y0, x1, y1 = box if box else (-ox, -oy, self.w - ox, self.h - oy)
        x0 = max(0, int(math.floor(x0)) + ox)
        y0 = max(0, int(math.floor(y0)) + oy)
        x1 = min(self.w, int(math.ceil(x1)) + 1 + ox)
        y1 = min(self.h, int(math.ceil(y1)) + 1 + oy)
        paint = color if callable(color) else (lambda x, y, c=color: c)
        for y in range(y0, y1):
            fy = y + 0.5 - oy
            for x in range(x0, x1):
                fx = x + 0.5 - ox
                if inside(fx, fy):
                    self.put(x, y, paint(fx, fy))

    # shapes -------------------------------------------------------------------------
    def ellipse(self, cx, cy, rx, ry, color):
        self.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0,
                  color, (cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1))

    def rect(self, x0, y0, x1, y1, color):
        """Pixels x0..x1-1, y0..y1-1."""
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, color, (x0, y0, x1, y1))

    def poly(self, pts, color):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.fill(lambda x, y: inside_poly(pts, x, y), color,
                  (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1))

    def capsule(self, ax, ay, bx, by, ra, rb, color):
        """A thick segment from a to b whose radius goes from ra to rb."""
        def inside(x, y):
            t, d = seg_dist(ax, ay, bx, by, x, y)
            return d <= ra + (rb - ra) * t
        r = max(ra, rb) + 1
        self.fill(inside, color, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r))

    def outline(self, color, diagonal=False):
        """Grows the picture by one pixel of `color` wherever it borders transparency."""
        add = []
        for y in range(self.h):
            for x in range(self.w):
                if self.get(x, y) is not None:
                    continue
                near = [(1, 0), (-1, 0), (0, 1), (0, -1)]
                if diagonal:
                    near += [(1, 1), (1, -1), (-1, 1), (-1, -1)]
                if any(self.get(x + dx, y + dy) is not None for dx, dy in near):
                    add.append((x, y))
        for x, y in add:
            self.put(x, y, color(x, y) if callable(color) else color)

    def rim(self, f):
        """Recolours the solid pixels that touch transparency (or the picture's border)."""
        edge = []
        for y in range(self.h):
            for x in range(self.w):
                c = self.get(x, y)
                if c is None:
                    continue
                if any(self.get(x + dx, y + dy) is None for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                    edge.append((x, y, c))
        for x, y, c in edge:
            self.put(x, y, f(c))


def inside_poly(pts, x, y):
    n = len(pts)
    inside = False
    j = n - 1
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y):
            if x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
        j = i
    return inside


def seg_dist(ax, ay, bx, by, x, y):
    """(t, distance) of point (x, y) to segment a-b, t in [0, 1] along it."""
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else ((x - ax) * dx + (y - ay) * dy) / ll
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    px, py = ax + t * dx, ay + t * dy
    return t, math.hypot(x - px, y - py)


def sphere_shade(cx, cy, r, dark, mid, light, shine=None, lx=-0.55, ly=-0.6):
    """Colour function of a lit ball: light from the upper left, a small bright glint."""
    lz = math.sqrt(max(0.0, 1.0 - lx * lx - ly * ly))

    def paint(x, y):
        nx = (x - cx) / r
        ny = (y - cy) / r
        nz2 = 1.0 - nx * nx - ny * ny
        nz = math.sqrt(nz2) if nz2 > 0 else 0.0
        d = nx * lx + ny * ly + nz * lz
        d = max(0.0, d)
        c = mix(dark, mid, d / 0.6) if d < 0.6 else mix(mid, light, (d - 0.6) / 0.4)
        if shine is not None and d > 0.93:
            c = shine
        return c
    return paint


def write_bmp(path, cv):
    """32-bit BI_RGB BMP, bottom-up rows, reserved byte 0; transparency in the mask colour."""
    w, h = cv.w, cv.h
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            c = cv.get(x, y)
            if c is None:
                c = MASK
            elif c == MASK:
                c = (254, 0, 255)  # never let a drawn pixel turn transparent by accident
            row += bytes((c[2], c[1], c[0], 0))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


# colours ------------------------------------------------------------------------------
WHITE = (250, 250, 252)
SNOW_LIT = (255, 255, 255)
SNOW_MID = (222, 236, 250)
SNOW_SHADE = (165, 190, 225)
RED = (210, 28, 36)
RED_DARK = (135, 12, 22)
RED_LIGHT = (245, 80, 80)
SKIN = (250, 200, 165)
SKIN_DARK = (220, 150, 120)
BLACK = (28, 24, 30)
GOLD = (250, 205, 60)
GOLD_DARK = (170, 120, 20)


def draw_workshop():
    W, H = 300, 112
    cv = Canvas(W, H)

    roof_top, roof_bottom = 6, 44
    wall_top, wall_bottom = 44, H
    wall_l, wall_r = 16, W - 16

    # walls: horizontal logs, each with a light top, a dark underside and some grain
    log_h = 8

    def wall(x, y):
        k = int((y - wall_top) // log_h)
        v = ((y - wall_top) % log_h) / log_h
        base = (150, 92, 48) if k % 2 == 0 else (140, 84, 42)
        light = 1.15 - 0.55 * (v - 0.35) ** 2 * 4
        if v > 0.82:
            light = 0.55
        g = hash01(int(x / 6) + k * 57, k, 3)
        grain = 0.93 + 0.1 * g + 0.05 * math.sin(x * 0.35 + k * 1.7 + 3 * g)
        return scale(base, light * grain)
    cv.rect(wall_l, wall_top, wall_r, wall_bottom, wall)
    # corner posts
    for x0 in (wall_l, wall_r - 8):
        cv.rect(x0, wall_top, x0 + 8, wall_bottom,
                lambda x, y, x0=x0: scale((120, 70, 35), 0.8 + 0.35 * math.sin((x - x0) / 8 * math.pi)))

    # lit windows with a cross of glazing bars, a wooden frame and snow on the sill
    def window(x0, y0, w, h):
        cv.rect(x0 - 3, y0 - 3, x0 + w + 3, y0 + h + 3, (92, 52, 26))
        cx, cy = x0 + w / 2.0, y0 + h / 2.0

        def glow(x, y):
            d = math.hypot((x - cx) / w, (y - cy) / h)
            return mix((255, 240, 150), (240, 150, 40), d * 1.6)
        cv.rect(x0, y0, x0 + w, y0 + h, glow)
        cv.rect(x0 + w // 2 - 1, y0, x0 + w // 2 + 2, y0 + h, (92, 52, 26))
        cv.rect(x0, y0 + h // 2 - 1, x0 + w, y0 + h // 2 + 1, (92, 52, 26))
        # a candle silhouette glow and a toy on the sill inside
        cv.rect(x0 - 5, y0 + h + 2, x0 + w + 5, y0 + h + 5, (110, 66, 34))
        cv.fill(lambda x, y: y >= y0 + h - 1 + 1.5 * math.sin((x - x0) * 0.7) * 0.5 and y < y0 + h + 3,
                lambda x, y: mix(SNOW_LIT, SNOW_MID, (y - (y0 + h)) / 3.0),
                (x0 - 5, y0 + h - 2, x0 + w + 5, y0 + h + 3))
    window(38, 60, 44, 30)
    window(W - 38 - 44, 60, 44, 30)

    # the door: green planks under an arch, a wreath with a red bow, a brass knob
    dx0, dx1, dtop, dspring = 128, 172, 58, 70
    dcx = (dx0 + dx1) / 2.0
    drad = (dx1 - dx0) / 2.0

    def door_in(x, y, grow=0.0):
        if x < dx0 - grow or x >= dx1 + grow or y >= H:
            return False
        if y >= dspring:
            return True
        return math.hypot(x - dcx, (y - dspring) * 1.0) <= drad + grow and y >= dtop - grow
    cv.fill(lambda x, y: door_in(x, y, 3), (92, 52, 26), (dx0 - 4, dtop - 4, dx1 + 4, H))

    def door(x, y):
        plank = int((x - dx0) // 7)
        v = ((x - dx0) % 7) / 7.0
        base = (40, 120, 60) if plank % 2 == 0 else (34, 108, 54)
        f = 0.6 if v > 0.86 else 1.0 + 0.12 * math.sin(v * math.pi)
        return scale(base, f * (0.95 + 0.08 * hash01(plank, int(y / 5), 9)))
    cv.fill(door_in, door, (dx0, dtop, dx1, H))
    # wreath
    wcx, wcy = dcx, 76
    cv.fill(lambda x, y: 4.0 <= math.hypot(x - wcx, y - wcy) <= 8.5,
            lambda x, y: scale((30, 130, 50), 0.7 + 0.5 * hash01(int(x), int(y), 5)),
            (wcx - 9, wcy - 9, wcx + 9, wcy + 9))
    for ang in range(0, 360, 60):
        bx = wcx + 6.3 * math.cos(math.radians(ang + 20))
        by = wcy + 6.3 * math.sin(math.radians(ang + 20))
        cv.ellipse(bx, by, 1.3, 1.3, (230, 30, 40))
    cv.poly([(wcx - 5, wcy + 4), (wcx, wcy + 7), (wcx - 5, wcy + 10)], RED)
    cv.poly([(wcx + 5, wcy + 4), (wcx, wcy + 7), (wcx + 5, wcy + 10)], RED)
    cv.ellipse(wcx, wcy + 7, 1.6, 1.6, RED_LIGHT)
    cv.ellipse(dx1 - 7, 92, 1.8, 1.8, GOLD)

    # roof: a red tiled hip roof seen from the front, with a flat ridge
    ridge_l, ridge_r = 44, W - 44
    eave_l, eave_r = 0, W
    roof = [(ridge_l, roof_top), (ridge_r, roof_top), (eave_r, roof_bottom), (eave_l, roof_bottom)]

    def tiles(x, y):
        row = int((y - roof_top) // 6)
        v = ((y - roof_top) % 6) / 6.0
        off = 4 if row % 2 else 0
        u = ((x + off) % 8) / 8.0
        base = mix((228, 44, 44), (170, 22, 32), (y - roof_top) / (roof_bottom - roof_top))
        f = 1.12 - 0.3 * v
        # rounded tile ends: the gap under each tile rises towards its sides
        if v > 1.0 - 0.5 * (2 * u - 1) ** 2 - 0.12 or u < 0.07:
            f = 0.58
        f *= 0.94 + 0.1 * hash01(int((x + off) // 8), row, 11)
        return scale(base, f)
    cv.poly(roof, tiles)
    # the eave board, a dark line under the roof
    cv.rect(eave_l, roof_bottom - 2, eave_r, roof_bottom, (110, 14, 20))

    # chimney: brown bricks standing on the roof, a stone cap, a heap of snow on top
    cx0, cx1, ctop = 213, 235, 0

    def brick(x, y):
        ix, iy = int(x), int(y)
        row = (iy - 7) // 4
        off = 3 if row % 2 else 0
        if (iy - 7) % 4 == 3 or (ix - cx0 + off) % 7 == 6:
            return (120, 96, 86)
        b = (150, 68, 46) if hash01((ix - cx0 + off) // 7, row, 2) > 0.4 else (128, 56, 40)
        return scale(b, 0.8 + 0.35 * (1 - (x - cx0) / (cx1 - cx0)))
    cv.rect(cx0, 7, cx1, 32, brick)
    cv.rect(cx0 - 2, 3, cx1 + 2, 7, lambda x, y: (150, 145, 150) if y < 5 else (105, 100, 108))
    cv.fill(lambda x, y: y >= 3.2 - 3.2 * math.sin(math.pi * (x - (cx0 - 2)) / (cx1 - cx0 + 4)) and y < 4,
            lambda x, y: mix(SNOW_LIT, SNOW_MID, y / 4.0), (cx0 - 2, 0, cx1 + 2, 4))

    # snow on the ridge: a thick rounded layer reaching the top edge, with drips down the roof
    def ridge_snow(x, y):
        if x < ridge_l - 6 or x >= ridge_r + 6:
            return False
        edge_l = ridge_l - 6 + (y - 0) * 0.2
        edge_r = ridge_r + 6 - (y - 0) * 0.2
        if x < edge_l or x >= edge_r:
            return False
        bottom = 10 + 2.2 * math.sin(x * 0.21) + 1.6 * math.sin(x * 0.53 + 1.0) + 1.2 * math.sin(x * 0.11 + 2)
        top = 0
        if x < ridge_l + 2:
            top = (ridge_l + 2 - x) * 0.45
        if x >= ridge_r - 2:
            top = (x - ridge_r + 2) * 0.45
        return top <= y < bottom
    cv.fill(lambda x, y: ridge_snow(x, y) and not (cx0 - 2 <= x < cx1 + 2 and y < 32),
            lambda x, y: mix(SNOW_LIT, SNOW_SHADE, max(0.0, (y - 5) / 9.0)) if hash01(int(x), int(y), 4) > 0.04
            else (200, 225, 255), (ridge_l - 8, 0, ridge_r + 8, 16))
    # snow caught along the lower roof edge
    cv.fill(lambda x, y: roof_bottom - 5 + 1.5 * math.sin(x * 0.3) + math.sin(x * 0.77) <= y < roof_bottom - 1,
            lambda x, y: mix(SNOW_LIT, SNOW_SHADE, (y - (roof_bottom - 6)) / 6.0), (0, roof_bottom - 8, W, roof_bottom))
    # icicles under the eave
    for i, x in enumerate(range(6, W - 4, 11)):
        length = 3 + int(5 * hash01(i, 1, 7))
        cv.poly([(x - 1.5, roof_bottom - 1), (x + 1.5, roof_bottom - 1), (x, roof_bottom + length)],
                lambda px, py: mix((235, 248, 255), (150, 200, 240), (py - roof_bottom) / 8.0))

    # a string of coloured lights hanging along the eave
    bulbs = [(255, 60, 60), (60, 220, 90), (255, 220, 60), (80, 150, 255)]
    for i, x in enumerate(range(wall_l + 6, wall_r - 2, 12)):
        y = wall_top + 3 + 2.5 * math.sin(((x - wall_l - 6) % 24) / 24.0 * math.pi)
        cv.ellipse(x + 0.5, y + 0.5, 1.6, 2.0, bulbs[i % 4])
        cv.put(x, int(y) - 1, mix(bulbs[i % 4], (255, 255, 255), 0.7))

    # a snow drift along the foot of the walls
    def drift(x, y):
        top = H - 7 + 2.0 * math.sin(x * 0.09) + 1.5 * math.sin(x * 0.23 + 1.3)
        if dx0 <= x < dx1:
            top = H - 2
        return y >= top and wall_l - 6 <= x < wall_r + 6
    cv.fill(drift, lambda x, y: mix(SNOW_LIT, SNOW_SHADE, (y - (H - 9)) / 9.0), (0, H - 12, W, H))
    return cv


def draw_santa():
    W, H = 41, 57
    cv = Canvas(W, H, -2, 1)  # drawn on a 42 x 56 grid, moved to fit the outline tightly
    body_cx = 25.0

    # boots, the front one pointing left
    cv.ellipse(20, 52.5, 6.5, 3.5, BLACK)
    cv.ellipse(31, 52.5, 5.5, 3.5, BLACK)
    cv.rect(14, 55, 37, 56, (12, 10, 14))
    cv.rect(17, 50, 21, 51, (80, 76, 86))
    cv.rect(28, 50, 32, 51, (80, 76, 86))
    # trousers
    cv.rect(17, 45, 34, 50, lambda x, y: RED_DARK if abs(x - 25.5) < 1 else RED)

    # the hat's tail and bobble fall behind, to the right
    cv.poly([(24, 4), (31, 1), (37, 4), (38, 11), (34, 9), (31, 7)],
            lambda x, y: mix(RED_LIGHT, RED_DARK, (x - 24) / 14.0))
    cv.ellipse(37.5, 12, 3.2, 3.2, sphere_shade(37.5, 12, 3.2, SNOW_SHADE, SNOW_MID, SNOW_LIT))

    # coat: a round red body, a white hem
    def coat(x, y):
        return ((x - body_cx) / 12.0) ** 2 + ((y - 37.0) / 12.0) ** 2 <= 1.0 and 26 <= y < 47
    cv.fill(coat, sphere_shade(body_cx - 3, 34, 16, RED_DARK, RED, RED_LIGHT), (12, 24, 38, 47))
    cv.fill(lambda x, y: coat(x, y) and y >= 44.0 - 0.08 * (x - body_cx) ** 2 * 0.1,
            lambda x, y: mix(SNOW_LIT, SNOW_SHADE, (x - 14) / 24.0), (12, 40, 38, 47))
    # the white trim down the front of the coat (he faces left, so it sits left of centre)
    cv.rect(19, 28, 22, 44, lambda x, y: SNOW_LIT if x < 21 else SNOW_MID)
    # belt and buckle
    cv.fill(lambda x, y: coat(x, y) and 37 <= y < 41, BLACK, (12, 37, 38, 41))
    cv.rect(17, 36, 23, 42, GOLD)
    cv.rect(19, 38, 21, 40, BLACK)
    cv.dot(17, 36, GOLD_DARK)
    cv.dot(22, 41, GOLD_DARK)

    # face, then the big white beard and the moustache
    cv.ellipse(25, 17, 6.5, 6.5, lambda x, y: mix(SKIN, SKIN_DARK, (x - 21) / 10.0))
    cv.ellipse(32, 17, 1.6, 2.4, SKIN_DARK)  # ear

    def beard_in(x, y):
        if y < 18:
            return False
        d = ((x - 24.5) / 8.5) ** 2 + ((y - 23.0) / 7.0) ** 2
        tip = y >= 23 and abs(x - 23.5) <= (33.0 - y) * 0.75
        return d <= 1.0 or tip
    cv.fill(beard_in, lambda x, y: mix(SNOW_LIT, SNOW_SHADE,
                                      0.35 * ((x - 18) / 14.0) + 0.4 * hash01(int(x), int(y // 2), 21) * (y > 24)),
            (14, 18, 35, 33))
    cv.ellipse(20.5, 19.5, 4.5, 1.8, (255, 255, 255))
    cv.ellipse(27.0, 19.5, 3.5, 1.7, (236, 240, 248))
    # eye, brow, rosy nose and cheek
    cv.rect(21, 14, 23, 16, BLACK)
    cv.dot(21, 14, (120, 120, 140))
    cv.rect(20, 12, 24, 13, (235, 235, 240))
    cv.ellipse(19.5, 17.6, 1.9, 1.6, (240, 120, 110))
    cv.ellipse(26.5, 17.5, 1.6, 1.1, (245, 150, 140))

    # hat: a red cone over the head with a white fur band
    cv.poly([(17, 11), (33, 11), (31, 4), (25, 1), (20, 3)],
            lambda x, y: mix(RED_LIGHT, RED_DARK, (x - 17) / 18.0 + (y - 2) / 40.0))
    cv.fill(lambda x, y: 16 <= x < 34 and 9.0 <= y < 13.0 and not ((x < 17 or x >= 33) and y < 10),
            lambda x, y: SNOW_LIT if hash01(int(x), int(y), 8) > 0.25 else SNOW_MID, (16, 9, 34, 13))

    # the cannon he holds up to his left: a stout bronze barrel, dark bands, a flared muzzle
    bx, by, mx, my = 21.0, 36.0, 8.5, 5.0
    ax, ay = mx - bx, my - by
    length = math.hypot(ax, ay)
    ux, uy = ax / length, ay / length
    nx, ny = -uy, ux

    def bronze(x, y):
        side = (x - bx) * nx + (y - by) * ny   # across the barrel, negative on the lit side
        along = ((x - bx) * ux + (y - by) * uy) / length
        radius = 4.3 + (3.3 - 4.3) * max(0.0, min(1.0, along))
        s = max(-1.0, min(1.0, side / radius))
        lit = 0.5 + 0.5 * math.cos((s + 0.45) * math.pi * 0.62)
        c = mix((105, 58, 16), (232, 170, 62), lit)
        if lit > 0.93:
            c = (255, 232, 160)
        if abs(along - 0.22) < 0.035 or abs(along - 0.62) < 0.035:
            c = scale(c, 0.62)
        if abs(s) > 0.86:
            c = scale(c, 0.7)
        return c
    cv.ellipse(bx - ux * 2.5, by - uy * 2.5, 3.0, 3.0, sphere_shade(bx - ux * 2.5, by - uy * 2.5, 3.0,
                                                                  (110, 60, 16), (200, 140, 50), (250, 215, 130)))
    cv.capsule(bx, by, mx, my, 4.3, 3.3, bronze)
    cv.capsule(mx + ux * 0.5, my + uy * 0.5, mx - ux * 1.5, my - uy * 1.5, 4.4, 4.4, bronze)
    ex, ey = mx + ux * 3.5, my + uy * 3.5  # the open end of the bore, seen slightly from the side
    cv.fill(lambda x, y: (((x - ex) * ux + (y - ey) * uy) / 1.2) ** 2
            + (((x - ex) * nx + (y - ey) * ny) / 2.7) ** 2 <= 1.0, (35, 22, 14), (ex - 4, ey - 4, ex + 4, ey + 4))

    # his arm reaching across to the barrel, white cuff, black mitten gripping it
    hx, hy = bx + ax * 0.4, by + ay * 0.4
    cv.capsule(30.0, 31.0, hx + 3.5, hy + 1.5, 3.2, 2.8, sphere_shade(25, 30, 7, RED_DARK, RED, RED_LIGHT))
    cv.ellipse(hx + 3.3, hy + 1.4, 2.2, 3.0, SNOW_LIT)
    cv.ellipse(hx + 0.5, hy + 0.8, 3.0, 2.6, (40, 36, 44))
    cv.dot(hx, hy, (110, 105, 120))
    cv.outline((40, 14, 20))
    return cv


def draw_snowball():
    W = H = 24
    cv = Canvas(W, H)
    c = 12.0
    r = 11.6

    def ball(x, y):
        base = sphere_shade(c, c, r, (130, 165, 215), (215, 232, 250), (255, 255, 255))(x, y)
        g = hash01(int(x), int(y), 12)
        if g > 0.9:
            base = scale(base, 0.9)
        return base
    cv.ellipse(c, c, r, r, ball)
    # furious eyebrows in a V, red-rimmed eyes, a frown
    cv.poly([(4.0, 6.5), (11.2, 9.6), (11.2, 11.6), (4.0, 8.8)], (30, 30, 50))
    cv.poly([(19.6, 6.5), (12.4, 9.6), (12.4, 11.6), (19.6, 8.8)], (30, 30, 50))
    for ex in (7.5, 16.0):
        cv.ellipse(ex, 12.2, 2.3, 1.8, (255, 250, 235))
        cv.ellipse(ex + (0.7 if ex < 12 else -0.7), 12.4, 1.1, 1.2, (200, 10, 20))
    cv.put(8, 12, (20, 10, 10))
    cv.put(15, 12, (20, 10, 10))
    cv.fill(lambda x, y: 3.9 <= math.hypot(x - 11.8, y - 21.8) <= 5.6 and y < 19.6,
            (40, 30, 60), (5, 15, 19, 21))
    cv.rim(lambda col: scale(col, 0.78))
    return cv


def draw_snow():
    cv = Canvas(6, 6)
    cv.ellipse(3.0, 3.0, 2.9, 2.6, sphere_shade(2.8, 3.0, 3.0, (175, 200, 235), (230, 242, 252), (255, 255, 255)))
    cv.put(5, 0, None)
    cv.put(0, 5, None)
    cv.put(1, 1, (255, 255, 255))
    return cv


def draw_ice():
    W = H = 26
    cv = Canvas(W, H)
    d = 5  # depth of the cube's top and side faces
    front = (0, d, W - d, H)
    # top face
    cv.poly([(0, d), (d, 0), (W, 0), (W - d, d)],
            lambda x, y: mix((225, 250, 255), (190, 235, 250), x / W))
    # right face
    cv.poly([(W - d, d), (W, 0), (W, H - d), (W - d, H)],
            lambda x, y: mix((110, 175, 215), (80, 140, 190), y / H))

    def face(x, y):
        u = (x - front[0]) / (front[2] - front[0])
        v = (y - front[1]) / (front[3] - front[1])
        c = mix((200, 240, 255), (120, 190, 230), 0.55 * u + 0.45 * v)
        # frosty streaks and a glint, as if light passes through the ice
        s = (x + y * 0.9)
        if 9.5 < s < 12.0 or 15.0 < s < 16.2:
            c = mix(c, (255, 255, 255), 0.7)
        if 24.0 < s + 2 * hash01(int(x), int(y), 31) < 25.0:
            c = mix(c, (90, 160, 210), 0.5)
        return c
    cv.rect(front[0], front[1], front[2], front[3], face)
    # bright edges
    for x in range(front[0], front[2]):
        cv.put(x, front[1], (245, 255, 255))
    for y in range(front[1], front[3]):
        cv.put(front[0], y, (235, 250, 255))
        cv.put(front[2] - 1, y, (150, 210, 240))
    for x in range(front[0], front[2]):
        cv.put(x, front[3] - 1, (90, 150, 200))
    for i in range(d):
        cv.put(front[2] + i, d - 1 - i, (255, 255, 255))
    cv.put(3, d + 3, (255, 255, 255))
    cv.put(4, d + 3, (255, 255, 255))
    cv.put(3, d + 4, (255, 255, 255))
    return cv


def draw_cannonball():
    cv = Canvas(8, 8)
    cv.ellipse(4, 4, 3.9, 3.9, sphere_shade(4, 4, 4, (40, 40, 50), (110, 112, 126), (185, 190, 205), (240, 244, 255)))
    return cv


# ---------------------------------------------------------------------------------------
# Sound effects
# ---------------------------------------------------------------------------------------

RATE = 22050


class Lcg:
    """A small fixed random sequence, so the noise in the sounds is the same every run."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self):
        self.s = (self.s * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.s / 4294967296.0

    def noise(self):
        return self.next() * 2.0 - 1.0


def write_wav(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    gain = 0.89 / peak
    frames = bytearray()
    for s in samples:
        frames += struct.pack("<h", int(round(max(-1.0, min(1.0, s * gain)) * 32767)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def fade_tail(samples, seconds):
    n = int(seconds * RATE)
    total = len(samples)
    for i in range(max(0, total - n), total):
        samples[i] *= (total - 1 - i) / float(n)
    return samples


def synth_shoot():
    """A cannon shot: a sharp crack, a falling low thump and a rumble of filtered noise."""
    n = int(0.42 * RATE)
    rnd = Lcg(1857)
    out = []
    phase = 0.0
    lp1 = lp2 = 0.0
    for i in range(n):
        t = i / RATE
        f = 42.0 + 120.0 * math.exp(-t / 0.06)
        phase += 2 * math.pi * f / RATE
        attack = min(1.0, t / 0.003)
        thump = math.sin(phase) * attack * math.exp(-t / 0.11)
        noise = rnd.noise()
        cutoff = 180.0 + 2600.0 * math.exp(-t / 0.03)
        a = 1.0 - math.exp(-2 * math.pi * cutoff / RATE)
        lp1 += a * (noise - lp1)
        lp2 += a * (lp1 - lp2)
        rumble = lp2 * 2.2 * math.exp(-t / 0.13)
        crack = noise * math.exp(-t / 0.006) * 0.8
        s = 1.0 * thump + rumble + crack
        out.append(math.tanh(1.6 * s))
    return fade_tail(out, 0.03)


def synth_busted():
    """A snowball bursting: a soft, muffled puff of noise, a few crunchy grains, a light thud."""
    n = int(0.3 * RATE)
    rnd = Lcg(1225)
    grains = []
    for _ in range(14):
        start = rnd.next() * 0.16
        grains.append((start, 0.004 + rnd.next() * 0.01, 0.3 + 0.7 * rnd.next()))
    a_soft = 1.0 - math.exp(-2 * math.pi * 1800.0 / RATE)
    a_bright = 1.0 - math.exp(-2 * math.pi * 4500.0 / RATE)
    k_hp = math.exp(-2 * math.pi * 300.0 / RATE)
    soft1 = soft2 = bright = 0.0
    hp_in = hp_out = 0.0
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        noise = rnd.noise()
        # the puff: noise through two low-pass stages, its rumble taken off by a high pass
        soft1 += a_soft * (noise - soft1)
        soft2 += a_soft * (soft1 - soft2)
        hp_out = k_hp * (hp_out + soft2 - hp_in)
        hp_in = soft2
        bright += a_bright * (noise - bright)
        env = min(1.0, t / 0.006) * math.exp(-t / 0.075)
        crunch = 0.0
        for start, dur, amp in grains:
            if start <= t < start + dur * 4:
                crunch += amp * math.exp(-(t - start) / dur)
        phase += 2 * math.pi * (130.0 - 60.0 * t / 0.3) / RATE
        thud = math.sin(phase) * math.exp(-t / 0.035) * 0.35
        out.append(3.0 * hp_out * env + 0.5 * bright * crunch + thud)
    return fade_tail(out, 0.04)


# ---------------------------------------------------------------------------------------
# Music: "Jingle Bells" (James Lord Pierpont, 1857), our own arrangement in G major
# ---------------------------------------------------------------------------------------

PPQ = 480
BPM = 126
BAR = 4 * PPQ

# General MIDI programs, all present in Debian's freepats set
PIANO, GLOCKENSPIEL, ACOUSTIC_BASS, STRINGS = 0, 9, 32, 48
TAMBOURINE, SHAKER, KICK = 54, 82, 36

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note(name):
    """'F#4' -> 66 (middle C is C4 = 60)."""
    pitch = NOTE_NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        pitch += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return pitch + 12 * (int(rest) + 1)


def melody_bars(text):
    """Bars separated by '|', notes 'NAME:beats' (beats in quarters), 'r:beats' a rest."""
    bars = []
    for bar in text.split("|"):
        notes = []
        for tok in bar.split():
            name, beats = tok.split(":")
            notes.append((None if name == "r" else note(name), float(beats)))
        total = sum(b for _, b in notes)
        assert abs(total - 4.0) < 1e-9, (bar, total)
        bars.append(notes)
    return bars


# The tune, bar by bar.
VERSE = melody_bars(
    "D4:1 B4:1 A4:1 G4:1 | D4:3 D4:0.5 D4:0.5 | D4:1 B4:1 A4:1 G4:1 | E4:4 |"
    "E4:1 C5:1 B4:1 A4:1 | F#4:4 | D5:1 D5:1 C5:1 A4:1 | B4:4 |"
    "D4:1 B4:1 A4:1 G4:1 | D4:4 | D4:1 B4:1 A4:1 G4:1 | E4:3 E4:1 |"
    "E4:1 C5:1 B4:1 A4:1 | D5:1 D5:1 D5:1 D5:1 | E5:1 D5:1 C5:1 A4:1 | G4:3 r:1")
CHORUS = melody_bars(
    "B4:1 B4:1 B4:2 | B4:1 B4:1 B4:2 | B4:1 D5:1 G4:1.5 A4:0.5 | B4:4 |"
    "C5:1 C5:1 C5:1.5 C5:0.5 | C5:1 B4:1 B4:1 B4:0.5 B4:0.5 | B4:1 A4:1 A4:1 B4:1 | A4:2 D5:2 |"
    "B4:1 B4:1 B4:2 | B4:1 B4:1 B4:2 | B4:1 D5:1 G4:1.5 A4:0.5 | B4:4 |"
    "C5:1 C5:1 C5:1.5 C5:0.5 | C5:1 B4:1 B4:1 B4:0.5 B4:0.5 | D5:1 D5:1 C5:1 A4:1 | G4:4")
INTRO = CHORUS[12:]

# One chord per bar: (root, quality)
CHORD_NOTES = {"": (0, 4, 7), "7": (0, 4, 7, 10), "m": (0, 3, 7)}
VERSE_CHORDS = ["G", "G", "G", "C", "C", "D", "D7", "G",
                "G", "G", "G", "C", "C", "D", "D7", "G"]
CHORUS_CHORDS = ["G", "G", "G", "G", "C", "G", "A7", "D7",
                 "G", "G", "G", "G", "C", "G", "D7", "G"]
INTRO_CHORDS = CHORUS_CHORDS[12:]


def chord(name):
    root = NOTE_NAMES[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        root += 1
        rest = rest[1:]
    return root, CHORD_NOTES[rest]


class Track:
    def __init__(self, name):
        self.name = name
        self.events = []  # (tick, order, bytes): note-offs sort before note-ons at one tick

    def add(self, tick, data, order=1):
        self.events.append((tick, order, len(self.events), bytes(data)))

    def note(self, ch, tick, length, pitch, vel):
        self.add(tick, (0x90 | ch, pitch, vel), 1)
        self.add(tick + length, (0x80 | ch, pitch, 0), 0)

    def encode(self, end_tick):
        out = bytearray()
        name = self.name.encode("ascii")
        out += b"\x00\xff\x03" + varlen(len(name)) + name
        now = 0
        for tick, _, _, data in sorted(self.events):
            assert tick <= end_tick
            out += varlen(tick - now) + data
            now = tick
        out += varlen(end_tick - now) + b"\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(out)) + bytes(out)


def varlen(v):
    buf = [v & 0x7F]
    v >>= 7
    while v:
        buf.insert(0, (v & 0x7F) | 0x80)
        v >>= 7
    return bytes(buf)


def setup_channel(track, ch, program, volume, pan):
    if program is not None:
        track.add(0, (0xC0 | ch, program), 0)
    track.add(0, (0xB0 | ch, 7, volume), 0)
    track.add(0, (0xB0 | ch, 10, pan), 0)


def arrange():
    """Lays out the whole piece and returns (tracks, end tick)."""
    sections = [("intro", INTRO, INTRO_CHORDS)]
    for chorus_pass in (1, 2):
        sections.append(("verse%d" % chorus_pass, VERSE, VERSE_CHORDS))
        sections.append(("chorus%d" % chorus_pass, CHORUS, CHORUS_CHORDS))

    conductor = Track("Jingle Bells")
    text = b"Jingle Bells (J. L. Pierpont, 1857), arranged for Snowhold"
    conductor.add(0, b"\xff\x01" + varlen(len(text)) + text, 0)
    conductor.add(0, b"\xff\x51\x03" + struct.pack(">I", 60000000 // BPM)[1:], 0)
    conductor.add(0, b"\xff\x58\x04\x04\x02\x18\x08", 0)
    conductor.add(0, b"\xff\x59\x02\x01\x00", 0)  # one sharp, major

    melody = Track("Melody")
    bells = Track("Bells")
    chords = Track("Piano")
    bass = Track("Bass")
    strings = Track("Strings")
    drums = Track("Sleigh bells")
    setup_channel(melody, 0, PIANO, 104, 58)
    setup_channel(bells, 1, GLOCKENSPIEL, 80, 78)
    setup_channel(chords, 2, PIANO, 84, 46)
    setup_channel(bass, 3, ACOUSTIC_BASS, 112, 64)
    setup_channel(strings, 4, STRINGS, 72, 84)
    setup_channel(drums, 9, None, 84, 64)  # the GM drum kit

    q = PPQ
    bar_tick = 0
    for section, tune, harmony in sections:
        is_chorus = section.startswith("chorus")
        second = section.endswith("2")
        for b, (notes, chord_name) in enumerate(zip(tune, harmony)):
            t0 = bar_tick + b * BAR
            # melody, slightly detached; the bells double it an octave up in the choruses
            pos = t0
            for pitch, beats in notes:
                length = int(beats * q)
                if pitch is not None:
                    accent = 8 if (pos - t0) % (2 * q) == 0 else 0
                    melody.note(0, pos, length - 30, pitch, 92 + accent + (6 if second else 0))
                    if is_chorus or section == "intro" or (second and b >= 8):
                        bells.note(1, pos, min(length, q) - 20, pitch + 12, 76 + accent)
                pos += length
            root, shape = chord(chord_name)
            # bass: root on beat 1, fifth on beat 3; a walk up into the next bar at the end
            # of each phrase (G major: a low octave around G2)
            low = 36 + ((root - 0) % 12)
            if low > 45:
                low -= 12
            fifth = low + 7 if low + 7 <= 50 else low - 5
            bass.note(3, t0, q - 40, low, 104)
            bass.note(3, t0 + 2 * q, q - 40, fifth, 96)
            if is_chorus or second:
                bass.note(3, t0 + q + q // 2, q // 2 - 30, low + 12, 70)
                bass.note(3, t0 + 3 * q + q // 2, q // 2 - 30, fifth, 70)
            # piano: off-beat chords on 2 and 4 in the middle of the keyboard
            # three voices: a seventh chord leaves out its fifth
            tones = shape if len(shape) == 3 else (shape[0], shape[1], shape[3])
            voicing = sorted(55 + ((root + i - 55) % 12) for i in tones)
            for beat in (1, 3):
                for p in voicing:
                    chords.note(2, t0 + beat * q, q // 2, p, 64 if beat == 1 else 60)
            # strings hold the chord through the second verse and both choruses
            if is_chorus or second:
                for p in voicing:
                    strings.note(4, t0, BAR - 10, p - 12 if p >= 62 else p, 58)
            # sleigh bells: shaker on the eighths, a tambourine on 2 and 4, a soft kick
            for e in range(8):
                vel = 52 if e % 2 == 0 else 38
                drums.note(9, t0 + e * q // 2, q // 4, SHAKER, vel)
            if is_chorus or section == "intro" or second:
                drums.note(9, t0 + q, q // 2, TAMBOURINE, 64)
                drums.note(9, t0 + 3 * q, q // 2, TAMBOURINE, 64)
            drums.note(9, t0, q // 2, KICK, 70)
            drums.note(9, t0 + 2 * q, q // 2, KICK, 56)
        bar_tick += len(tune) * BAR
    return [conductor, melody, bells, chords, bass, strings, drums], bar_tick


def write_midi(path):
    tracks, end = arrange()
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    for t in tracks:
        data += t.encode(end)
    with open(path, "wb") as f:
        f.write(data)
    return end


# ---------------------------------------------------------------------------------------

def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    gfx = os.path.join(root, "DATA", "GFX")
    snd = os.path.join(root, "DATA", "SOUNDS")
    os.makedirs(gfx, exist_ok=True)
    os.makedirs(snd, exist_ok=True)

    pictures = [
        ("workshop.bmp", draw_workshop),
        ("Snowhold.bmp", draw_santa),
        ("madsnowballs.bmp", draw_snowball),
        ("snow.bmp", draw_snow),
        ("ice.bmp", draw_ice),
        ("canonballmini.bmp", draw_cannonball),
    ]
    for name, draw in pictures:
        cv = draw()
        write_bmp(os.path.join(gfx, name), cv)
        print("%-22s %3d x %3d" % (name, cv.w, cv.h))

    for name, synth in (("shoot.wav", synth_shoot), ("busted.wav", synth_busted)):
        samples = synth()
        write_wav(os.path.join(snd, name), samples)
        print("%-22s %.2f s" % (name, len(samples) / float(RATE)))

    end = write_midi(os.path.join(snd, "music.mid"))
    print("%-22s %.1f s" % ("music.mid", end / PPQ * 60.0 / BPM))


if __name__ == "__main__":
    main()
