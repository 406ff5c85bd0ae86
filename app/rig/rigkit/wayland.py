"""A real Wayland session inside the rig: weston with its headless back end and XWayland,
as a GNOME or KDE session gives a program both WAYLAND_DISPLAY and an XWayland DISPLAY.
While it runs, the kit's display helpers and the programs the test starts use XWayland's
display, and WAYLAND_DISPLAY names weston's socket."""

import os
import re
import subprocess

from .waiting import wait_for


class Weston:
    """weston on a socket of its own; a context manager that puts DISPLAY, WAYLAND_DISPLAY
    and GDK_BACKEND back and ends weston on the way out. `display` is XWayland's display,
    None when weston did not come up (its log says why).

    The back end is "headless" (no output window, but no seat either, so no window ever has
    the keyboard focus) or "x11" (its output a window on the rig's display, whose keyboard
    and pointer are its seat). Its debug streams are open, for `stream`."""

    def __init__(self, backend="headless", width=1920, height=1080):
        rig = os.environ.get("RIG_DIR", "/tmp")
        socket = f"pellan-wayland-{backend}"
        self.log_path = os.path.join(rig, f"{socket}.log")
        self.rig = rig
        # The rig asks GTK for its X11 back end; a desktop session does not.
        self.saved = {name: os.environ.get(name) for name in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
        self.socket = socket
        self.streams = []
        self.process = subprocess.Popen(
            ["weston", f"--backend={backend}-backend.so", "--use-pixman", "--xwayland", "--debug",
             f"--socket={socket}", f"--width={width}", f"--height={height}", "--idle-time=0",
             f"--log={self.log_path}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        found = wait_for(lambda: self.process.poll() is not None or
                         re.search(r"xserver listening on display (:\d+)", self.log()), timeout=30)
        self.display = found.group(1) if isinstance(found, re.Match) else None
        self.host_display = os.environ.get("DISPLAY")
        if self.display:
            os.environ["DISPLAY"] = self.display
            os.environ["WAYLAND_DISPLAY"] = socket
            os.environ.pop("GDK_BACKEND", None)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def host_xdotool(self, *args):
        subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.host_display}, check=False, timeout=10)

    def output_window(self):
        """The x11 back end's output window on the rig's display."""
        found = subprocess.run(["xdotool", "search", "--name", "^Weston Compositor"], capture_output=True, text=True,
                               env={**os.environ, "DISPLAY": self.host_display}).stdout.split()
        return found[0] if found else None

    def key(self, *keys):
        """Keys as the user types them at the compositor (x11 back end): weston hands them to
        the window it has focused, and XWayland sees them only when that is an X11 window."""
        window = self.output_window()
        if window:
            self.host_xdotool("windowactivate", "--sync", window)
        self.host_xdotool("key", "--clearmodifiers", *keys)

    def click(self, x, y):
        """A click at (x, y) of weston's output (x11 back end), which focuses what is there."""
        window = self.output_window()
        if window:
            self.host_xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def stream(self, name):
        """Starts writing weston's debug stream `name` (such as "xwm-wm-x11") to a file of the
        rig's folder; returns a function that reads what it holds so far."""
        path = os.path.join(self.rig, f"{self.socket}-{name}.log")
        out = open(path, "w")
        self.streams.append((subprocess.Popen(["weston-debug", name], stdout=out, stderr=subprocess.DEVNULL,
                                              env={**os.environ, "WAYLAND_DISPLAY": self.socket}), out))

        def read():
            with open(path, errors="replace") as f:
                return f.read()
        return read

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        for process, out in self.streams:
            process.terminate()
            process.wait()
            out.close()
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
