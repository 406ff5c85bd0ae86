"""What the real-window tests know of Pellan itself: its folders under the rig's fresh XDG
folders, a whole settings record, finding a page among the WebDriver handles, the main
page attached once its bridge is there, the sheets-folder picker answered as a user
would, and real keys typed at the end of the shown sheet."""

import json
import os
import time

from .display import (activate, active_window, answer_window, click, key, managed_window, rgb_pixels, type_text,
                      visible_windows, window_geometry)
from .waiting import wait_for
from .webdriver import WebDriver


# The main window's title follows its page's: "Pellan", then "{sheet name} – Pellan".
MAIN_TITLE = "^(.* – )?Pellan$"

# The main page's sheet text; null until its editor is there (a page loading again has none yet).
DOC_TEXT = ("const content = document.querySelector('.cm-content');"
            "return content ? content.cmTile.root.view.state.doc.toString() : null")


def config_folder():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "app.pellan.pellan")


def sheets_folder():
    """The default sheets folder."""
    return os.path.join(os.environ["XDG_DATA_HOME"], "app.pellan.pellan", "sheets")


def autostart_entry():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "app.pellan.pellan.desktop")


def settings_record(**change):
    """The whole settings record as the backend sends it: its defaults on Linux, with the
    default sheets folder, and the keys given changed."""
    return {
        "openAtLogin": False, "reopenLastSheet": True, "showIn": "both",
        "shortcutShow": "Control+Alt+Space", "shortcutQuick": "Control+Alt+Shift+Space",
        "keepOnTop": False, "hideOnBlur": False, "checkUpdates": True, "theme": "system",
        "font": "jetbrains", "fontSize": 14, "lineSpacing": "comfortable", "syntaxHighlighting": True,
        "lineNumbers": False, "highlightCurrentLine": True, "numberFormat": "en",
        "acceptBothSeparators": True, "decimals": 6, "kbBytes": 1000, "dateFormat": "long",
        "copyAs": "formatted", "copyIncludesUnit": True, "sheetsFolder": sheets_folder(),
        "globals": "", "newSheetDateHeader": False, **change,
    }


def write_settings(settings):
    """settings.json as a previous run left it, so the program starts as on a later run."""
    os.makedirs(config_folder(), exist_ok=True)
    with open(os.path.join(config_folder(), "settings.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f)


def write_sheet(name, text, folder=None, modified=None):
    """A sheet file in `folder` (the default sheets folder), last changed at `modified`
    (seconds since the epoch) when given; returns its path."""
    folder = folder or sheets_folder()
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    if modified is not None:
        os.utime(path, (modified, modified))
    return path


def read_file(path):
    """A file's text, or None while there is none."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


# The quick panel's box in its window, in CSS pixels, and the radius of its corners, from its style.
PANEL_BOX = "const r = document.querySelector('.panel').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];"
PANEL_RADIUS = 14


def outside_rounded_box(px, py, box, slack=1.5, scale=1):
    """Whether the pixel (px, py) of the quick panel's window lies outside the panel's
    rounded `box` (CSS pixels; the window's pixels are `scale` times as many) by more than
    `slack` pixels of the window, where anti-aliasing of the edge may darken a pixel."""
    x, y, w, h = (v * scale for v in box)
    left, top, right, bottom = x - slack, y - slack, x + w + slack, y + h + slack
    if px < left or px >= right or py < top or py >= bottom:
        return True
    r = PANEL_RADIUS * scale + slack
    cx = min(max(px, left + r), right - r)
    cy = min(max(py, top + r), bottom - r)
    return (px - cx) ** 2 + (py - cy) ** 2 > r * r


def quick_panel_box(app):
    """The quick panel's box in its window (CSS pixels) once its page shows it, after a
    moment for the window's shape to follow the page."""
    driver = WebDriver(app)
    switch_to(driver, "Quick calc")
    box = wait_for(lambda: driver.execute(PANEL_BOX), timeout=10)
    driver.close()
    time.sleep(1)
    return box


def dark_outside_panel(shot, geometry, box, scale=1):
    """The pixels of the panel's window (its (x, y, width, height) on the screenshot `shot`)
    that are near black and outside the panel's rounded box."""
    wx, wy, ww, wh = geometry
    pixels = rgb_pixels(shot, (wx, wy, ww, wh))
    return [(px, py) for py in range(wh) for px in range(ww)
            if outside_rounded_box(px, py, box, slack=1.5 * scale, scale=scale) and max(pixels[py][px]) < 40]


def quick_panel_toggles(press):
    """Calls `press` twice, as a shortcut's press: whether the first showed Quick Calc with
    the focus, whether the second hid it, and the windows seen."""
    def panel():
        return visible_windows("^Quick Calc$")
    press()
    opened = wait_for(panel, timeout=10)
    focused = bool(opened) and bool(wait_for(lambda: active_window() == opened[0], timeout=5))
    seen = f"{opened} {active_window()}"
    if not opened:
        return False, False, seen
    # The program learns of the focus a moment after the window manager tells it; a press
    # before that shows the panel again.
    time.sleep(0.5)
    press()
    return focused, bool(wait_for(lambda: not panel(), timeout=5)), seen


PAGE_OF = {"Pellan": "index.html", "Settings": "settings.html", "Pellan Cheatsheet": "cheatsheet.html",
           "Quick calc": "quick.html"}


def switch_to(driver, title, timeout=15):
    """Makes the page of the window called `title` the driver's; False when there is none.
    Pages are told apart by their file, since the main page's title follows its sheet."""
    page = PAGE_OF.get(title, title)

    def found():
        try:
            for handle in driver.session_call("GET", "/window/handles"):
                driver.session_call("POST", "/window", {"handle": handle})
                path = driver.execute("return location.pathname")
                if (path.rsplit("/", 1)[-1] or "index.html") == page:
                    return True
        except RuntimeError:
            pass  # a window is being built: try again
        return False
    return wait_for(found, timeout=timeout, step=0.3)


def attach_main_page(app, timeout=20):
    """A WebDriver session on the program's main page, once its bridge is there."""
    driver = WebDriver(app)
    switch_to(driver, "Pellan", timeout=timeout)
    wait_for(lambda: driver.execute("return !!window.__PELLAN__"), timeout=15)
    return driver


def answer_folder_picker(folder, before_answer=None):
    """Waits for the sheets-folder picker and types `folder` into its location bar.
    `before_answer` runs while the picker is open; its value is returned, or what went wrong."""
    return answer_window("^Choose a Sheets Folder$", [("key", "ctrl+l"), ("type", folder), ("key", "Return")],
                         before=before_answer)


def stored_globals():
    """The global variables in settings.json; None while it can't be read."""
    try:
        with open(os.path.join(config_folder(), "settings.json"), encoding="utf-8") as f:
            return json.load(f).get("globals")
    except (OSError, ValueError):
        return None


def click_into_globals(driver):
    """Opens Settings on its Sheets tab and clicks at the end of the global variables with
    the real pointer; the Settings window, which the driver's page is then."""
    switch_to(driver, "Pellan")
    driver.call("open_settings")
    window = wait_for(lambda: managed_window("^Pellan Settings$"), timeout=15)
    switch_to(driver, "Settings")
    wait_for(lambda: driver.execute("const tab = document.getElementById('tab-sheets');"
                                    "if (tab) tab.click(); return !!document.querySelector('.globals')"),
             timeout=15)
    activate(window)
    time.sleep(0.3)
    wx, wy, _, _ = window_geometry(window)
    x, y = driver.execute("const r = document.querySelector('.globals').getBoundingClientRect();"
                          "return [r.x + r.width / 2, r.y + r.height / 2]")
    click(wx + x, wy + y)
    key("ctrl+End")
    return window


def type_at_sheet_end(text):
    """Real keys at the end of the shown sheet, into the main window brought to the front."""
    windows = visible_windows(MAIN_TITLE)
    if windows:
        activate(windows[0])
    time.sleep(0.3)
    key("ctrl+End", clear=True)
    type_text(text)
