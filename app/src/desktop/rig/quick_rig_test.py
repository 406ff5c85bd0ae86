"""The quick panel and the cheatsheet in the real program, as a new user meets them: the
quick shortcut shows the panel, Enter copies «15% of 80» as «12» and hides it, the shortcut
shows it again with the line selected, Ctrl+Enter appends the line to the open sheet's file;
the cheatsheet opened from the main window shows a result on every example line but the
one meant to fail; and the recent calculations are still there after a restart.
    rig.sh python3 quick_rig_test.py <pellan-rig-app>"""

import os

from rigkit import (MAIN_TITLE, Program, WebDriver, clipboard, gone, key, press_until_gone, read_file, run,
                    sheets_folder, shown, switch_to, type_text, visible_windows, wait_for)

HERE = os.path.dirname(os.path.abspath(__file__))
CHEATSHEET = os.path.join(HERE, "..", "..", "..", "..", "engine", "testdata", "cheatsheet.txt")
QUICK_SHORTCUT = "ctrl+alt+shift+space"  # the default "Control+Alt+Shift+Space"
ERROR_LINE = "5 GB + 3 km"

# The page's text of every line in view, and what its results column shows.
SHOWN_LINES = """
return Array.from(document.querySelectorAll('.cm-line'), (line) => {
  const text = line.cloneNode(true);
  text.querySelectorAll('.cm-pellan-anchor').forEach((anchor) => anchor.remove());
  const shown = line.querySelector('.cm-pellan-error') ? '!' :
    (line.querySelector('.cm-pellan-result') || {}).textContent || '';
  return [text.textContent, shown];
});"""


def main(checks, binary):
    sheets = sheets_folder()

    def panel_visible():
        return bool(visible_windows("^Quick Calc$"))

    with Program(binary) as app:
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        # A first run opens the cheatsheet; Escape closes it. Closing a window ends the
        # automation session that is attached to the program, so this comes before it.
        if shown("^Pellan Cheatsheet$", timeout=15):
            checks.check("Escape closes the cheatsheet", press_until_gone("^Pellan Cheatsheet$", "Escape"))
        driver = WebDriver(app)

        # The quick panel: copy.
        switch_to(driver, "Pellan")
        shown_sheet = wait_for(lambda: (driver.call("current_sheet").get("ok") or {}).get("id"), timeout=15)
        checks.check("the main window has a sheet open", bool(shown_sheet))
        key(QUICK_SHORTCUT, clear=True)
        checks.check("the quick shortcut shows the panel", wait_for(panel_visible, 10))
        type_text("15% of 80")
        key("Return", clear=True)
        copied = wait_for(lambda: clipboard() == "12", 10)
        checks.check("Enter puts «12» on the clipboard", copied, clipboard())
        checks.check("the copy hides the panel", gone("^Quick Calc$"))

        # Shown again: the line is still there, all selected; Ctrl+Enter appends it to the sheet.
        key(QUICK_SHORTCUT, clear=True)
        checks.check("the shortcut shows the panel again", wait_for(panel_visible, 10))
        switch_to(driver, "Quick calc")
        selected = wait_for(lambda: driver.execute(
            "const input = document.getElementById('input');"
            "return document.activeElement === input && [input.value, input.selectionStart, input.selectionEnd]"),
            10)
        checks.check("the line is still there, selected", selected == ["15% of 80", 0, 9], selected)
        # Hiding the page the session is on ends the session: leave it first. Should that
        # take the focus from the panel, the shortcut brings the panel back as it was.
        switch_to(driver, "Pellan")
        if not panel_visible():
            key(QUICK_SHORTCUT, clear=True)
            wait_for(panel_visible, 10)
        key("ctrl+Return", clear=True)
        sheet_file = os.path.join(sheets, f"{shown_sheet}.txt")

        def appended():
            text = read_file(sheet_file)
            return text is not None and text.rstrip("\n").split("\n")[-1] == "15% of 80"

        checks.check("Ctrl+Enter appends the line to the open sheet's file", wait_for(appended, 15), sheet_file)
        checks.check("the add hides the panel", gone("^Quick Calc$"))
        # The pages share one local storage.
        recent = driver.execute("return localStorage.getItem('pellan.quick.recent')")
        checks.check("the panel remembers the calculation", recent == '[{"expr":"15% of 80","result":"12"}]', recent)

        # The cheatsheet, opened from the main window.
        switch_to(driver, "Pellan")
        clicked = driver.execute(
            "const button = document.getElementById('open-cheatsheet-icon');"
            "if (button) button.click(); return !!button")
        checks.check("the main window's cheatsheet button opens the cheatsheet",
                     clicked and bool(shown("^Pellan Cheatsheet$", timeout=15)))
        switch_to(driver, "Pellan Cheatsheet")
        with open(CHEATSHEET, encoding="utf-8") as f:
            built_in = f.read().split("\n")
        examples = {line for line in built_in
                    if line.strip() and not line.lstrip().startswith(("#", "//"))}
        seen = {}

        def collect():
            # The editor draws only the lines near its viewport: scroll through it.
            if not driver.execute("return !!document.querySelector('.cm-scroller')"):
                return False
            driver.execute("document.querySelector('.cm-scroller').scrollTop = 0")
            for _ in range(40):
                for text, result in driver.execute(SHOWN_LINES):
                    if result or text not in seen:
                        seen[text] = result
                if driver.execute("const s = document.querySelector('.cm-scroller');"
                                 "const end = s.scrollTop + s.clientHeight >= s.scrollHeight - 1;"
                                 "s.scrollTop += s.clientHeight / 2; return end"):
                    break
            return all(seen.get(line) for line in examples)

        wait_for(collect, timeout=20, step=0.5)
        missing = sorted(line for line in examples if line != ERROR_LINE and seen.get(line) in (None, "", "!"))
        checks.check("every example line of the cheatsheet shows a result", not missing, missing)
        checks.check(f"only «{ERROR_LINE}» shows the error mark",
                     [line for line, result in seen.items() if result == "!"] == [ERROR_LINE], seen.get(ERROR_LINE))

    # Local storage lives in the data folder, so a new run still has the recent calculations.
    with Program(binary, log_name="again.log") as app:
        shown(MAIN_TITLE, timeout=30)
        driver = WebDriver(app)
        switch_to(driver, "Pellan")
        recent = driver.execute("return localStorage.getItem('pellan.quick.recent')")
        checks.check("the recent calculations outlive a restart", recent == '[{"expr":"15% of 80","result":"12"}]',
                     recent)


if __name__ == "__main__":
    run(main)
