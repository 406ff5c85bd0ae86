"""The pictures of Pellan for the README and the AppStream data, made under the rig: the
main window with the example sheet, and the Settings window's Sheets and Editor tabs.
    bash app/rig/rig.sh python3 app/desktop-data/screenshots.py <pellan-rig-app> <folder>
The main window goes to {folder}/screenshot.png (docs/screenshot.png in the repository)."""

import os
import shutil
import sys
import time

from rigkit import (MAIN_TITLE, Program, activate, click, attach_main_page, managed_window, screenshot, settings_record,
                    shown, switch_to, wait_for, window_geometry, write_settings, write_sheet)

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "example.txt")


def window_picture(title, path):
    window = managed_window(title)
    activate(window)
    time.sleep(0.8)
    x, y, width, height = window_geometry(window)
    shutil.copy(screenshot(os.path.basename(path), (x, y, width, height)), path)


def main(binary, folder):
    os.makedirs(folder, exist_ok=True)
    with open(EXAMPLE, encoding="utf-8") as f:
        write_sheet("Trip to Lisbon", f.read())
    write_settings(settings_record(theme="light"))
    with Program(binary, log_name="screenshots.log") as app:
        if not shown(MAIN_TITLE, timeout=40):
            sys.exit("the main window did not show: " + app.output()[-800:])
        driver = attach_main_page(app)
        wait_for(lambda: driver.execute("return document.querySelectorAll('.cm-line').length") > 10, timeout=15)
        # The sheet from its top, with no line of it current.
        driver.execute("document.querySelector('.cm-content').blur();"
                       "document.querySelector('.cm-scroller').scrollTop = 0")
        time.sleep(1.5)
        window_picture(MAIN_TITLE, os.path.join(folder, "screenshot.png"))

        driver.call("open_settings")
        if not (switch_to(driver, "Settings") and shown("^Pellan Settings$", timeout=15)):
            sys.exit("the settings window did not show")
        for tab in ("sheets", "editor"):
            driver.execute(f"document.getElementById('tab-{tab}').click()")
            time.sleep(1.0)
            window_picture("^Pellan Settings$", os.path.join(folder, f"settings-{tab}.png"))
        # The font menu open, as the user sees its choices.
        x, y, width, height = driver.execute(
            "const r = document.querySelector('select.select').getBoundingClientRect();"
            "return [r.x, r.y, r.width, r.height]")
        wx, wy, _, _ = window_geometry(managed_window("^Pellan Settings$"))
        click(int(wx + x + width / 2), int(wy + y + height / 2))
        time.sleep(1.0)
        shutil.copy(screenshot("settings-font-menu.png"), os.path.join(folder, "settings-font-menu.png"))
        print("font menu:", driver.execute("return [...document.querySelectorAll('select.select')[0].options]"
                                           ".map((o) => o.value + '=' + o.textContent)"))


if __name__ == "__main__":
    main(*sys.argv[1:])
