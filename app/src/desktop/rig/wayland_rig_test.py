"""Pellan in a real Wayland session: weston with XWayland, the program started with
WAYLAND_DISPLAY set and DISPLAY naming XWayland, as GNOME and KDE start it. It runs through
XWayland: both shortcuts register and, typed at the compositor, the quick shortcut shows the
focused panel and hides it, the show shortcut hides the focused main window and, with
another X11 window focused, shows it again; the panel is asked for its computed place
(weston, unlike X11 window managers, places X11 windows itself, so where it stands is
weston's). Without any X display the program says so in one line.
weston runs on its x11 back end inside the rig's display: its headless back end has no
seat, so no window there ever has the keyboard focus that toggling looks at. XWayland sees
keys only while an X11 window has the compositor's focus, so the shortcuts fire then only;
with a stand-in desktop portal offering global shortcuts the program binds them there, and
the portal's Activated shows and hides the panel over another program.
    rig.sh python3 wayland_rig_test.py <pellan-rig-app>"""

import os
import re
import subprocess

from rigkit import (MAIN_TITLE, DesktopPortal, OtherProgram, Program, TrayHost, Weston, active_window, key,
                    quick_panel_toggles, run, shown, visible_windows, wait_for, window_geometry, write_settings)

SHOW, QUICK = "ctrl+alt+space", "ctrl+alt+shift+space"


def root_size():
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout
    size = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    return int(size["Width"]), int(size["Height"])


def asked_for_place(panel, requests):
    """Whether the program asked weston's window manager to put the panel (an X window id)
    where the quick panel goes on the one monitor: centred, 22 % down."""
    width, height = root_size()
    x, y = round((width - 640) / 2), round(height * 0.22)
    print(f"# the computed place on {width} x {height}: ({x}, {y})", flush=True)
    return bool(wait_for(lambda: re.search(rf"CONFIGURE_REQUEST \(window {int(panel)}\) {x},{y} @ 640x380",
                                           requests()), timeout=5))


def main(checks, binary):
    # Not a first run, so no cheatsheet takes the focus.
    write_settings({"hideOnBlur": False})

    # The headless back end: the shortcuts register and the quick one (typed into XWayland
    # itself, as no seat can type there) shows the panel, asked for its computed place.
    with Weston(backend="headless", width=1280, height=800) as session:
        checks.check("headless weston runs a Wayland session with XWayland", bool(session.display),
                     session.log()[-1500:])
        if session.display:
            requests = session.stream("xwm-wm-x11")
            with Program(binary, automation=False, log_name="wayland-headless.log") as app:
                windows = shown(MAIN_TITLE, timeout=40)
                key(QUICK)
                opened = wait_for(lambda: visible_windows("^Quick Calc$"), timeout=10)
                checks.check("there, with no refusal, the quick shortcut shows the panel at its computed place",
                             bool(windows) and "pellan: shortcuts" not in app.output() and bool(opened) and
                             asked_for_place(opened[0], requests), f"{opened} {app.output()[-800:]}")

    # An output that fits the rig's screen whole, so the window manager there leaves its size.
    with Weston(backend="x11", width=1280, height=800) as session:
        checks.check("weston runs a Wayland session with XWayland", bool(session.display), session.log()[-1500:])
        if not session.display:
            return
        requests = session.stream("xwm-wm-x11")

        def panel():
            return visible_windows("^Quick Calc$")

        def main_window():
            return visible_windows(MAIN_TITLE)

        # A tray host, so hiding the main window hides it (weston never minimizes).
        with TrayHost() as host, Program(binary, log_name="wayland.log") as app:
            host.next("ready")
            windows = shown(MAIN_TITLE, timeout=40)
            checks.check("with WAYLAND_DISPLAY set the program shows its main window through XWayland",
                         bool(windows) and os.environ.get("WAYLAND_DISPLAY") == session.socket, app.output()[-800:])
            if not windows:
                return
            main_id = windows[0]
            checks.check("both shortcuts register: no refusal at start-up",
                         "pellan: shortcuts" not in app.output() and "X11 display" not in app.output(),
                         app.output()[-800:])
            wait_for(lambda: active_window() == main_id, timeout=10)

            session.key(QUICK)
            opened = wait_for(panel, timeout=10)
            checks.check("the quick shortcut shows the quick panel, focused",
                         bool(opened) and bool(wait_for(lambda: active_window() == opened[0], timeout=5)),
                         f"{opened} {active_window()} {app.output()[-500:]}")
            if opened:
                checks.check("the panel is asked to stand at its computed place", asked_for_place(opened[0], requests),
                             requests()[-3000:])
                print(f"# weston placed the panel at {window_geometry(opened[0])[:2]}", flush=True)
            session.key(QUICK)
            checks.check("the quick shortcut hides the focused panel", bool(wait_for(lambda: not panel(), timeout=5)))

            mx, my, mw, mh = window_geometry(main_id)
            session.click(mx + mw // 2, my + mh // 2)
            wait_for(lambda: active_window() == main_id, timeout=5)
            session.key(SHOW)
            checks.check("the show shortcut hides the focused main window",
                         bool(wait_for(lambda: not main_window(), timeout=5)), active_window())
            with OtherProgram(geometry="300x100+900+600") as other:
                if other.window:
                    ox, oy, ow, oh = window_geometry(other.window)
                    session.click(ox + ow // 2, oy + 10)
                wait_for(lambda: active_window() == other.window, timeout=5)
                session.key(SHOW)
                again = wait_for(lambda: main_window() and active_window() == main_id, timeout=10)
                checks.check("with another X11 window focused the show shortcut shows it again, focused",
                             bool(again), f"{main_window()} {active_window()} {main_id} {other.window}")

        # With the desktop portal's global shortcuts the program binds its shortcuts there,
        # and the portal's Activated reaches it whichever window has the compositor's focus.
        with DesktopPortal(shortcuts=True) as portal, Program(binary, log_name="wayland-portal.log") as app:
            portal.next("ready")
            windows = shown(MAIN_TITLE, timeout=40)
            bound = portal.next("bound")
            checks.check("with the portal both shortcuts are bound there, the settings' texts as triggers",
                         bool(windows) and bool(bound) and
                         bound.get("bound") == {"show": "CTRL+ALT+space", "quick": "CTRL+ALT+SHIFT+space"},
                         f"{bound} {app.output()[-800:]}")
            with OtherProgram(geometry="300x100+900+600") as other:
                if other.window:
                    ox, oy, ow, oh = window_geometry(other.window)
                    session.click(ox + ow // 2, oy + 10)
                wait_for(lambda: active_window() == other.window, timeout=5)
                shows, hides, seen = quick_panel_toggles(lambda: portal.activate("quick"))
                checks.check("the portal's Activated shows the quick panel over another program, focused", shows,
                             f"{seen} {app.output()[-500:]}")
                checks.check("a second one hides it", hides)

    # Wayland without XWayland: one clear line, and nothing else to read.
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["WAYLAND_DISPLAY"] = "wayland-gone"
    ended = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
    lines = ended.stderr.splitlines()
    checks.check("without an X display it ends with one line on standard error",
                 ended.returncode != 0 and lines == [
                     "pellan: error while building Pellan: no X11 display: DISPLAY is not set, and this Wayland "
                     "session runs no XWayland"], f"{ended.returncode} {ended.stderr[-800:]}")


if __name__ == "__main__":
    run(main)
