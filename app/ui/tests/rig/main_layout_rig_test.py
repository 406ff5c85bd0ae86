"""The main window of the real program in WebKitGTK under the rig: the sheets of a folder fill
the list with the shown one marked and its results drawn, screenshots in the light and the
dark theme (with a row's menu and a delete confirmation open), and the title bar moves the
window when dragged and maximizes it on a double press, while a double click on the name
renames instead.
    rig.sh python3 main_layout_rig_test.py <pellan-rig-app>"""

import time

from rigkit import (Program, WebDriver, click, drag, key, pixel, run, screenshot, settings_record, shown,
                    visible_windows, wait_for, window_geometry, window_state, write_settings, write_sheet)

SHEETS = {
    "Trip to Lisbon": "# Flights\nflights = 2 * 189\nhotel = 4 * 96\nflights + hotel\n\n# Per day\n(flights + hotel) / 4",
    "Budget": "rent = 1,200\nfood = 420\nrent + food\n20% of rent",
    "Units": "5 km in m\n3 GB in MB\n90 min in h",
}


LOOK = """
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
    return {
        rows: [...document.querySelectorAll('#sheet-list > li')].map((li) => [
            li.querySelector('.sheet-name')?.textContent, li.getAttribute('aria-current'),
            li.querySelector('.sheet-meta')?.textContent]),
        results: document.querySelectorAll('.cm-pellan-result').length,
        name: document.getElementById('sheet-name').textContent,
        status: document.getElementById('save-status').textContent,
        lines: document.getElementById('line-count').textContent,
        hint: document.getElementById('shortcut-kbd').textContent,
        theme: document.documentElement.dataset.theme,
        title: box(document.querySelector('.title')),
        nameBox: box(document.getElementById('sheet-name')),
        toggle: box(document.getElementById('toggle-sidebar')),
        inner: [window.innerWidth, window.innerHeight],
    };
"""


def main(checks, binary):
    # Newest first in the list: the first sheet here is written last.
    for age, (name, text) in enumerate(SHEETS.items()):
        write_sheet(name, text, modified=time.time() - 60 * (age + 1))
    write_settings(settings_record(theme="light", checkUpdates=False))

    def maximized(window):
        return "MAXIMIZED_VERT" in window_state(window)

    with Program(binary) as app:
        checks.check("the program shows its main window", bool(shown("Pellan", timeout=30)), app.output()[-500:])
        driver = WebDriver(app)
        look = wait_for(lambda: (lambda seen: seen if seen["results"] >= 4 and len(seen["rows"]) == 3 else None)(
            driver.execute(LOOK)), timeout=20)
        checks.check("the list holds the three sheets, newest first, the shown one marked with the editor's count",
                     look and look["rows"] == [["Trip to Lisbon", "page", "7 lines"], ["Budget", None, "4 lines"],
                                               ["Units", None, "3 lines"]], look)
        checks.check("the title bar names the shown sheet, saved; the footer counts its lines and shows the keys",
                     look and (look["name"], look["status"], look["lines"], look["hint"])
                     == ("Trip to Lisbon", "Saved", "7 lines", "Ctrl+Alt+Space"), look)
        window = visible_windows("Pellan")[0]
        geometry = window_geometry(window)

        for theme in ("light", "dark"):
            if theme == "dark":
                changed = driver.call("update_settings", {"patch": {"theme": "dark"}})
                checks.check("the theme setting changes", "ok" in changed, changed)
                wait_for(lambda: driver.execute("return document.documentElement.dataset.theme") == "dark", timeout=10)
            time.sleep(0.5)
            shot = screenshot(f"ui-main-{theme}.png", geometry)
            chrome = {"light": (246, 246, 244), "dark": (35, 35, 37)}[theme]
            checks.check(f"{theme}: the title bar and the sheet list are drawn in the chrome colour",
                         pixel(shot, 60, 12) == chrome and pixel(shot, 120, geometry[3] - 60) == chrome,
                         (pixel(shot, 60, 12), pixel(shot, 120, geometry[3] - 60)))

            # A row's menu and, on another row, the delete confirmation.
            driver.execute("""
                document.querySelectorAll('#sheet-list > li')[2].querySelector('.sheet-delete').click();
                const row = document.querySelectorAll('#sheet-list > li')[1];
                const r = row.getBoundingClientRect();
                row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
                    clientX: r.left + 60, clientY: r.top + 20 }));
            """)
            time.sleep(0.4)
            screenshot(f"ui-main-{theme}-menu.png", geometry)
            driver.execute("document.querySelector('.confirm-cancel')?.click();"
                           "document.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));")

        # Drag and double press on the blank part of the title block.
        look = driver.execute(LOOK)
        wx, wy, _, _ = geometry
        tx, ty, tw, th = look["title"]
        grab_x, grab_y = wx + int(look["toggle"][0] + look["toggle"][2] + 40), wy + int(ty + th / 2)
        drag(grab_x, grab_y, 90, 60)
        moved = window_geometry(window)
        checks.check("dragging the title bar moves the window",
                     abs(moved[0] - wx - 90) <= 4 and abs(moved[1] - wy - 60) <= 4, f"{geometry} -> {moved}")

        px, py = moved[0] + int(look["toggle"][0] + look["toggle"][2] + 40), moved[1] + int(ty + th / 2)
        click(px, py, repeat=2)
        checks.check("a double press on the title bar maximizes the window",
                     bool(wait_for(lambda: maximized(window), timeout=5)))
        # Once the maximized window has settled, and beyond the double-click time of the last press.
        time.sleep(1.0)
        big = window_geometry(window)
        click(big[0] + int(look["toggle"][0] + look["toggle"][2] + 40), big[1] + int(ty + th / 2), repeat=2)
        checks.check("another double press restores it", bool(wait_for(lambda: not maximized(window), timeout=5)))

        time.sleep(0.4)
        now = window_geometry(window)
        look = driver.execute(LOOK)
        nx, ny, nw, nh = look["nameBox"]
        click(now[0] + int(nx + nw / 2), now[1] + int(ny + nh / 2), repeat=2)
        editing = wait_for(lambda: driver.execute(
            "return document.activeElement?.className === 'rename-input' ? document.activeElement.value : null"),
            timeout=5)
        checks.check("a double click on the name opens the rename and leaves the window as it was",
                     editing == "Trip to Lisbon" and not maximized(window), editing)
        key("End", "space", "x")
        typed = wait_for(lambda: driver.execute("return document.querySelector('.title .rename-input')?.value")
                         == "Trip to Lisbon x", timeout=5)
        checks.check("the title's rename takes typing inside the unselectable title bar", bool(typed))
        screenshot("ui-main-dark-rename.png", now)
        key("Escape")
        closed = wait_for(lambda: driver.execute("return document.querySelectorAll('.rename').length === 0"), timeout=5)
        checks.check("Escape closes the rename", bool(closed))

        # A row's editor sits inside the row's button: typing a space must neither be lost
        # nor press the button.
        driver.execute("document.querySelectorAll('#sheet-list .sheet-open')[1].focus()")
        key("F2", "End", "space", "2")
        typed = wait_for(lambda: driver.execute(
            "return document.querySelector('#sheet-list .rename-input')?.value ?? null") == "Budget 2", timeout=5)
        look = driver.execute(LOOK)
        checks.check("a space typed into a row's rename stays in the field and opens nothing",
                     bool(typed) and look["name"] == "Trip to Lisbon",
                     driver.execute("return document.querySelector('#sheet-list .rename-input')?.value ?? null"))
        key("Escape")

        # A right click opens the row's menu at the pointer, in place of the web view's own.
        budget = driver.execute("const r = document.querySelectorAll('#sheet-list > li')[1].getBoundingClientRect();"
                                "return [r.top, r.height];")
        cx, cy = now[0] + 120, now[1] + int(budget[0] + budget[1] / 2)
        click(cx, cy, button=3)
        at = wait_for(lambda: driver.execute(
            "const m = document.querySelector('.menu'); return m ? [m.getBoundingClientRect().left, m.getAttribute('aria-label')] : null"),
            timeout=5)
        checks.check("a right click on a row opens its menu at the pointer",
                     at is not None and abs(at[0] - 120) < 2 and at[1] == "Budget", at)
        key("Escape")

        # The keyboard's menu key opens the row's menu under the row.
        driver.execute("document.querySelectorAll('#sheet-list .sheet-open')[2].focus()")
        key("Menu")
        menu = wait_for(lambda: driver.execute("""
            const menu = document.querySelector('.menu');
            if (!menu) return null;
            const row = document.querySelectorAll('#sheet-list > li')[2].getBoundingClientRect();
            const box = menu.getBoundingClientRect();
            return [box.left - row.left, box.top - row.bottom, document.activeElement.textContent];
        """), timeout=5)
        checks.check("the menu key opens the row's menu 12 px in under the row, on its first item",
                     menu is not None and abs(menu[0] - 12) < 1 and abs(menu[1]) < 1 and menu[2] == "Open", menu)
        key("Escape")


if __name__ == "__main__":
    run(main)
