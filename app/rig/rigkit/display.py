"""The rig's display as a user and the window manager see it: windows found by their
titles (regular expressions) with xdotool, xprop and xwininfo; keys, typing and the
pointer; screenshots and their pixels; the clipboard; and other X clients, one holding a
key combination and one taking the focus."""

import os
import re
import subprocess
import sys
import time

from .waiting import wait_for


def xdotool(*args, check=True, timeout=10):
    """Input as a user gives it; check=False where the window may be gone meanwhile."""
    return subprocess.run(["xdotool", *args], check=check, timeout=timeout)


def key(*keys, clear=False):
    """Presses each key combination in turn (xdotool's names: "ctrl+alt+space", "Return");
    `clear` lifts the modifiers a test left held for the press."""
    xdotool("key", *(["--clearmodifiers"] if clear else []), *keys)


def type_text(text):
    # xdotool types a line break as a key no keyboard has, which WebKit inserts as nothing.
    for n, part in enumerate(text.split("\n")):
        if n:
            xdotool("key", "Return")
        if part:
            xdotool("type", "--delay", "20", part, timeout=60)


def click(x, y, button=1, repeat=1):
    """Clicks at (x, y) on the screen; repeat=2 is a double click."""
    repeated = ["--repeat", str(repeat), "--delay", "80"] if repeat > 1 else []
    xdotool("mousemove", str(int(x)), str(int(y)), "click", *repeated, str(button))


def drag(x, y, dx, dy, steps=6):
    """Presses the first button at (x, y), moves by (dx, dy) in steps, releases it and gives
    the window manager a moment to follow."""
    xdotool("mousemove", str(x), str(y))
    xdotool("mousedown", "1")
    time.sleep(0.3)
    for step in range(1, steps + 1):
        xdotool("mousemove", str(x + dx * step // steps), str(y + dy * step // steps))
        time.sleep(0.05)
    xdotool("mouseup", "1")
    time.sleep(0.6)


def visible_windows(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True)
    return found.stdout.split()


def shown(name, timeout=10):
    """The visible windows called `name` once there is one; [] when none came by `timeout`."""
    return wait_for(lambda: visible_windows(name), timeout=timeout)


def gone(name, timeout=10):
    """Whether no window called `name` is visible by `timeout`."""
    return bool(wait_for(lambda: not visible_windows(name), timeout=timeout))


def managed_window(name):
    """The X window the window manager manages for the toplevel called `name`."""
    found = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True).stdout.split()
    for window in found:
        out = subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True).stdout
        if "window state:" in out:
            return window
    return None


def window_property(name, *props):
    """xprop's lines for properties of the managed window `name`, or '' without one."""
    window = managed_window(name)
    if window is None:
        return ""
    return subprocess.run(["xprop", "-id", window, *props], capture_output=True, text=True).stdout


def stacking():
    """The managed windows' ids, bottom to top, as the window manager stacks them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(window, 16) for window in re.findall(r"0x[0-9a-fA-F]+", out)]


def window_state(window_id):
    """xprop's lines for a window's _NET_WM_STATE, WM_STATE and _GTK_THEME_VARIANT."""
    return subprocess.run(["xprop", "-id", window_id, "_NET_WM_STATE", "WM_STATE", "_GTK_THEME_VARIANT"],
                          capture_output=True, text=True).stdout


def window_geometry(window_id):
    """The client area's absolute position and size (xdotool counts the frame twice)."""
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        label, _, value = line.strip().partition(":")
        values[label] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def close_button(window_id):
    """Where the window manager draws the close button of the window's title bar: openbox's
    rightmost button, centred in the frame's top edge beside the client area's right end."""
    x, y, width, _ = window_geometry(window_id)
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    left, right, top, bottom = (int(v) for v in re.findall(r"\d+", out.partition("=")[2])[:4])
    return x + width + right - top // 2, y - top // 2


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


def activate(window_id):
    xdotool("windowactivate", "--sync", window_id, check=False)


def answer_window(title, steps, timeout=15, before=None):
    """Waits for the window `title` (a dialog) and answers it as a user would: each step
    ("key", keys) or ("type", text) in turn. `before` runs while the window is open; its
    value is returned (True without one), or what went wrong."""
    window = shown(title, timeout=timeout)
    if not window:
        return f"no window {title} appeared"
    seen = before() if before else True
    activate(window[0])
    time.sleep(0.3)
    for kind, what in steps:
        if kind == "type":
            type_text(what)
        else:
            key(what)
        time.sleep(0.2)
    return seen


def press_until_gone(title, keys, timeout=20):
    """Presses `keys` in each window called `title`, again until they are gone: a window's
    page may not be ready for the first press."""
    def pressed():
        for window in visible_windows(title):
            activate(window)
            key(keys, clear=True)
        return gone(title, timeout=1)
    return wait_for(pressed, timeout=timeout)


def screenshot(name, box=None):
    """The whole screen, or the (x, y, width, height) box of it, as a picture in the rig's
    artifacts; returns its path."""
    path = os.path.join(os.environ.get("RIG_ARTIFACTS", "."), name)
    subprocess.run(["import", "-window", "root", path], check=True)
    if box:
        x, y, w, h = box
        subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], check=True)
    return path


def pixel(path, x, y):
    """The colour of one pixel of a picture, as (r, g, b)."""
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.strip().split(","))


def rgb_pixels(path, box):
    """The (x, y, width, height) box of a picture as rows of (r, g, b)."""
    x, y, w, h = box
    raw = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return [[tuple(raw[(row * w + col) * 3:(row * w + col) * 3 + 3]) for col in range(w)] for row in range(h)]


def mean_grey(path, box):
    """The mean brightness, 0 to 255, of the (x, y, width, height) box of a picture."""
    x, y, w, h = box
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "-colorspace", "gray",
                          "-format", "%[fx:255*mean]", "info:"], capture_output=True, text=True, check=True)
    return float(out.stdout)


def clipboard():
    """The clipboard's text, or None when it holds none."""
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, encoding="utf-8",
                         errors="replace", timeout=10)
    return out.stdout if out.returncode == 0 else None


class _XClient:
    """Another X client running `script` (Python, with libX11 as `x` and its display as `d`)
    from once the script has done its work until the `with` block ends."""

    _AROUND = (r"""
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
""", r"""
x.XSync(d, 0)
print("done", flush=True)
time.sleep(600)
""")

    def __init__(self, script, *args):
        before, after = self._AROUND
        self.process = subprocess.Popen([sys.executable, "-c", before + script + after, *args],
                                        stdout=subprocess.PIPE, text=True)
        self.process.stdout.readline()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.kill()
        self.process.wait()


_HOLD_KEY = r"""
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
code = x.XKeysymToKeycode(d, x.XStringToKeysym(sys.argv[1].encode()))
x.XGrabKey(d, code, int(sys.argv[2]), x.XDefaultRootWindow(d), 0, 1, 1)
"""

# X modifier masks for hold_key.
SHIFT, CONTROL, ALT = 1, 4, 8


class hold_key(_XClient):
    """Another X client holding a key combination (a keysym name and X modifier masks),
    from once its grab is made until the `with` block ends."""

    def __init__(self, keysym, modifiers):
        super().__init__(_HOLD_KEY, keysym, str(modifiers))


_CLAIM_COMPOSITOR = r"""
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
owner = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
x.XSetSelectionOwner(d, x.XInternAtom(d, b"_NET_WM_CM_S0", 0), owner, 0)
"""


class compositor_claim(_XClient):
    """Another X client owning the compositing manager's selection, as a compositor starting
    does, from once it owns it until the `with` block ends (the compositor stopping).
    Nothing composites meanwhile: only the programs' idea of the screen changes."""

    def __init__(self):
        super().__init__(_CLAIM_COMPOSITOR)


def window_shaped(window_id):
    """Whether the window has a shape of its own rather than its whole rectangle."""
    out = subprocess.run(["xwininfo", "-shape", "-id", window_id], capture_output=True, text=True).stdout
    return "No window shape defined" not in out


class OtherProgram:
    """A window of another program (xmessage), to take the focus away from ours; a context
    manager that ends it on the way out."""

    def __init__(self, title="rig other program", geometry="300x100+1500+900"):
        self.title = title
        self.process = subprocess.Popen(["xmessage", "-title", title, "-geometry", geometry, "another program"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_for(lambda: managed_window(f"^{title}$"), timeout=15)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def focus(self):
        if self.window:
            activate(self.window)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
