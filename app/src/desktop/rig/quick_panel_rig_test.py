"""The quick panel at its fullest in the real program: with five recent calculations, a
result that wraps below the input («now») and a long sheet name in the footer, the panel
still ends inside its 640 × 380 window, the name cut on one line with the whole of it in
the tooltip. And a sheet whose file was deleted from outside is no sheet to add to:
Ctrl+Enter leaves the panel open with the failure, keeps nothing as a success and writes
no file.
    rig.sh python3 quick_panel_rig_test.py <pellan-rig-app>"""

import json
import os
import time

from rigkit import (MAIN_TITLE, Program, WebDriver, gone, key, press_until_gone, read_file, run, screenshot,
                    sheets_folder, shown, stays, switch_to, type_text, visible_windows, wait_for, window_geometry,
                    write_sheet)

QUICK_SHORTCUT = "ctrl+alt+shift+space"  # the default "Control+Alt+Shift+Space"
SHORT_NAME = "Household budget December 2026"
LONG_NAME = "Household budget December 2026 with every bill, receipt and transfer of the family, in one sheet."
assert len(LONG_NAME) == 97, len(LONG_NAME)  # the longest name the footer is measured with
RECENT = [{"expr": f"{n} + {n}", "result": str(2 * n)} for n in range(1, 6)]

# What the panel looks like on its page, measured where the user sees it.
LAYOUT = """
const box = (selector) => document.querySelector(selector).getBoundingClientRect();
const target = document.getElementById('target');
return {
  panelBottom: box('.panel').bottom,
  windowHeight: window.innerHeight,
  resultBelowInput: box('#result').top >= box('#input').bottom,
  recentItems: document.querySelectorAll('.recent-item').length,
  targetShown: !target.hidden,
  targetOnKeysLine: Math.abs(box('#target').top - box('.keys').top) < 4,
  targetHeight: box('#target').height,
  fontSize: parseFloat(getComputedStyle(target).fontSize),
  cut: target.scrollWidth > target.clientWidth,
  title: target.title,
  name: document.getElementById('target-name').textContent,
};"""


def main(checks, binary):
    now = time.time()
    write_sheet(SHORT_NAME, "rent 800\n", modified=now)  # the newest: the one shown at start
    write_sheet(LONG_NAME, "gas 60\n", modified=now - 60)

    def panel_visible():
        return bool(visible_windows("^Quick Calc$"))

    def show_panel():
        key(QUICK_SHORTCUT, clear=True)
        return wait_for(panel_visible, 10)

    def on_panel(script):
        """Runs `script` on the panel's page, then goes back to the main page: hiding the
        page the session is on would end the session. Should leaving take the focus from
        the panel, the shortcut brings it back as it was."""
        switch_to(driver, "Quick calc")
        value = driver.execute(script)
        switch_to(driver, "Pellan")
        if not panel_visible():
            show_panel()
        return value

    with Program(binary, log_name="quick-panel.log") as app:
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        if shown("^Pellan Cheatsheet$", timeout=15):
            press_until_gone("^Pellan Cheatsheet$", "Escape")
        driver = WebDriver(app)
        switch_to(driver, "Pellan")
        current = wait_for(lambda: (driver.call("current_sheet").get("ok") or {}).get("id"), timeout=15)
        checks.check("the newest sheet is open", current == SHORT_NAME, current)
        # The pages share one local storage; the panel reads it again on every show.
        driver.execute("localStorage.setItem('pellan.quick.recent', arguments[0])", json.dumps(RECENT))

        for name, shot in ((SHORT_NAME, "quick-panel-30.png"), (LONG_NAME, "quick-panel-97.png")):
            if name == LONG_NAME:
                driver.execute("document.querySelector(`.sheet-item[data-id=\"${CSS.escape(arguments[0])}\"]"
                               " .sheet-open`).click()", name)
                opened = wait_for(lambda: (driver.call("current_sheet").get("ok") or {}).get("id") == name, 15)
                checks.check("the sheet with the long name is opened", opened)
            checks.check(f"the shortcut shows the panel ({len(name)} characters)", show_panel())
            type_text("now")
            measured = []
            wrapped = wait_for(lambda: measured.append(on_panel(LAYOUT)) or measured[-1].get("resultBelowInput"),
                               timeout=10)
            layout = measured[-1]
            panel = visible_windows("^Quick Calc$")
            if panel:
                x, y, w, h = window_geometry(panel[0])
                screenshot(shot, (x, y, w, h))
            checks.check(f"the «now» result wraps below the input under five recent ones ({len(name)} characters)",
                         bool(wrapped) and layout.get("recentItems") == 5, layout)
            checks.check(f"the panel ends inside its window ({len(name)} characters; at {layout.get('panelBottom')}"
                         f" of {layout.get('windowHeight')} px)",
                         layout.get("windowHeight") == 380 and layout.get("panelBottom", 999) <= 380, layout)
            one_line = (layout.get("targetShown") and layout.get("targetOnKeysLine")
                        # a second line would make it more than twice its font size high
                        and layout.get("targetHeight", 99) < 2 * layout.get("fontSize", 0))
            checks.check(f"the name stays on one line, cut, whole in the tooltip ({len(name)} characters)",
                         one_line and layout.get("cut") and layout.get("name") == name and layout.get("title") == name,
                         layout)
            key("Escape")
            checks.check("Escape hides the panel", gone("^Quick Calc$"))

        # The open sheet's file deleted from outside: the add must not pass for a success.
        sheet_file = os.path.join(sheets_folder(), LONG_NAME + ".txt")
        os.remove(sheet_file)
        time.sleep(1)  # the folder watcher's debounce and the main window's answer to it
        recent_before = driver.execute("return localStorage.getItem('pellan.quick.recent')")
        checks.check("the shortcut shows the panel after the file went", show_panel())
        key("ctrl+a")
        type_text("5 + 5")
        time.sleep(0.5)
        key("ctrl+Return")
        stayed = stays(panel_visible, seconds=2)
        status = wait_for(lambda: on_panel(
            "const s = document.getElementById('status'); return !s.hidden && s.textContent"), timeout=10)
        checks.check("Ctrl+Enter leaves the panel open with the failure text",
                     stayed and status == "There's no open sheet to add to", f"{stayed} {status!r}")
        target_hidden = on_panel("return document.getElementById('target').hidden")
        checks.check("the target line is hidden for the lost sheet", target_hidden is True, target_hidden)
        recent_after = driver.execute("return localStorage.getItem('pellan.quick.recent')")
        checks.check("the line is not remembered as added", recent_after == recent_before, recent_after)
        checks.check("no file is written for the lost sheet", read_file(sheet_file) is None)
        screenshot("quick-panel-lost-sheet.png")
        key("Escape")
        gone("^Quick Calc$")


if __name__ == "__main__":
    run(main)
