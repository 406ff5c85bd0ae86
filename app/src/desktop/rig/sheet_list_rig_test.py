"""The sheet list holds still under the pointer in the real program: click a row, type,
click the next row, type; each save brings a new list, newest first, but the rows keep
their places while the pointer is over the list, so each text lands in the sheet it was
typed in. Once the pointer moves away the list sorts newest first.
    rig.sh python3 sheet_list_rig_test.py <pellan-rig-app>"""

import os
import time

from rigkit import (MAIN_TITLE, Program, activate, attach_main_page, click, read_file, run, settings_record,
                    sheets_folder, shown, wait_for, window_geometry, write_settings, write_sheet, xdotool)

ROWS = "return Array.from(document.querySelectorAll('#sheet-list > li'), (li) => li.dataset.id)"
SHEET_NAME = "return document.getElementById('sheet-name').textContent"
CENTRE = """const r = document.querySelector(arguments[0]).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]"""
NAMES = ["Sheet 1", "Sheet 2", "Sheet 3", "Sheet 4"]


def main(checks, binary):
    write_settings(settings_record(checkUpdates=False))
    now = time.time()
    for n, name in enumerate(NAMES):
        write_sheet(name, f"x = {n}\n", modified=now - 10 * (n + 1))
    with Program(binary, log_name="sheet-list.log") as app:
        window = shown(MAIN_TITLE, timeout=30)
        checks.check("the main window shows", bool(window), app.output()[-500:])
        driver = attach_main_page(app)
        wait_for(lambda: driver.execute(SHEET_NAME) == "Sheet 1", timeout=15)
        activate(window[0])
        left, top, _, _ = window_geometry(window[0])
        seen = []
        for name in ("Sheet 3", "Sheet 4", "Sheet 2"):
            x, y = driver.execute(CENTRE, f'.sheet-item[data-id="{name}"] .sheet-open')
            click(left + x, top + y)
            wait_for(lambda: driver.execute(SHEET_NAME) == name, timeout=5)
            xdotool("type", "--delay", "15", f"typed in {name}")
            # Past the autosave and the new list it brings.
            time.sleep(1.2)
            seen.append(driver.execute(ROWS))
        checks.check("while the pointer is over the list its rows keep their places through every save",
                     all(rows == NAMES for rows in seen), seen)
        folder = sheets_folder()
        texts = {name: read_file(os.path.join(folder, name + ".txt")) for name in NAMES}
        checks.check("each text is in the sheet it was typed in", texts == {
            "Sheet 1": "x = 0\n", "Sheet 2": "x = 1\ntyped in Sheet 2", "Sheet 3": "x = 2\ntyped in Sheet 3",
            "Sheet 4": "x = 3\ntyped in Sheet 4"}, texts)
        xdotool("mousemove", str(left + 700), str(top + 300))
        sorted_rows = ["Sheet 2", "Sheet 4", "Sheet 3", "Sheet 1"]
        checks.check("once the pointer has left the list the rows sort newest first",
                     wait_for(lambda: driver.execute(ROWS) == sorted_rows, timeout=5), driver.execute(ROWS))


if __name__ == "__main__":
    run(main)
