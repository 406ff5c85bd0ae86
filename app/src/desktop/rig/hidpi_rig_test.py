"""Quick Calc on a HiDPI screen without a compositor (GDK_SCALE=2 under the rig's openbox):
the window is cut to the panel's shape in the window's own pixels, twice its page's, so no
black pixel stands outside the panel's rounded box and none of the panel is cut away.
    rig.sh python3 hidpi_rig_test.py <pellan-rig-app>"""

import re
import subprocess

from rigkit import (MAIN_TITLE, OtherProgram, Program, dark_outside_panel, key, managed_window, quick_panel_box, run,
                    screenshot, visible_windows, wait_for, window_geometry, write_settings)

QUICK = "ctrl+alt+shift+space"
SCALE = 2


def shape_extents(window):
    """The bounding shape's extents (x, y, width, height) in the window, or None."""
    out = subprocess.run(["xwininfo", "-shape", "-id", window], capture_output=True, text=True).stdout
    found = re.search(r"Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out)
    if not found:
        return None
    w, h, x, y = map(int, found.groups())
    return x, y, w, h


def main(checks, binary):
    write_settings({"hideOnBlur": False})
    # A white window behind the panel, so what shows around it is known; the main window
    # starts minimized, out of the way.
    with OtherProgram(title="rig backdrop", geometry="1700x1000+100+40"), \
            Program(binary, "--autostart", env={"GDK_SCALE": str(SCALE)}) as app:
        started = wait_for(lambda: managed_window(MAIN_TITLE), timeout=40)
        checks.check("the program starts at scale 2", bool(started), app.output()[-800:])
        key(QUICK)
        opened = wait_for(lambda: visible_windows("^Quick Calc$"), timeout=10)
        checks.check("the quick shortcut shows the panel", bool(opened), app.output()[-800:])
        if not opened:
            return
        box = quick_panel_box(app)
        wx, wy, ww, wh = window_geometry(opened[0])
        checks.check("the panel's window has twice its page's size", (ww, wh) == (640 * SCALE, 380 * SCALE),
                     f"{ww} x {wh}")
        extents = shape_extents(opened[0])
        wanted = tuple(round(v * SCALE) for v in box) if box else None
        checks.check("the window's shape is the panel's box in the window's pixels, none of it cut away",
                     bool(extents) and bool(wanted) and all(abs(a - b) <= SCALE for a, b in zip(extents, wanted)),
                     f"shape {extents}, panel {wanted}")
        shot = screenshot("hidpi-quick-panel.png")
        black = dark_outside_panel(shot, (wx, wy, ww, wh), box, scale=SCALE)
        checks.check("no black pixel stands outside the panel's rounded box",
                     bool(box) and not black, f"{len(black)} black, first {black[:5]}, box {box}, {shot}")


if __name__ == "__main__":
    run(main)
