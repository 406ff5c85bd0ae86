"""The product program as a user meets it, under the rig with fresh XDG folders: no
automation can drive it, so it is worked with real keys only. The main window shows, the
first run's cheatsheet and the quick panel close with Escape, the process carries no
sanitizer runtime, and a line typed into the sheet is in its file after SIGTERM, which
ends the program with status 0.
    rig.sh python3 product_check.py <build-release/bin/pellan> <app/shell/test>"""

import glob
import os
import signal
import subprocess
import sys
import time


def main(binary, shell_tests):
    sys.path.insert(0, shell_tests)
    from webdriver import Checks, Program, visible_windows, wait_for

    checks = Checks()
    sheets = os.path.join(os.environ["XDG_DATA_HOME"], "app.pellan.pellan", "sheets")
    main_title = "^(.* – )?Pellan$"

    def key(*keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)

    def activate(title):
        windows = visible_windows(title)
        if windows:
            subprocess.run(["xdotool", "windowactivate", "--sync", windows[0]], timeout=10)
        return bool(windows)

    def escape_closes(title):
        """Escape in the window, pressed again until its page is ready for it."""
        def pressed():
            if activate(title):
                key("Escape")
            return wait_for(lambda: not visible_windows(title), 1)
        return wait_for(pressed, 20)

    def sheet_texts():
        texts = []
        for path in glob.glob(os.path.join(sheets, "*.txt")):
            with open(path, encoding="utf-8") as f:
                texts.append(f.read())
        return texts

    app = Program(binary, automation=False)
    try:
        checks.check("the program shows its main window", bool(wait_for(lambda: visible_windows(main_title), 30)),
                     app.output()[-500:])
        with open(f"/proc/{app.process.pid}/maps") as f:
            runtimes = sorted({line.split()[-1] for line in f if "san" in line.rsplit("/", 1)[-1]})
        checks.check("the process maps no sanitizer runtime", not runtimes, runtimes)

        checks.check("a first run opens the cheatsheet",
                     bool(wait_for(lambda: visible_windows("^Pellan Cheatsheet$"), 15)))
        checks.check("Escape closes the cheatsheet", escape_closes("^Pellan Cheatsheet$"))
        checks.check("the program is still running after that", app.process.poll() is None, app.output()[-500:])

        key("ctrl+alt+shift+space")
        checks.check("the quick shortcut shows the quick panel", bool(wait_for(lambda: visible_windows("^Quick Calc$"), 10)))
        checks.check("Escape closes the quick panel", escape_closes("^Quick Calc$"))

        line = "typed = 6 * 7"
        activate(main_title)
        time.sleep(0.3)
        key("ctrl+End")
        subprocess.run(["xdotool", "type", "--delay", "20", line], check=True, timeout=20)
        # Before the half-second autosave: the exit save is what keeps the line.
        time.sleep(0.15)
        app.process.send_signal(signal.SIGTERM)
        code = app.wait(30)
        checks.check("SIGTERM ends the program with status 0", code == 0, f"{code} {app.output()[-800:]}")
        texts = sheet_texts()
        checks.check("the typed line is in the sheet file", any(line in text for text in texts), texts)
    finally:
        app.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
