"""Switching and renaming sheets in the real program under the rig, with real keys and
clicks: text typed fast right before Ctrl+N or a click on another row stays in the sheet
it was typed in, in its file after reopening it and after quitting; a rename leaves one
row for the sheet and gives the keyboard back; a row rename's refusal stands whole on
screen (screenshots of the first and the last row); and the page itself never scrolls.
    rig.sh python3 sheet_switch_rig_test.py <pellan-rig-app>"""

import os
import signal
import time

from rigkit import (DOC_TEXT, MAIN_TITLE, Program, activate, attach_main_page, click, key, read_file, run, screenshot,
                    sheets_folder, shown, wait_for, window_geometry, write_sheet, xdotool)

SHEET_NAME = "return document.getElementById('sheet-name').textContent"
ROWS = "return Array.from(document.querySelectorAll('#sheet-list > li'), (li) => li.dataset.id)"
# The centre of an element, in the page's coordinates.
CENTRE = """const r = document.querySelector(arguments[0]).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]"""
FOCUS = """const a = document.activeElement;
           return [a?.className ?? '', a?.closest('li')?.dataset.id ?? null]"""
# The refusal bubble against the window, and whether each of its corners shows it.
BUBBLE = """const bubble = document.querySelector('#sheet-list .rename-error');
    if (!bubble || bubble.hidden) return null;
    const b = bubble.getBoundingClientRect();
    const list = document.getElementById('sheet-list');
    const corners = [[b.left + 3, b.top + 3], [b.right - 3, b.top + 3], [b.left + 3, b.bottom - 3],
                     [b.right - 3, b.bottom - 3]];
    return {text: bubble.textContent, box: [b.left, b.top, b.width, b.height],
            inside: b.left >= 0 && b.top >= 0 && b.right <= innerWidth && b.bottom <= innerHeight,
            seen: corners.every(([x, y]) => bubble.contains(document.elementFromPoint(x, y))),
            listScrolls: list.scrollHeight > list.clientHeight || list.scrollWidth > list.clientWidth}"""
PAGE_SCROLL = """return [document.scrollingElement.scrollTop,
                 Math.round(document.querySelector('.titlebar').getBoundingClientRect().top)]"""

LONG = "\n".join(f"{n} + 1" for n in range(150))


def main(checks, binary):
    folder = sheets_folder()
    path = lambda name: os.path.join(folder, name + ".txt")
    now = time.time()
    # Newest first in the list.
    write_sheet("Alpha", "a = 1\na * 2", modified=now - 10)
    write_sheet("Beta", "b = 3", modified=now - 20)
    write_sheet("Gamma", "g = 5", modified=now - 30)
    write_sheet("Long", LONG, modified=now - 40)

    with Program(binary, log_name="sheet-switch.log") as app:
        window = shown(MAIN_TITLE, timeout=30)
        checks.check("the main window shows", bool(window), app.output()[-500:])
        driver = attach_main_page(app)
        checks.check("the newest sheet is shown", wait_for(lambda: driver.execute(SHEET_NAME) == "Alpha", timeout=15))
        activate(window[0])
        left, top, _, _ = window_geometry(window[0])

        def press_on(selector, button=1, repeat=1):
            x, y = driver.execute(CENTRE, selector)
            click(left + x, top + y, button=button, repeat=repeat)

        def shows(name):
            return wait_for(lambda: driver.execute(SHEET_NAME) == name, timeout=10)

        def type_fast(text):
            xdotool("type", "--delay", "10", text)

        # Typed fast, then at once the new-sheet key.
        press_on(".cm-content")
        key("ctrl+End")
        type_fast("keepme")
        key("ctrl+n")
        checks.check("Ctrl+N right after typing shows the new sheet, without the typed keys",
                     shows("Untitled") and wait_for(lambda: driver.execute(DOC_TEXT) == "", timeout=5),
                     repr(driver.execute(DOC_TEXT)))
        press_on('.sheet-item[data-id="Alpha"] .sheet-open')
        checks.check("reopening the first sheet shows the typed text",
                     shows("Alpha") and wait_for(lambda: driver.execute(DOC_TEXT) == "a = 1\na * 2keepme", timeout=5),
                     repr(driver.execute(DOC_TEXT)))
        checks.check("and its file holds it", wait_for(lambda: read_file(path("Alpha")) == "a = 1\na * 2keepme",
                                                       timeout=5), repr(read_file(path("Alpha"))))

        # Typed fast, then at once a click on another row.
        key("ctrl+End")
        type_fast(" again")
        press_on('.sheet-item[data-id="Beta"] .sheet-open')
        checks.check("a click right after typing shows the other sheet without the typed keys",
                     shows("Beta") and driver.execute(DOC_TEXT) == "b = 3", repr(driver.execute(DOC_TEXT)))
        checks.check("the first sheet's file ends in the typed text",
                     wait_for(lambda: read_file(path("Alpha")) == "a = 1\na * 2keepme again", timeout=5),
                     repr(read_file(path("Alpha"))))

        # A rename from the title: one row for the sheet at every moment, the keyboard back
        # in the editor.
        press_on("#sheet-name", repeat=2)
        checks.check("a double click on the title opens its rename",
                     wait_for(lambda: driver.execute("return !!document.querySelector('.title .rename-input')"),
                              timeout=5))
        key("ctrl+a")
        type_fast("Budget")
        key("Return")
        seen = []
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            seen.append(driver.execute(ROWS))
        checks.check("after the title's rename the list holds the sheet once, at every moment",
                     seen and all(len(rows) == len(set(rows)) for rows in seen)
                     and seen[-1].count("Budget") == 1 and "Beta" not in seen[-1],
                     [rows for rows in seen if len(rows) != len(set(rows))][:1] or seen[-1:])
        key("ctrl+End")
        type_fast("!")
        checks.check("after Enter the keys go to the editor again",
                     wait_for(lambda: driver.execute(DOC_TEXT) == "b = 3!", timeout=5), repr(driver.execute(DOC_TEXT)))

        # A row's rename refused: the bubble stands whole on screen, for the first and the last row.
        rows = driver.execute(ROWS)
        for which, row_id in (("first", rows[0]), ("last", rows[-1])):
            other = next(r for r in rows if r != row_id)
            press_on(f'.sheet-item[data-id="{row_id}"]', button=3)
            wait_for(lambda: driver.execute("return !!document.querySelector('.menu')"), timeout=5)
            press_on(".menu-item:nth-child(2)")
            wait_for(lambda: driver.execute("return !!document.querySelector('#sheet-list .rename-input')"), timeout=5)
            # The page's own refusals and the backend's; the screenshot shows the last.
            for typed, refusal in (("", "Enter a name."), (".hidden", "Sheet names can't start with a dot"),
                                   (other, f"There’s already a sheet called “{other}”.")):
                key("ctrl+a")
                if typed:
                    type_fast(typed)
                else:
                    key("BackSpace")
                key("Return")
                bubble = wait_for(lambda: (lambda seen: seen if seen and seen["text"] == refusal else None)(
                    driver.execute(BUBBLE)), timeout=5)
                checks.check(f"the {which} row's refusal «{refusal}» stands whole in the window, the list grows "
                             "no scroll bar", bubble and bubble["inside"] and bubble["seen"]
                             and not bubble["listScrolls"], bubble or driver.execute(BUBBLE))
            shot = screenshot(f"row-rename-refused-{which}.png", (left, top, 700, 420))
            print(f"screenshot: {shot}", flush=True)
            key("Escape")
            checks.check(f"Escape in the {which} row's rename leaves the keyboard on the row",
                         wait_for(lambda: driver.execute(FOCUS) == ["sheet-open", row_id], timeout=5),
                         driver.execute(FOCUS))

        # The page never scrolls, whatever the editor scrolls.
        press_on('.sheet-item[data-id="Long"] .sheet-open')
        shows("Long")
        press_on(".cm-content")
        moved = []
        for keys in ("ctrl+End", "Prior", "Prior", "ctrl+End", "Next", "ctrl+Home", "ctrl+End"):
            key(keys)
            time.sleep(0.2)
            moved.append((keys, driver.execute(PAGE_SCROLL)))
        checks.check("Page Up and Ctrl+End leave the page and its title bar where they are",
                     all(where == [0, 0] for _, where in moved), moved)

        # Typed fast, a click on another row, and the program told to quit at once.
        press_on('.sheet-item[data-id="Gamma"] .sheet-open')
        shows("Gamma")
        press_on(".cm-content")
        key("ctrl+End")
        type_fast(" keepme")
        press_on('.sheet-item[data-id="Alpha"] .sheet-open')
        shows("Alpha")
        driver.close()
        app.process.send_signal(signal.SIGTERM)
        checks.check("SIGTERM quits with exit code 0", app.wait(30) == 0, app.output()[-500:])
        checks.check("after quitting, the sheet typed in last ends in its typed text",
                     read_file(path("Gamma")) == "g = 5 keepme", repr(read_file(path("Gamma"))))
        checks.check("and the sheet shown at the end has nothing of it", read_file(path("Alpha")) ==
                     "a = 1\na * 2keepme again", repr(read_file(path("Alpha"))))


if __name__ == "__main__":
    run(main)
