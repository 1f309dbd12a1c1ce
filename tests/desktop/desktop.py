"""A desktop of the test's own: Xvfb, monitors made with xrandr, openbox as the window manager,
and the real application driven with XTest through xdotool, as a person with a mouse and a
keyboard drives it. Only programs from Debian's archive are used: Xvfb, xrandr, openbox,
xdotool, xprop, xwininfo and ImageMagick's import (screenshots)."""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

# Every wait polls against a cap; the verdict never depends on the machine's speed.
DEFAULT_CAP = 60.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, cap=DEFAULT_CAP, what="a condition", step=0.1):
    end = time.monotonic() + cap
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s" % (cap, what))
        time.sleep(step)


class Image:
    """Pixels of a screen rectangle (RGB, row by row)."""

    def __init__(self, width, height, data, x=0, y=0):
        self.width, self.height, self.data, self.x, self.y = width, height, data, x, y

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def count(self, predicate):
        n = 0
        d = self.data
        for i in range(0, len(d), 3):
            if predicate(d[i], d[i + 1], d[i + 2]):
                n += 1
        return n


def parse_ppm(raw):
    # P6 with a maxval of 255: "P6\n<w> <h>\n255\n" then the bytes.
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", raw)
    if not m:
        raise Failure("not a PPM screenshot")
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, raw[m.end():m.end() + w * h * 3]


class Desktop:
    def __init__(self, width=1600, height=1000, monitors=None, artefacts=None):
        self.width, self.height = width, height
        self.monitors = monitors or []
        self.dir = tempfile.mkdtemp(prefix="vg-desktop-")
        self.artefacts = artefacts
        self.xvfb = self.wm = self.app = None
        self.display = None
        self.env = None

    # ------------------------------------------------------------ the server and the window manager
    def start(self):
        for program in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xrandr", "import"):
            if not shutil.which(program):
                raise Failure("%s is not installed (scripts/deps installs it)" % program)
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (self.width, self.height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "xvfb.log"), "w"))
        os.close(w)
        number = b""
        end = time.monotonic() + 30
        while not number.endswith(b"\n"):
            if time.monotonic() > end:
                raise Failure("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("Xvfb ended at start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        home = os.path.join(self.dir, "home")
        for sub in ("config", "cache", "data", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        self.home = home
        self.env.update({
            "DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb", "WAYLAND_DISPLAY": "",
            "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "HOME": home,
            # No session bus and no colord of the machine take part.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.dir, "no-bus"),
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.dir, "no-bus"),
            "QT_ACCESSIBILITY": "0", "NO_AT_BRIDGE": "1",
        })
        for i, monitor in enumerate(self.monitors):
            # (name, x, y, width, height[, width mm, height mm]): 96 dots per inch unless given.
            name, x, y, mw, mh = monitor[:5]
            wmm, hmm = monitor[5:7] if len(monitor) >= 7 else (mw * 254 // 960, mh * 254 // 960)
            geometry = "%d/%dx%d/%d+%d+%d" % (mw, wmm, mh, hmm, x, y)
            self.run(["xrandr", "--setmonitor", name, geometry, "screen" if i == 0 else "none"])
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.dir, "openbox.log"), "w"))
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check_status=False), 30, "openbox")
        return self

    def run(self, args, check_status=True, input=None):
        p = subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, input=input,
                           timeout=60)
        if check_status and p.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
        return p.stdout.decode(errors="replace")

    def set_root_property(self, name, data):
        """An 8-bit CARDINAL root property, as colour tools set _ICC_PROFILE."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        d = x11.XOpenDisplay(self.display.encode())
        check(d, "cannot connect to " + self.display)
        atom = x11.XInternAtom(d, name.encode(), 0)
        cardinal = 6  # XA_CARDINAL
        x11.XChangeProperty(d, x11.XDefaultRootWindow(d), atom, cardinal, 8, 0, data, len(data))
        x11.XSync(d, 0)
        x11.XCloseDisplay(d)

    # ------------------------------------------------------------ the application
    def launch(self, program, args=(), prefs=None):
        self.stdout_path = os.path.join(self.dir, "stdout")
        self.stderr_path = os.path.join(self.dir, "stderr")
        env = dict(self.env)
        # The leak report of a sanitizer build is for the unit tests; here the exit status is
        # the application's own.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        self.app = subprocess.Popen([program] + list(args), env=env, stdout=open(self.stdout_path, "wb"),
                                    stderr=open(self.stderr_path, "wb"), cwd=self.dir)
        return self.app

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_exit(self, cap=DEFAULT_CAP):
        try:
            return self.app.wait(timeout=cap)
        except subprocess.TimeoutExpired:
            raise Failure("the application did not end within %.0f s" % cap)

    # ------------------------------------------------------------ windows
    def clients(self):
        """The windows the window manager manages: (id, title, types), oldest first."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST"], check_status=False)
        ids = re.findall(r"0x[0-9a-f]+", out.split("#", 1)[1]) if "#" in out else []
        result = []
        for w in ids:
            props = self.run(["xprop", "-id", w, "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"],
                             check_status=False)
            m = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
            types = re.findall(r"_NET_WM_WINDOW_TYPE_(\w+)", props)
            result.append({"id": w, "title": m.group(1) if m else "", "types": types,
                           "hidden": "_NET_WM_STATE_HIDDEN" in props})
        return result

    def client(self, title_pattern, cap=DEFAULT_CAP):
        rx = re.compile(title_pattern)
        return wait_for(lambda: next((c for c in self.clients() if rx.search(c["title"])), None), cap,
                        "a window titled /%s/ (have: %s)" % (title_pattern, [c["title"] for c in self.clients()]))

    def gone(self, title_pattern, cap=DEFAULT_CAP):
        rx = re.compile(title_pattern)
        wait_for(lambda: not any(rx.search(c["title"]) for c in self.clients()), cap,
                 "the window /%s/ to go" % title_pattern)

    def geometry(self, window):
        """The client area of a window in root coordinates: x, y, width, height."""
        out = self.run(["xwininfo", "-id", window])
        v = {k: int(re.search(r"%s:\s+(-?\d+)" % k, out).group(1))
             for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"])

    def popups(self):
        """Mapped override-redirect windows (pop-up menus, tool tips) larger than a few pixels."""
        out = self.run(["xwininfo", "-root", "-children"])
        found = []
        for w in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M):
            info = self.run(["xwininfo", "-id", w], check_status=False)
            if "IsViewable" in info and "Override Redirect State: yes" in info:
                g = self.geometry(w)
                if g[2] > 8 and g[3] > 8:
                    found.append((w, g))
        return found

    def activate(self, window):
        self.run(["xdotool", "windowactivate", "--sync", window], check_status=False)

    def active_window(self):
        out = self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check_status=False)
        m = re.search(r"(0x[0-9a-f]+)", out)
        return m.group(1) if m else None

    # ------------------------------------------------------------ input
    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y))])
        time.sleep(0.05)
        self.run(["xdotool", "click", str(button)])

    def move(self, x, y):
        self.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y))])

    def key(self, *keys):
        for k in keys:
            self.run(["xdotool", "key", "--clearmodifiers", k])
            time.sleep(0.05)

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "30", text])

    def wheel(self, x, y, up=True, times=1, modifier=None):
        self.move(x, y)
        if modifier:
            self.run(["xdotool", "keydown", modifier])
        for _ in range(times):
            self.run(["xdotool", "click", "4" if up else "5"])
        if modifier:
            self.run(["xdotool", "keyup", modifier])

    # ------------------------------------------------------------ pixels
    def grab(self, x=0, y=0, w=None, h=None):
        w = self.width if w is None else w
        h = self.height if h is None else h
        raw = subprocess.run(["import", "-silent", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "+repage", "-depth", "8", "ppm:-"], env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=60).stdout
        gw, gh, data = parse_ppm(raw)
        return Image(gw, gh, data, x, y)

    def grab_window(self, window):
        x, y, w, h = self.geometry(window)
        return self.grab(x, y, w, h)

    def screenshot(self, name):
        """The whole screen as a PNG among the artefacts (the build's desktop-screenshots)."""
        if not self.artefacts:
            return None
        os.makedirs(self.artefacts, exist_ok=True)
        path = os.path.join(self.artefacts, name + ".png")
        subprocess.run(["import", "-silent", "-window", "root", path], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def settle(self, window=None, cap=30.0, quiet=0.6):
        """Waits until the screen (or a window) stays the same for `quiet` seconds."""
        last = [None, time.monotonic()]

        def still():
            g = self.grab_window(window) if window else self.grab()
            now = time.monotonic()
            if g.data != last[0]:
                last[0], last[1] = g.data, now
                return False
            return now - last[1] >= quiet
        wait_for(still, cap, "the screen to settle", step=0.15)

    # ------------------------------------------------------------ menus
    def menu_titles(self, window):
        """The menu bar's titles of a window: their centres in root coordinates, left to right.
        Found from the pixels: runs of columns with text on the bar's row."""
        x, y, w, h = self.geometry(window)
        bar = self.grab(x, y, min(w, 600), 32)
        background = bar.pixel(bar.width - 1, 2)

        def inked_at(cx, cy):
            p = bar.pixel(cx, cy)
            return sum(abs(p[i] - background[i]) for i in range(3)) > 120
        # The bar ends at its bottom line (a row inked almost across); the text lies above it.
        bottom = next((cy for cy in range(4, bar.height)
                       if sum(inked_at(cx, cy) for cx in range(bar.width)) > 0.8 * bar.width), bar.height)
        inked = [any(inked_at(cx, cy) for cy in range(2, bottom)) for cx in range(bar.width)]
        self.bar_centre = y + bottom // 2
        runs, start, gap = [], None, 0
        for cx, ink in enumerate(inked + [False] * 12):
            if ink:
                if start is None:
                    start = cx
                gap = 0
                end = cx
            elif start is not None:
                gap += 1
                if gap > 8:  # wider than any space inside a title
                    runs.append((start, end))
                    start = None
        return [(x + (a + b) // 2, self.bar_centre) for a, b in runs]

    def open_menu(self, window, index):
        """Clicks the title of menu `index` (0: the application menu) and returns the pop-up."""
        titles = self.menu_titles(window)
        check(len(titles) >= index + 1, "the menu bar shows %d titles" % len(titles))
        before = {p[0] for p in self.popups()}
        self.click(*titles[index])
        popup = wait_for(lambda: next((p for p in self.popups() if p[0] not in before), None), 10,
                         "menu %d to open as a pop-up" % index)
        self.settle_region(popup[1])
        return popup

    def settle_region(self, g, quiet=0.3):
        last = [None, time.monotonic()]

        def still():
            img = self.grab(*g)
            now = time.monotonic()
            if img.data != last[0]:
                last[0], last[1] = img.data, now
                return False
            return now - last[1] >= quiet
        wait_for(still, 10, "a region to settle", step=0.1)

    def menu_rows(self, popup):
        """The items of an open menu: the vertical centres of its text lines (separators, a pixel
        or two high, are not items here), in root coordinates."""
        x, y, w, h = popup[1]
        img = self.grab(x, y, w, h)
        background = img.pixel(w // 2, 2)
        rows = []
        for cy in range(h):
            ink = 0
            for cx in range(4, min(w - 4, 220)):
                p = img.pixel(cx, cy)
                if sum(abs(p[i] - background[i]) for i in range(3)) > 90:
                    ink += 1
            rows.append(ink > 0)
        lines, start = [], None
        for cy, ink in enumerate(rows + [False]):
            if ink and start is None:
                start = cy
            elif not ink and start is not None:
                if cy - start >= 5:
                    lines.append((x + 40, y + (start + cy) // 2))
                start = None
        return lines

    def choose(self, window, menu_index, item_index):
        """Opens a menu by its title and clicks its item (counting text lines from 0)."""
        popup = self.open_menu(window, menu_index)
        rows = self.menu_rows(popup)
        check(item_index < len(rows), "menu %d shows %d items" % (menu_index, len(rows)))
        self.click(*rows[item_index])
        return popup

    # ------------------------------------------------------------ the end
    def stop(self):
        for p in (self.app, self.wm, self.xvfb):
            if p and p.poll() is None:
                p.send_signal(signal.SIGKILL)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
        shutil.rmtree(self.dir, ignore_errors=True)
