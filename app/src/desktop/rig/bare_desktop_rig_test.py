"""The program on a bare X11 desktop, as the rig's openbox is: no tray host and no
compositor. With `showIn` "menubar" and no tray host the main window keeps its taskbar
button, and a main window put away by the show shortcut comes back from the taskbar; a tray
host that starts takes the button away at once, and one that goes away gives it back and
shows a hidden main window minimized. Without a compositor the quick panel shows no black
pixel outside its rounded box, and its window follows a compositor starting and stopping;
a shortcut held for 2 s toggles once; Alt+F4 on the panel hides it as Escape does, and the
quick shortcut shows it again.
    rig.sh python3 bare_desktop_rig_test.py <pellan-rig-app>"""

import subprocess

from rigkit import (MAIN_TITLE, OtherProgram, Program, TrayHost, activate, active_window, compositor_claim,
                    dark_outside_panel, key, quick_panel_box, run, screenshot, shown, stays, visible_windows, wait_for,
                    window_geometry, window_shaped, window_state, write_settings, xdotool)

SHOW, QUICK = "ctrl+alt+space", "ctrl+alt+shift+space"


def main(checks, binary):
    # A later run with the tray icon only: the taskbar button is what the setting hides.
    write_settings({"hideOnBlur": False, "showIn": "menubar"})

    def main_window():
        return visible_windows(MAIN_TITLE)

    def panel():
        return visible_windows("^Quick Calc$")

    def net_state(window):
        """The window's _NET_WM_STATE line alone."""
        return next((line for line in window_state(window).splitlines() if line.startswith("_NET_WM_STATE")), "")

    # A white window behind the panel, so what shows around it is known.
    with OtherProgram(title="rig backdrop", geometry="1100x700+400+150"), Program(binary) as app:
        windows = shown(MAIN_TITLE, timeout=30)
        checks.check("the program shows its main window", bool(windows), app.output()[-500:])
        if not windows:
            return
        main_id = windows[0]
        checks.check("with menubar and no tray host the main window keeps its taskbar button",
                     "_NET_WM_STATE_SKIP_TASKBAR" not in net_state(main_id), window_state(main_id))

        activate(main_id)
        wait_for(lambda: active_window() == main_id, timeout=5)
        key(SHOW)
        put_away = wait_for(lambda: not main_window(), timeout=5)
        state = window_state(main_id)
        checks.check("the show shortcut puts it away minimized, its taskbar button still there",
                     bool(put_away) and "Iconic" in state and "_NET_WM_STATE_SKIP_TASKBAR" not in state, state)
        # A taskbar brings a window back by asking the window manager to activate it.
        activate(main_id)
        checks.check("the taskbar brings it back, focused",
                     bool(wait_for(lambda: main_window() and active_window() == main_id, timeout=5)),
                     window_state(main_id))

        with TrayHost() as host:
            host.next("ready")
            checks.check("a tray host that starts takes the taskbar button away at once",
                         bool(wait_for(lambda: "_NET_WM_STATE_SKIP_TASKBAR" in net_state(main_id), timeout=10)),
                         window_state(main_id))
            activate(main_id)
            wait_for(lambda: active_window() == main_id, timeout=5)
            key(SHOW)
            hidden = wait_for(lambda: not main_window(), timeout=5)
            checks.check("with the host the show shortcut hides the main window, not minimized",
                         bool(hidden) and "Iconic" not in window_state(main_id), window_state(main_id))
        checks.check("once the host is gone the hidden main window is shown minimized, with its taskbar button",
                     bool(wait_for(lambda: "Iconic" in window_state(main_id) and
                                   "_NET_WM_STATE_SKIP_TASKBAR" not in net_state(main_id), timeout=10)),
                     window_state(main_id))
        # Back on screen for what follows: from the taskbar, or, were it hidden, by the shortcut.
        if "Iconic" in window_state(main_id):
            activate(main_id)
        else:
            key(SHOW)
        wait_for(lambda: main_window() and active_window() == main_id, timeout=5)

        # The quick panel over the white window, on a screen without a compositor.
        key(QUICK)
        opened = wait_for(panel, timeout=10)
        checks.check("the quick shortcut shows the panel", bool(opened))
        if opened:
            box = quick_panel_box(app)
            shot = screenshot("bare-desktop-quick-panel.png")
            black = dark_outside_panel(shot, window_geometry(opened[0]), box)
            checks.check("without a compositor no black pixel stands outside the panel's rounded box",
                         bool(box) and not black, f"{len(black)} black, first {black[:5]}, box {box}, {shot}")
            # A compositor that starts draws the clear pixels itself: the whole window again.
            with compositor_claim():
                whole = wait_for(lambda: not window_shaped(opened[0]), timeout=5)
            cut = wait_for(lambda: window_shaped(opened[0]), timeout=5)
            checks.check("the panel's window is whole while a compositor runs, and cut again once it stops",
                         bool(whole) and bool(cut))

        # Held for 2 s: X repeats the key, and the panel must not flicker with it.
        key(QUICK)
        wait_for(lambda: not panel(), timeout=5)
        xdotool("keydown", QUICK)
        appeared = wait_for(panel, timeout=5)
        steady = stays(panel, seconds=2)
        xdotool("keyup", QUICK)
        checks.check("the quick shortcut held for 2 s shows the panel once and leaves it shown",
                     bool(appeared) and steady and stays(panel, seconds=0.5))
        subprocess.run(["xdotool", "keyup", "ctrl", "alt", "shift", "space"], check=False)

        # Alt+F4 puts the panel away; the quick shortcut still finds it.
        if opened:
            if not panel():
                key(QUICK)
            wait_for(lambda: panel() and active_window() == opened[0], timeout=5)
            key("alt+F4")
            closed = wait_for(lambda: not panel(), timeout=5)
            key(QUICK)
            back = wait_for(panel, timeout=10)
            checks.check("Alt+F4 hides the quick panel, and the quick shortcut shows it again",
                         bool(closed) and bool(back) and back == opened and app.process.poll() is None,
                         f"{closed} {back} {opened} {app.output()[-500:]}")

        checks.check("the program is still running", app.process.poll() is None, app.output()[-500:])


if __name__ == "__main__":
    run(main)
