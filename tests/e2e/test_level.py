"""A level in a real window: Escape leaves the intro, level 1 shows the workshop, Santa,
the HUD, the banner and the gauges, the arrow keys move and turn Santa, a click fires
("Shots:1" appears and the shot is heard), closing the window shows the losing screen and
a fresh Escape ends the program."""
import math
import os
import struct
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import SOURCE_DIR, GameTestCase, wait_for  # noqa: E402

TEXT = (255, 10, 0)  # status lines and banner
RED = (255, 0, 0)  # crosshair, life bar, end screen
BLUE = (0, 0, 255)  # gauge frame
PINK = (255, 0, 255)  # the pictures' transparent colour
SNOWBALL_EDGE = (130, 165, 215)  # the commonest colour of the snowball's picture


def load_picture(name):
    """A 32-bit BMP of DATA/GFX as (width, height, rows of (r, g, b))."""
    with open(os.path.join(SOURCE_DIR, "DATA", "GFX", name), "rb") as f:
        data = f.read()
    offset = struct.unpack("<I", data[10:14])[0]
    w, h = struct.unpack("<ii", data[18:26])
    rows = []
    for y in range(abs(h)):
        row = []
        for x in range(w):
            b, g, r = data[offset + (y * w + x) * 4:offset + (y * w + x) * 4 + 3]
            row.append((r, g, b))
        rows.append(row)
    if h > 0:
        rows.reverse()
    return w, abs(h), rows


def mirrored(picture):
    w, h, rows = picture
    return w, h, [list(reversed(r)) for r in rows]


def solid_pixels(picture, step=1):
    w, h, rows = picture
    return [(x, y, rows[y][x]) for y in range(0, h, step) for x in range(0, w, step) if rows[y][x] != PINK]


WORKSHOP = load_picture("workshop.bmp")
SANTA = load_picture("Snowhold.bmp")
SANTA_RIGHT = mirrored(SANTA)
SNOWBALL = load_picture("madsnowballs.bmp")


class View:
    """One screenshot, read in the window's coordinates."""

    def __init__(self, game):
        self.shot = game.screenshot()
        self.ox, self.oy = game.origin

    def pixel(self, x, y):
        return self.shot.pixel(self.ox + x, self.oy + y)

    def count(self, colour, x0, y0, x1, y1):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if self.pixel(x, y) == colour)

    def match(self, pixels, left, top):
        """Share of the picture's solid pixels shown unchanged with its top-left at (left, top)."""
        inside = [(x, y, c) for x, y, c in pixels if 0 <= left + x < 800 and 0 <= top + y < 600]
        return sum(1 for x, y, c in inside if self.pixel(left + x, top + y) == c) / max(1, len(inside))

    def santa(self):
        """(left edge, 0 facing left or 1 right) where Santa's picture stands on the workshop, or None."""
        best = (0.0, None)
        for facing, picture in ((0, SANTA), (1, SANTA_RIGHT)):
            pixels = solid_pixels(picture, 3)
            for left in range(-20, 781, 10):
                share = self.match(pixels, left, 600 - 112 - 57)
                if share > best[0]:
                    best = (share, (left, facing))
        return best[1] if best[0] > 0.9 else None

    def snowball_centre(self):
        """The centre of a snowball shown whole in the sky, or None."""
        edge = [(x, y) for x, y, c in solid_pixels(SNOWBALL) if c == SNOWBALL_EDGE]
        pixels = solid_pixels(SNOWBALL)
        for y in range(60, 380, 2):
            for x in range(20, 760, 2):
                if self.pixel(x, y) != SNOWBALL_EDGE:
                    continue
                for ex, ey in edge:
                    if self.match(pixels, x - ex, y - ey) > 0.95:
                        return x - ex + 12, y - ey + 12
        return None

    def glyph(self, cell, line_top):
        """The 8 x 8 text cell `cell` of a status line, as the pixels in the text colour."""
        x0 = 2 + 8 * cell
        return tuple(self.pixel(x0 + dx, line_top + dy) == TEXT for dy in range(8) for dx in range(8))

    def last_glyph(self, line_top):
        cell = max(c for c in range(95) if any(self.glyph(c, line_top)))
        return self.glyph(cell, line_top)


def click(game):
    """Long enough for a logic step to see the button, shorter than level 1's cooldown."""
    game.mouse_down()
    time.sleep(0.15)
    game.mouse_up()


def level_one_shown(game):
    v = View(game)
    workshop = v.match(solid_pixels(WORKSHOP, 2), 250, 488)
    santa = v.match(solid_pixels(SANTA), 380, 431)
    hud = v.count(TEXT, 0, 2, 300, 10)
    return v if workshop > 0.95 and santa > 0.95 and hud > 50 else None


def end_lines_shown(game):
    """The end screen's first line is drawn in red."""
    return View(game).count(RED, 150, 40, 650, 48) > 30


def lit(view):
    """Pixels that are not black, one in 16 of the window."""
    return sum(1 for y in range(0, 600, 4) for x in range(0, 800, 4) if view.pixel(x, y) != (0, 0, 0))


def leave_intro(game):
    game.wait_window()
    # the window opens before the intro runs: an Escape let go before it would go unseen
    wait_for(lambda: lit(View(game)) > 100, what="the intro")
    game.hold_key("Escape")
    return wait_for(lambda: level_one_shown(game), what="level 1: the workshop, Santa and the HUD")


class Level(GameTestCase):
    def test_level_one_the_arrows_a_shot_and_the_close_button(self):
        g = self.game().start()
        v = leave_intro(g)

        # the banner, the gauges, and no second status line before a shot
        self.assertGreater(v.count(TEXT, 140, 300, 660, 308), 200, "the level's banner")
        self.assertEqual(416, v.count(BLUE, 779, 0, 780, 600), "the gauge frame from y 30 to 445")
        self.assertEqual(401, v.count(RED, 785, 0, 786, 600), "the life bar from y 40 to 440")
        self.assertEqual(0, v.count(TEXT, 0, 13, 300, 21), "no status line 2 before the first shot")
        self.assertEqual((380, 0), v.santa())

        # the arrows move Santa 10 pixels a logic step and turn him
        g.hold_key("Right", 0.2)
        right = wait_for(lambda: (lambda s: s if s and s[0] > 380 else None)(View(g).santa()),
                         what="Santa moved right")
        self.assertEqual(1, right[1], "facing right after a move to the right")
        g.hold_key("Left", 0.1)
        left = wait_for(lambda: (lambda s: s if s and s[0] < right[0] else None)(View(g).santa()),
                        what="Santa moved left")
        self.assertEqual(0, left[1], "facing left again")

        # a click at a snowball fires one shot; status line 2 appears with "Shots:1"
        target = wait_for(lambda: View(g).snowball_centre(), what="a snowball in the sky")
        self.assertEqual(0, View(g).count(TEXT, 0, 13, 300, 21))
        sound_before = g.captured_bytes()
        g.move_mouse(target[0], target[1] + 10)
        click(g)
        g.move_mouse(100, 560)  # the crosshair is drawn over the text: out of the way
        v = wait_for(lambda: (lambda w: w if w.count(TEXT, 0, 13, 300, 21) > 20 else None)(View(g)),
                     what="status line 2 after the shot")
        line1, line2 = 2, 13
        # "Shots:1" against the glyphs of line 1, "Score: ... Level: 1": S, o, :, and the level's 1
        for cell in (0, 2, 5):
            self.assertEqual(v.glyph(cell, line1), v.glyph(cell, line2), "glyph %d of 'Shots:'" % cell)
        self.assertNotEqual(v.glyph(1, line1), v.glyph(1, line2), "'h' of Shots is not 'c' of Score")
        self.assertEqual(v.last_glyph(line1), v.glyph(6, line2), "the 1 of Shots:1, as in Level: 1")
        wait_for(lambda: g.captured_bytes() > sound_before + 44100 * 4 // 2, what="the sound going on")

        # the close button ends the level on the losing screen; a fresh Escape ends the program
        g.click_close_button()
        end = wait_for(lambda: (lambda w: w if w.count(RED, 150, 40, 650, 48) > 30 else None)(View(g)),
                       what="the end screen")
        first_red = min(x for x in range(150, 650) for y in range(40, 48) if end.pixel(x, y) == RED)
        self.assertTrue(252 <= first_red < 260, "the losing line is 37 characters wide: starts at %d" % first_red)
        self.assertGreater(end.count(RED, 150, 80, 650, 88), 30, "LEVEL, SCORE and LIFE")
        self.assertTrue(g.stays_running(0.5), "the end screen waits for Escape")
        g.hold_key("Escape")
        self.assertEqual(255, g.wait_exit())
        self.assertEqual([], g.messages())

    def test_a_click_plays_the_shot(self):
        """With the MIDI music switched off in Allegro's configuration, everything captured
        after the click is what the level played: it must be shoot.wav."""
        g = self.game()
        with open(os.path.join(g.home, ".allegrorc"), "w") as f:
            f.write("[sound]\nmidi_card = 0\n")
        g.start()
        leave_intro(g)
        start = g.captured_bytes()
        self.assertEqual(None, first_sound(g.capture, 0), "silence before the click")
        g.move_mouse(799, 431)  # straight to the right: nothing there to burst
        click(g)
        onset = wait_for(lambda: first_sound(g.capture, start), what="a sound after the click")
        frames = load_shot()
        wait_for(lambda: g.captured_bytes() >= (onset + len(frames) + 4410) * 4, what="the whole shot captured")
        left = read_left_channel(g.capture, onset, len(frames) + 4410)
        length = max(i for i, v in enumerate(left) if v != 0) + 1
        self.assertTrue(abs(length - len(frames)) < 50, "0.42 s of sound: %d frames" % length)
        best = max(correlation(left[max(lag, 0):], frames[max(-lag, 0):]) for lag in range(-3, 4))
        self.assertGreater(best, 0.9, "the captured sound is shoot.wav")
        self.quit_through_the_end_screen(g, end_lines_shown)


def read_left_channel(path, first_frame, count):
    """Signed left samples of the capture (unsigned 16-bit stereo, silence 0x8000)."""
    with open(path, "rb") as f:
        f.seek(first_frame * 4)
        raw = f.read(count * 4)
    raw = raw[:len(raw) // 4 * 4]
    values = struct.unpack("<%dH" % (len(raw) // 2), raw)
    return [v - 0x8000 for v in values[0::2]]


def first_sound(path, since_byte):
    """The frame index of the first non-silent frame from byte since_byte on, or None."""
    if not os.path.exists(path):
        return None
    first = since_byte // 4
    with open(path, "rb") as f:
        f.seek(first * 4)
        raw = f.read()
    raw = raw[:len(raw) // 4 * 4]
    silence = b"\x00\x80\x00\x80"
    if raw == silence * (len(raw) // 4):
        return None
    for i in range(0, len(raw), 4):
        if raw[i:i + 4] != silence:
            return first + i // 4
    return None


def load_shot():
    """shoot.wav at the capture's rate: each of its 22050 Hz samples twice."""
    with wave.open(os.path.join(SOURCE_DIR, "DATA", "SOUNDS", "shoot.wav")) as w:
        samples = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
    return [s for s in samples for _ in (0, 1)]


def correlation(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    sab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    saa = sum((x - ma) ** 2 for x in a)
    sbb = sum((y - mb) ** 2 for y in b)
    return sab / math.sqrt(saa * sbb) if saa and sbb else 0.0


if __name__ == "__main__":
    unittest.main(verbosity=2)
