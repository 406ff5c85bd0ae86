"""The settings window on the real program under the rig: the dark theme reaches every open
window, "Open Pellan at login" writes and removes the autostart entry, a show shortcut
recorded with real key presses toggles the main window, and a sheets folder chosen with
Change… in the picker (answered by the rig) moves the sheet list; global variables typed
and the window closed at once (its close button, Alt+F4, the program quitting) are saved.
    rig.sh python3 settings_window_rig_test.py <pellan-rig-app>"""

import os
import signal
import time

from rigkit import (MAIN_TITLE, Program, activate, answer_folder_picker, attach_main_page, autostart_entry, click,
                    click_into_globals, close_button, key, managed_window, run, shown, stored_globals, switch_to,
                    type_text, visible_windows, wait_for, window_geometry, window_property, write_sheet, xdotool)

PAGES = {"Pellan": MAIN_TITLE, "Settings": "^Pellan Settings$", "Pellan Cheatsheet": "^Pellan Cheatsheet$",
         "Quick calc": None}  # the quick panel is hidden, so only its page is asked

CLICK_SWITCH = """
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent === arguments[0]);
    const button = label && document.getElementById(label.htmlFor);
    if (!button) return null;
    button.click();
    return button.getAttribute('aria-checked');
"""


def main(checks, binary):
    def main_visible():
        return bool(visible_windows(MAIN_TITLE))

    def settings_now():
        switch_to(driver, "Pellan")
        return driver.call("get_settings").get("ok", {})

    with Program(binary, log_name="settings-window.log") as app:
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        if not checks.check("the program keeps running", app.process.poll() is None, app.output()[-800:]):
            return
        driver = attach_main_page(app)
        driver.record_events("sheets-changed", "rigLists")
        opened = driver.call("open_settings")
        built = switch_to(driver, "Settings") and wait_for(
            lambda: driver.execute("return document.querySelectorAll('.recorder').length") == 2, timeout=15)
        checks.check("the settings window opens with its tabs", opened == {"ok": None} and built, opened)

        # Dark theme: the page's theme and the frame's GTK variant of every open window.
        clicked = driver.execute("const b = [...document.querySelectorAll('button.segment')]"
                                 ".find((s) => s.textContent === 'Dark'); if (b) b.click(); return !!b;")
        wait_for(lambda: settings_now().get("theme") == "dark", timeout=10)
        themes, frames = {}, {}
        for title, window in PAGES.items():
            if switch_to(driver, title, timeout=5):
                themes[title] = wait_for(
                    lambda: driver.execute("return document.documentElement.dataset.theme") == "dark", timeout=5) \
                    and "dark"
            if window:
                frames[title] = "dark" in window_property(window, "_GTK_THEME_VARIANT")
        checks.check("Dark in the settings window darkens every open page",
                     clicked and themes == {title: "dark" for title in PAGES}, themes)
        checks.check("Dark sets the dark frame variant on every open window",
                     frames == {t: True for t, w in PAGES.items() if w}, frames)

        # Open at login, on and off.
        switch_to(driver, "Settings")
        entry = autostart_entry()
        on = driver.execute(CLICK_SWITCH, "Open Pellan at login")
        created = wait_for(lambda: os.path.exists(entry), timeout=10)
        checks.check("turning on Open Pellan at login creates the autostart entry", on == "true" and created,
                     f"{on} {app.output()[-300:]}")
        off = driver.execute(CLICK_SWITCH, "Open Pellan at login")
        removed = wait_for(lambda: not os.path.exists(entry), timeout=10)
        checks.check("turning it off removes the entry", off == "false" and removed, off)

        # Record Ctrl+Alt+K as the show shortcut with real key presses.
        settings_window = managed_window("^Pellan Settings$")
        activate(settings_window)
        time.sleep(0.3)
        driver.execute("document.getElementById('tab-general').click()")
        wx, wy, _, _ = window_geometry(settings_window)
        x, y = driver.execute("const r = document.querySelector('.recorder').getBoundingClientRect();"
                              "return [r.x + r.width / 2, r.y + r.height / 2]")
        click(wx + x, wy + y)
        recording = wait_for(lambda: driver.execute("return document.querySelector('.recorder').textContent")
                             == "Press keys…", timeout=5)
        xdotool("keydown", "ctrl", "keydown", "alt")
        time.sleep(0.2)
        xdotool("key", "k", "keyup", "alt", "keyup", "ctrl")
        stored = wait_for(lambda: settings_now().get("shortcutShow") not in (None, "Control+Alt+Space"), timeout=10)
        shortcut = settings_now().get("shortcutShow")
        checks.check("the recorded combination becomes the show shortcut", recording and stored, shortcut)

        activate(managed_window(MAIN_TITLE))
        time.sleep(0.5)
        key("ctrl+alt+k")
        hidden = wait_for(lambda: not main_visible(), timeout=5)
        key("ctrl+alt+k")
        back = wait_for(main_visible, timeout=5)
        checks.check("the new combination toggles the main window off and on", hidden and back,
                     f"{hidden} {back} {window_property(MAIN_TITLE, 'WM_STATE')}")

        # Change… in the Sheets tab, with the picker answered by the rig.
        new_folder = os.path.join(os.environ["RIG_DIR"], "shared sheets")
        write_sheet("Groceries", "milk 1.20\n", folder=new_folder)
        switch_to(driver, "Settings")
        driver.execute("document.getElementById('tab-sheets').click();"
                       "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Change…').click()")
        picked = answer_folder_picker(new_folder)
        shown_path = wait_for(lambda: driver.execute("const box = document.querySelector('.path-box');"
                                                     "return box && box.title") == new_folder, timeout=15)
        checks.check("the folder chosen in the picker shows in the Sheets tab", picked is True and shown_path,
                     f"{picked} {driver.execute('return document.body.innerText')[-300:]}")
        switch_to(driver, "Pellan")
        lists = wait_for(lambda: [e.get("id") for e in (driver.recorded("rigLists") or [[]])[-1]] == ["Groceries"],
                         timeout=10)
        in_page = wait_for(lambda: "Groceries" in driver.execute("return document.body.innerText"), timeout=10)
        checks.check("the main window's sheet list moves to the new folder", lists and in_page,
                     f"{driver.recorded('rigLists')}")

        # Global variables typed and the window closed at once, long before their save is due:
        # by its close button, by Alt+F4, and by the program quitting.
        def type_globals_then(typed, then):
            """Types `typed` at the end of the global variables followed at once by the
            xdotool command `then(window)` gives."""
            window = click_into_globals(driver)
            type_text(typed)
            xdotool(*[str(part) for part in then(window)])

        driver.call("update_settings", {"patch": {"globals": "rate = 2"}})
        closings = [("its title bar's close button",
                     lambda window: ["mousemove", *close_button(window), "click", "1"], " ; c = 3"),
                    ("Alt+F4", lambda window: ["key", "alt+F4"], " ; d = 4")]
        for closing, then, typed in closings:
            expected = stored_globals() + typed
            type_globals_then(typed, then)
            closed = wait_for(lambda: not managed_window("^Pellan Settings$"), timeout=10)
            saved = wait_for(lambda: stored_globals() == expected, timeout=10)
            checks.check(f"globals typed and Settings closed at once with {closing} are in settings.json",
                         closed and saved, f"{closed} {stored_globals()!r}")
        switch_to(driver, "Pellan")
        driver.call("open_settings")
        switch_to(driver, "Settings")
        reopened = wait_for(lambda: driver.execute("const area = document.querySelector('.globals');"
                                                   "return area && area.value"), timeout=15)
        checks.check("the reopened Settings shows them", reopened == stored_globals(), reopened)

        expected = stored_globals() + " ; e = 5"
        type_globals_then(" ; e = 5", lambda window: ["sleep", "0"])  # the quit follows at once
        app.process.send_signal(signal.SIGTERM)
        code = app.wait(30)
        checks.check("globals typed and the program quit at once are in settings.json",
                     code == 0 and stored_globals() == expected, f"{code} {stored_globals()!r}")


if __name__ == "__main__":
    run(main)
