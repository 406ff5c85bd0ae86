"""The quick panel and the cheatsheet in the real program, as a new user meets them: the
quick shortcut shows the panel, Enter copies «15% of 80» as «12» and hides it, the shortcut
shows it again with the line selected, Ctrl+Enter appends the line to the open sheet's file;
the cheatsheet opened from the main window shows a result on every example line but the
one meant to fail; and the recent calculations are still there after a restart.
    rig.sh python3 quick_rig_test.py <pellan-rig-app> <app/shell/test>"""

import os
import subprocess
import sys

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


def main(binary, shell_tests):
    sys.path.insert(0, shell_tests)
    from webdriver import Checks, Program, WebDriver, visible_windows, wait_for

    checks = Checks()
    sheets = os.path.join(os.environ["XDG_DATA_HOME"], "app.pellan.pellan", "sheets")

    class Pages:
        """One WebDriver session on the program, switched between its pages by their titles."""

        def __init__(self, program):
            self.program = program
            self.driver = WebDriver(program)

        def show(self, title, timeout=15):
            """Switches the session to the page with this document title (the main page's
            title carries the shown sheet's name)."""
            def matches(shown):
                return shown == title or (title == "Pellan" and shown.endswith(" – Pellan"))

            def find():
                try:
                    for handle in self.driver.session_call("GET", "/window/handles"):
                        self.driver.session_call("POST", "/window", {"handle": handle})
                        if matches(self.driver.execute("return document.title")):
                            return True
                except RuntimeError:
                    pass  # a window is being built: try again
                return False
            return wait_for(find, timeout=timeout, step=0.2)

        def execute(self, script):
            return self.driver.execute(script)

        def call(self, command, args=None):
            return self.driver.call(command, args)

        def close(self):
            self.driver.close()

    def key(*keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)

    def close_cheatsheet():
        """A real Escape in the cheatsheet, pressed again until its page is ready for it."""
        def pressed():
            for window in visible_windows("^Pellan Cheatsheet$"):
                subprocess.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
                key("Escape")
            return wait_for(lambda: not visible_windows("^Pellan Cheatsheet$"), 1)
        return wait_for(pressed, 20)

    def clipboard():
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
        return out.stdout if out.returncode == 0 else None

    def panel_visible():
        return bool(visible_windows("^Quick Calc$"))

    app = Program(binary)
    pages = None
    try:
        checks.check("the program shows its main window", bool(wait_for(lambda: visible_windows("^Pellan$"), 30)),
                     app.output()[-500:])
        # A first run opens the cheatsheet; Escape closes it. Closing a window ends the
        # automation session that is attached to the program, so this comes before it.
        if wait_for(lambda: visible_windows("^Pellan Cheatsheet$"), 15):
            checks.check("Escape closes the cheatsheet", close_cheatsheet())
        pages = Pages(app)

        # The quick panel: copy.
        pages.show("Pellan")
        shown_sheet = wait_for(lambda: (pages.call("current_sheet").get("ok") or {}).get("id"), timeout=15)
        checks.check("the main window has a sheet open", bool(shown_sheet))
        key(QUICK_SHORTCUT)
        checks.check("the quick shortcut shows the panel", wait_for(panel_visible, 10))
        subprocess.run(["xdotool", "type", "--delay", "20", "15% of 80"], check=True, timeout=20)
        key("Return")
        copied = wait_for(lambda: clipboard() == "12", 10)
        checks.check("Enter puts «12» on the clipboard", copied, clipboard())
        checks.check("the copy hides the panel", wait_for(lambda: not panel_visible(), 10))

        # Shown again: the line is still there, all selected; Ctrl+Enter appends it to the sheet.
        key(QUICK_SHORTCUT)
        checks.check("the shortcut shows the panel again", wait_for(panel_visible, 10))
        pages.show("Quick calc")
        selected = wait_for(lambda: pages.execute(
            "const input = document.getElementById('input');"
            "return document.activeElement === input && [input.value, input.selectionStart, input.selectionEnd]"),
            10)
        checks.check("the line is still there, selected", selected == ["15% of 80", 0, 9], selected)
        # Hiding the page the session is on ends the session: leave it first. Should that
        # take the focus from the panel, the shortcut brings the panel back as it was.
        pages.show("Pellan")
        if not panel_visible():
            key(QUICK_SHORTCUT)
            wait_for(panel_visible, 10)
        key("ctrl+Return")
        sheet_file = os.path.join(sheets, f"{shown_sheet}.txt")

        def appended():
            try:
                with open(sheet_file, encoding="utf-8") as f:
                    return f.read().rstrip("\n").split("\n")[-1] == "15% of 80"
            except OSError:
                return False

        checks.check("Ctrl+Enter appends the line to the open sheet's file", wait_for(appended, 15), sheet_file)
        checks.check("the add hides the panel", wait_for(lambda: not panel_visible(), 10))
        # The pages share one local storage.
        recent = pages.execute("return localStorage.getItem('pellan.quick.recent')")
        checks.check("the panel remembers the calculation", recent == '[{"expr":"15% of 80","result":"12"}]', recent)

        # The cheatsheet, opened from the main window.
        pages.show("Pellan")
        clicked = pages.execute(
            "const button = document.getElementById('open-cheatsheet-icon');"
            "if (button) button.click(); return !!button")
        checks.check("the main window's cheatsheet button opens the cheatsheet",
                     clicked and bool(wait_for(lambda: visible_windows("^Pellan Cheatsheet$"), 15)))
        pages.show("Pellan Cheatsheet")
        with open(CHEATSHEET, encoding="utf-8") as f:
            built_in = f.read().split("\n")
        examples = {line for line in built_in
                    if line.strip() and not line.lstrip().startswith(("#", "//"))}
        seen = {}

        def collect():
            # The editor draws only the lines near its viewport: scroll through it.
            if not pages.execute("return !!document.querySelector('.cm-scroller')"):
                return False
            pages.execute("document.querySelector('.cm-scroller').scrollTop = 0")
            for _ in range(40):
                for text, shown in pages.execute(SHOWN_LINES):
                    if shown or text not in seen:
                        seen[text] = shown
                if pages.execute("const s = document.querySelector('.cm-scroller');"
                                 "const end = s.scrollTop + s.clientHeight >= s.scrollHeight - 1;"
                                 "s.scrollTop += s.clientHeight / 2; return end"):
                    break
            return all(seen.get(line) for line in examples)

        wait_for(collect, timeout=20, step=0.5)
        missing = sorted(line for line in examples if line != ERROR_LINE and seen.get(line) in (None, "", "!"))
        checks.check("every example line of the cheatsheet shows a result", not missing, missing)
        checks.check(f"only «{ERROR_LINE}» shows the error mark",
                     [line for line, shown in seen.items() if shown == "!"] == [ERROR_LINE], seen.get(ERROR_LINE))
    finally:
        if pages:
            pages.close()
        app.stop()

    # Local storage lives in the data folder, so a new run still has the recent calculations.
    app = Program(binary, log_name="again.log")
    pages = None
    try:
        wait_for(lambda: visible_windows("^Pellan$"), 30)
        pages = Pages(app)
        pages.show("Pellan")
        recent = pages.execute("return localStorage.getItem('pellan.quick.recent')")
        checks.check("the recent calculations outlive a restart", recent == '[{"expr":"15% of 80","result":"12"}]',
                     recent)
    finally:
        if pages:
            pages.close()
        app.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
