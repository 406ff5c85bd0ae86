"""The program's windows as the window manager sees them, under the rig: the main window's
title names the shown sheet; every window and box carries the program's icon, and the
About box shows it as its logo; with Keep on top on, Settings, the cheatsheet, the
sheets-folder picker and the About box open above the pinned main window, and with it off
nothing is kept on top; the Settings window allows moving and closing only.
    rig.sh python3 window_manager_rig_test.py <pellan-rig-app>"""

import re
import subprocess
import time

from rigkit import (MAIN_TITLE, Program, TrayHost, activate, attach_main_page, key, managed_window, run, screenshot,
                    settings_record, shown, stacking, switch_to, wait_for, window_geometry, window_property,
                    write_settings, write_sheet)

SETTINGS, CHEATSHEET = "^Pellan Settings$", "^Pellan Cheatsheet$"
PICKER, ABOUT = "^Choose a Sheets Folder$", "^About Pellan$"


def icon_sizes(title):
    """The sizes in the window's _NET_WM_ICON, such as ["16x16", "32x32"]."""
    return ["x".join(size) for size in re.findall(r"Icon \((\d+) x (\d+)\)", window_property(title, "_NET_WM_ICON"))]


def above(upper, lower):
    """Whether the window called `upper` is stacked above the one called `lower`."""
    order = stacking()
    up, down = managed_window(upper), managed_window(lower)
    return bool(up and down) and int(up) in order and int(down) in order and \
        order.index(int(up)) > order.index(int(down))


def kept_on_top(title):
    return "_NET_WM_STATE_ABOVE" in window_property(title, "_NET_WM_STATE")


def painted(driver, page, ready):
    """Waits until the page of the window `page` is drawn, as `ready` (a script) tells."""
    switch_to(driver, page)
    wait_for(lambda: driver.execute(f"return {ready}"), timeout=15)
    time.sleep(0.5)


def blue_share(path):
    """The share of a picture's pixels in the logo's blue."""
    out = subprocess.run(["convert", path, "-fx", "(b > 0.6 && r < 0.4 && g < 0.6) ? 1 : 0", "-format", "%[fx:mean]",
                          "info:"], capture_output=True, text=True, check=True).stdout
    return float(out)


def main(checks, binary):
    write_settings(settings_record(keepOnTop=True))
    write_sheet("Budget", "rent = 1200\n")

    with TrayHost() as host, Program(binary, log_name="window-manager.log") as app:
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        main_name = wait_for(lambda: 'Budget – Pellan' in window_property(MAIN_TITLE, "_NET_WM_NAME"), timeout=15)
        checks.check("the main window's title is “Budget – Pellan”", main_name,
                     window_property(MAIN_TITLE, "_NET_WM_NAME"))
        checks.check("the pinned main window is kept on top", kept_on_top(MAIN_TITLE),
                     window_property(MAIN_TITLE, "_NET_WM_STATE"))
        sizes = ["16x16", "24x24", "32x32", "48x48", "64x64"]
        checks.check("the main window carries the program's icon at 16 to 64 px", icon_sizes(MAIN_TITLE) == sizes,
                     icon_sizes(MAIN_TITLE))

        driver = attach_main_page(app)
        activate(managed_window(MAIN_TITLE))
        time.sleep(0.3)
        key("ctrl+n")
        renamed = wait_for(lambda: re.search(r'"Untitled[^"]* – Pellan"', window_property(MAIN_TITLE, "_NET_WM_NAME")),
                           timeout=15)
        checks.check("a new sheet's name becomes the title", bool(renamed), window_property(MAIN_TITLE, "_NET_WM_NAME"))

        # Ctrl+, in the pinned main window.
        key("ctrl+comma")
        opened = shown(SETTINGS, timeout=15)
        checks.check("Ctrl+, opens Settings above the pinned main window", bool(opened) and wait_for(
            lambda: above(SETTINGS, MAIN_TITLE), timeout=5), stacking())
        checks.check("Settings is kept on top while the main window is", kept_on_top(SETTINGS),
                     window_property(SETTINGS, "_NET_WM_STATE"))
        painted(driver, "Settings", "document.querySelectorAll('.tab').length === 4")
        checks.check("Settings is still above the main window once its page is drawn", above(SETTINGS, MAIN_TITLE),
                     screenshot("keep-on-top-settings.png"))
        checks.check("Settings carries the program's icon", icon_sizes(SETTINGS) == sizes, icon_sizes(SETTINGS))
        hints = window_property(SETTINGS, "_MOTIF_WM_HINTS")
        actions = window_property(SETTINGS, "_NET_WM_ALLOWED_ACTIONS")
        checks.check("Settings' Motif hints list moving and closing only", "0x1, 0x24, 0x0" in hints, hints)
        checks.check("Settings can be neither resized nor maximized",
                     "ACTION_RESIZE" not in actions and "ACTION_MAXIMIZE" not in actions, actions)

        # Change… in Settings opens the folder picker over it.
        switch_to(driver, "Settings")
        driver.execute("document.getElementById('tab-sheets').click();"
                       "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Change…').click()")
        picker = shown(PICKER, timeout=15)
        checks.check("the sheets-folder picker opens above the pinned main window",
                     bool(picker) and wait_for(lambda: above(PICKER, MAIN_TITLE), timeout=5), stacking())
        checks.check("the picker carries the program's icon", icon_sizes(PICKER) != [], icon_sizes(PICKER))
        if picker:
            activate(picker[0])
            key("Escape")
            wait_for(lambda: not managed_window(PICKER), timeout=10)

        # F1 in the pinned main window.
        activate(managed_window(MAIN_TITLE))
        time.sleep(0.3)
        key("F1")
        opened = shown(CHEATSHEET, timeout=15)
        checks.check("F1 opens the cheatsheet above the pinned main window", bool(opened) and wait_for(
            lambda: above(CHEATSHEET, MAIN_TITLE), timeout=5), stacking())
        painted(driver, "Pellan Cheatsheet", "document.querySelectorAll('.cm-line').length > 100")
        checks.check("the cheatsheet is still above the main window once its page is drawn",
                     above(CHEATSHEET, MAIN_TITLE), screenshot("keep-on-top-cheatsheet.png"))
        checks.check("the cheatsheet carries the program's icon", icon_sizes(CHEATSHEET) == sizes,
                     icon_sizes(CHEATSHEET))

        # The tray's About box, with the main window brought forward first.
        activate(managed_window(MAIN_TITLE))
        clicked = host.click("About Pellan")
        about = shown(ABOUT, timeout=15)
        checks.check("the About box opens above the pinned main window", clicked == {"clicked": "About Pellan"}
                     and bool(about) and wait_for(lambda: above(ABOUT, MAIN_TITLE), timeout=5), stacking())
        checks.check("the About box carries the program's icon", icon_sizes(ABOUT) == sizes, icon_sizes(ABOUT))
        if about:
            x, y, w, _ = window_geometry(about[0])
            logo = screenshot("about-box.png", (x + w // 2 - 64, y + 8, 128, 128))
            checks.check("the About box shows the program's logo", blue_share(logo) > 0.3, logo)
            activate(about[0])
            key("Escape")

        # Unpinned: nothing is kept on top any more, and a new Settings window is not either.
        switch_to(driver, "Pellan")
        unpinned = driver.call("update_settings", {"patch": {"keepOnTop": False}})
        checks.check("unpinning takes Settings and the cheatsheet off the top with the main window",
                     unpinned.get("ok", {}).get("keepOnTop") is False and wait_for(
                         lambda: not any(kept_on_top(t) for t in (MAIN_TITLE, SETTINGS, CHEATSHEET)), timeout=5),
                     unpinned)
        for window in (SETTINGS, CHEATSHEET):
            activate(managed_window(window))
            key("Escape")
            wait_for(lambda: not managed_window(window), timeout=10)
        driver.call("open_settings")
        checks.check("Settings opened while the main window is not pinned is not kept on top",
                     bool(shown(SETTINGS, timeout=15)) and not kept_on_top(SETTINGS),
                     window_property(SETTINGS, "_NET_WM_STATE"))


if __name__ == "__main__":
    run(main)
