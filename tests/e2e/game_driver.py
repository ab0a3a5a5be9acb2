"""Drives the real snowhold program in an X display (Xvfb in the tests).

A Game runs the program (the build's, or another such as an installed copy) in a private
working folder holding a config.txt and the game's DATA (linked from the source tree, or a
copy with some files left out or replaced; or neither, for an empty folder), with a stub
`xmessage` that records what Allegro shows and answers as its OK button does, and a HOME
whose ALSA configuration writes everything the game plays into a file. Keys and the mouse
go through xdotool, screenshots through ImageMagick's import, the close button through a
WM_DELETE_WINDOW message.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from Xlib import X, display, protocol

SOURCE_DIR = os.environ.get("SNOWHOLD_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY_DIR = os.environ.get("SNOWHOLD_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
EXE = os.environ.get("SNOWHOLD_EXE", os.path.join(BINARY_DIR, "snowhold"))
CMAKE = os.environ.get("SNOWHOLD_CMAKE", "cmake")

CONFIG = """# graphics
GFX_DIRECTX_WIN
# cpu
CPU_USE_LESS
# drawing rate
20000
# logic rate
10000
"""

# Generous: a loaded 2-core machine runs several window tests at once.
DEADLINE = 60.0

# The game runs in a time zone far from UTC (what CI's machine keeps), on the side where
# the day differs from UTC's at the hour the tests start, so that a date the game writes
# tells its local time from UTC. Written the POSIX way: no zone files needed.
GAME_TZ_EAST_HOURS = 14 if time.gmtime().tm_hour >= 12 else -12
GAME_TZ = "<%+03d>%d" % (GAME_TZ_EAST_HOURS, -GAME_TZ_EAST_HOURS)


def game_date(seconds=None):
    """The date in the game's time zone at `seconds` since the epoch (now by default),
    worked out from UTC apart from the C library's zones, as YYYY-MM-DD."""
    now = time.time() if seconds is None else seconds
    return time.strftime("%Y-%m-%d", time.gmtime(now + GAME_TZ_EAST_HOURS * 3600))


def wait_for(predicate, timeout=DEADLINE, interval=0.05, what="a condition"):
    """Polls predicate until it returns something true; returns that, or raises."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def install_game(prefix):
    """`cmake --install` of the build into `prefix`; returns the installed program's path."""
    subprocess.run([CMAKE, "--install", BINARY_DIR, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(prefix, "games", "snowhold")


class Screenshot:
    """The X root window as RGB pixels."""

    def __init__(self):
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
        # P6\n<w> <h>\n<max>\n<data>
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def count(self, colour, x0, y0, x1, y1):
        """Pixels of exactly this colour in the rectangle [x0, x1) x [y0, y1)."""
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if self.pixel(x, y) == colour)

    def count_where(self, test, x0, y0, x1, y1):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(self.pixel(x, y)))


MISSING = None  # in Game(replace=...) and Game(patches=...): the file is left out


class Game:
    def __init__(self, config=CONFIG, leave_out=(), data=True, replace=None, patches=False, exe=EXE):
        """replace: {"GFX/ice.bmp": bytes or MISSING} writes or leaves out files of DATA.
        patches: False runs `exe` (the built program, beside the build's patches.dat);
        bytes or MISSING run a copy of the built program with that patches.dat beside it,
        or none."""
        self.dir = tempfile.mkdtemp(prefix="snowhold-e2e-")
        self.work = os.path.join(self.dir, "work")
        self.home = os.path.join(self.dir, "home")
        self.bin = os.path.join(self.dir, "bin")
        for d in (self.work, self.home, self.bin):
            os.makedirs(d)
        if config is not None:
            with open(os.path.join(self.work, "config.txt"), "wb") as f:
                f.write(config if isinstance(config, bytes) else config.encode())
        if data:
            self._lay_out_data(leave_out, replace or {})
        self.exe = exe
        if patches is not False:
            prog = os.path.join(self.dir, "prog")
            os.makedirs(prog)
            self.exe = os.path.join(prog, "snowhold")
            shutil.copy(EXE, self.exe)
            self.patches_path = os.path.join(prog, "patches.dat")
            if patches is not MISSING:
                with open(self.patches_path, "wb") as f:
                    f.write(patches)
        self.xmessage_log = os.path.join(self.dir, "xmessage.log")
        with open(os.path.join(self.bin, "xmessage"), "w") as f:
            f.write('#!/bin/sh\nfor last in "$@"; do :; done\nprintf \'%%s\\n--\\n\' "$last" >> "%s"\nexit 101\n'
                    % self.xmessage_log)
        os.chmod(os.path.join(self.bin, "xmessage"), 0o755)
        self.capture = os.path.join(self.dir, "sound.raw")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n type file\n slave.pcm "null"\n file "%s"\n format "raw"\n}\n'
                    % self.capture)
        self.proc = None
        self.window = None

    def _lay_out_data(self, leave_out, replace):
        src = os.path.join(SOURCE_DIR, "DATA")
        if not leave_out and not replace:
            os.symlink(src, os.path.join(self.work, "DATA"))
            return
        for folder in ("GFX", "SOUNDS"):
            os.makedirs(os.path.join(self.work, "DATA", folder))
            for name in os.listdir(os.path.join(src, folder)):
                path = os.path.join(self.work, "DATA", folder, name)
                relative = folder + "/" + name
                if relative in replace:
                    if replace[relative] is not MISSING:
                        with open(path, "wb") as f:
                            f.write(replace[relative])
                elif name not in leave_out:
                    os.symlink(os.path.join(src, folder, name), path)

    def start(self, env=None, args=()):
        """Starts the program with `args`; `env` holds variables to set for it, "" unsets
        one. The player's folders are the private HOME's."""
        extra = env or {}
        env = dict(os.environ)
        env["HOME"] = self.home
        env["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        env["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")
        env["PATH"] = self.bin + ":" + env.get("PATH", "/usr/bin:/bin")
        env["TZ"] = GAME_TZ
        for name, value in extra.items():
            if value:
                env[name] = value
            else:
                env.pop(name, None)
        # files, not pipes: a pipe nobody reads would stall the program once full
        self._out = open(os.path.join(self.dir, "stdout"), "wb")
        self._err = open(os.path.join(self.dir, "stderr"), "wb")
        self.proc = subprocess.Popen([self.exe] + list(args), cwd=self.work, env=env, stdout=self._out, stderr=self._err)
        return self

    # -- the program ---------------------------------------------------------------------
    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=DEADLINE):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end")
        self._out.close()
        self._err.close()
        with open(os.path.join(self.dir, "stdout"), "rb") as f:
            self.stdout = f.read().decode("latin-1")
        with open(os.path.join(self.dir, "stderr"), "rb") as f:
            self.stderr = f.read().decode("latin-1")
        return self.proc.returncode

    def stays_running(self, seconds):
        """True when the program is still running after `seconds` (a check that it does
        NOT react, so it has to wait)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not self.running():
                return False
            time.sleep(0.05)
        return True

    def player_file(self, name):
        """The content of a file in the player's folders (".config/snowhold/settings.cfg"),
        or None when it does not exist."""
        path = os.path.join(self.home, name)
        if not os.path.exists(path):
            return None
        with open(path, encoding="latin-1") as f:
            return f.read()

    def messages(self):
        if not os.path.exists(self.xmessage_log):
            return []
        with open(self.xmessage_log) as f:
            return [m for m in f.read().split("\n--\n") if m]

    def stop(self):
        if self.proc and self.running():
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- the window ----------------------------------------------------------------------
    def find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Snowhold$"],
                             capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def wait_window(self):
        self.window = wait_for(lambda: self.running() and self.find_window(), what="the game's window")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(self.window)],
                                  capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=") for line in geometry.split())
        self.origin = (int(values["X"]), int(values["Y"]))
        self.size = (int(values["WIDTH"]), int(values["HEIGHT"]))
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=True)
        return self.window

    def window_name(self):
        return subprocess.run(["xdotool", "getwindowname", str(self.window)], capture_output=True,
                              text=True, check=True).stdout.rstrip("\n")

    def screenshot(self):
        return Screenshot()

    def pixel_test(self, test, x0, y0, x1, y1):
        """Counts the window's pixels in [x0, x1) x [y0, y1) for which test(rgb) holds."""
        shot = self.screenshot()
        ox, oy = self.origin
        return shot.count_where(test, ox + x0, oy + y0, ox + x1, oy + y1)

    def key_down(self, key):
        subprocess.run(["xdotool", "keydown", key], check=True)

    def key_up(self, key):
        subprocess.run(["xdotool", "keyup", key], check=True)

    def hold_escape_until(self, shown, what="the end screen"):
        """Escape held down until shown(self), then let go: a game ended onto its end screen."""
        self.key_down("Escape")
        wait_for(lambda: shown(self), what=what)
        self.key_up("Escape")

    def hold_key(self, key, seconds=0.3):
        self.key_down(key)
        time.sleep(seconds)
        self.key_up(key)

    def move_mouse(self, x, y):
        ox, oy = self.origin
        subprocess.run(["xdotool", "mousemove", str(ox + x), str(oy + y)], check=True)

    def mouse_down(self):
        subprocess.run(["xdotool", "mousedown", "1"], check=True)

    def mouse_up(self):
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def click_close_button(self):
        """What a window manager sends when the close button is clicked."""
        x = display.Display()
        try:
            w = x.create_resource_object("window", self.window)
            protocols = x.intern_atom("WM_PROTOCOLS")
            delete = x.intern_atom("WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            w.send_event(event, event_mask=X.NoEventMask)
            x.sync()  # the server has taken the event before the connection goes
        finally:
            x.close()

    # -- the sound -----------------------------------------------------------------------
    def sound_swing(self, since=0):
        """Largest minus smallest 16-bit sample captured from byte `since` on: 0 for
        silence, whatever the sample encoding."""
        if not os.path.exists(self.capture):
            return 0
        with open(self.capture, "rb") as f:
            f.seek(since)
            raw = f.read()
        raw = raw[:len(raw) // 2 * 2]
        if not raw:
            return 0
        values = struct.unpack("<%dh" % (len(raw) // 2), raw)
        return max(values) - min(values)

    def captured_bytes(self):
        return os.path.getsize(self.capture) if os.path.exists(self.capture) else 0


class GameTestCase(unittest.TestCase):
    """Stops every game a test started, whatever the test's outcome."""

    def quit_through_the_end_screen(self, g, shown, what="the end screen"):
        """Escape held ends the game; once shown(g) sees the end screen, a fresh press of
        Escape must end the program with status 255."""
        g.hold_escape_until(shown, what)
        self.leave_end_screen(g)

    def leave_end_screen(self, g):
        """A fresh press of Escape on the end screen ends the program with status 255."""
        g.hold_key("Escape")
        self.assertEqual(255, g.wait_exit())

    def setUp(self):
        self.games = []

    def tearDown(self):
        for g in self.games:
            g.stop()

    def game(self, **kw):
        g = Game(**kw)
        self.games.append(g)
        return g
