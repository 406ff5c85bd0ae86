"""The windows and global shortcuts of the program under the rig: the quick shortcut shows
the quick panel at its computed place and hides it again, the panel hides when another
window takes the focus, the show shortcut toggles the main window, hide-on-blur hides the
main window unless the focus stays with the program, and a combination another X client
holds is refused with its cause while the other shortcut still works; suspended shortcuts
do nothing, and quitting with them suspended and the settings window open exits 0.
    rig.sh python3 windows_rig_test.py <pellan-rig-app>"""

import signal

from rigkit import (ALT, CONTROL, MAIN_TITLE, OtherProgram, Program, activate, active_window, attach_main_page,
                    hold_key, key, run, shown, stays, visible_windows, wait_for, window_geometry, write_settings,
                    xdotool)


def main(checks, binary):
    # Not a first run, so no cheatsheet takes the focus.
    write_settings({"hideOnBlur": False})

    def main_window():
        return visible_windows(MAIN_TITLE)

    def panel():
        return visible_windows("^Quick Calc$")

    def focused_main():
        """Brings the main window back (hide-on-blur may have put it away) and focuses it."""
        if not main_window():
            key(show)
        if wait_for(main_window, timeout=10):
            activate(main_id)
        return wait_for(lambda: active_window() == main_id, timeout=5)

    show, quick = "ctrl+alt+space", "ctrl+alt+shift+space"
    main_id = None
    with OtherProgram(geometry="+0+0") as other, Program(binary) as app:
        windows = shown(MAIN_TITLE, timeout=30)
        checks.check("the program starts and shows its main window", bool(windows), app.output()[-500:])
        if not windows or not other.window:
            return
        main_id, other_id = windows[0], other.window
        activate(main_id)

        key(quick)
        opened = wait_for(panel, timeout=10)
        geometry = window_geometry(opened[0]) if opened else None
        checks.check("the quick shortcut shows the quick panel at x 640, y 238, 640 × 380 on 1920 × 1080",
                     geometry == (640, 238, 640, 380), f"{geometry}")
        checks.check("the shown panel has the focus", bool(opened) and wait_for(lambda: active_window() == opened[0], 5),
                     f"{active_window()} {opened}")
        key(quick)
        checks.check("the quick shortcut hides the focused panel", bool(wait_for(lambda: not panel(), timeout=5)))

        key(quick)
        reopened = wait_for(panel, timeout=10)
        activate(other_id)
        checks.check("the panel hides as soon as another application takes the focus",
                     bool(reopened) and bool(wait_for(lambda: not panel(), timeout=5)))
        key(quick)
        wait_for(panel, timeout=10)
        activate(main_id)
        checks.check("the panel hides when the main window takes the focus",
                     bool(wait_for(lambda: not panel(), timeout=5)))

        activate(other_id)
        key(show)
        checks.check("the show shortcut brings a main window behind another application to the front",
                     bool(wait_for(lambda: active_window() == main_id, timeout=5)) and bool(main_window()), active_window())
        key(show)
        checks.check("the show shortcut hides the focused main window", bool(wait_for(lambda: not main_window(), 5)))
        key(show)
        checks.check("the show shortcut shows it again, focused",
                     bool(wait_for(lambda: main_window() and active_window() == main_id, timeout=5)), active_window())

        driver = attach_main_page(app)

        changed = driver.call("update_settings", {"patch": {"hideOnBlur": True}})
        checks.check("hideOnBlur is turned on", changed.get("ok", {}).get("hideOnBlur") is True, changed)
        focused_main()
        activate(other_id)
        checks.check("with hideOnBlur, the main window hides once another application has the focus",
                     bool(wait_for(lambda: not main_window(), timeout=5)))

        focused_main()
        key(quick)
        wait_for(panel, timeout=10)
        checks.check("focus moving to the quick panel leaves the main window", bool(panel()) and stays(main_window))
        activate(main_id)
        wait_for(lambda: not panel(), timeout=5)
        focused_main()
        opened = driver.call("open_settings")
        settings_window = wait_for(lambda: visible_windows("^Pellan Settings$"), timeout=15)
        checks.check("focus moving to the settings window leaves the main window",
                     opened == {"ok": None} and bool(settings_window) and stays(main_window), opened)
        again = driver.call("open_settings")
        checks.check("asking for the open settings window again builds no second one",
                     again == {"ok": None} and len(visible_windows("^Pellan Settings$")) == 1, again)
        if settings_window:
            xdotool("windowclose", settings_window[0], check=False)
            wait_for(lambda: not visible_windows("^Pellan Settings$"), timeout=10)

        changed = driver.call("update_settings", {"patch": {"hideOnBlur": False}})
        checks.check("hideOnBlur is turned off", changed.get("ok", {}).get("hideOnBlur") is False, changed)
        focused_main()
        activate(other_id)
        checks.check("without hideOnBlur, the main window stays when it loses the focus", stays(main_window))

        with hold_key("F7", CONTROL | ALT):
            refused = driver.call("update_settings", {"patch": {"shortcutQuick": "Control+Alt+F7"}})
        checks.check("a combination another program holds is refused with the refusal text", refused == {
            "error": "Couldn't use Control+Alt+F7 as a shortcut; another app may be using it "
                     "(another program holds this key combination)"}, refused)
        focused_main()
        key(show)
        hid = wait_for(lambda: not main_window(), timeout=5)
        key(show)
        checks.check("the other shortcut still works after the refusal",
                     bool(hid) and bool(wait_for(main_window, timeout=5)))
        key(quick)
        checks.check("the refused change is rolled back to the quick shortcut before it",
                     bool(wait_for(panel, timeout=10)))

        # The settings page suspends the shortcuts while it records one.
        driver.call("open_settings")
        wait_for(lambda: visible_windows("^Pellan Settings$"), timeout=15)
        suspended = driver.call("suspend_shortcuts", {"suspended": True})
        focused_main()
        key(show)
        checks.check("while suspended the show shortcut does nothing",
                     suspended == {"ok": None} and stays(main_window), suspended)
        driver.close()
        app.process.send_signal(signal.SIGTERM)
        code = app.wait(30)
        checks.check("quitting with the shortcuts suspended and the settings window open exits 0",
                     code == 0 and "runtime error" not in app.output(), f"{code} {app.output()[-800:]}")


if __name__ == "__main__":
    run(main)
