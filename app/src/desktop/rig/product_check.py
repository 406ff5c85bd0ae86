"""The product program as a user meets it, under the rig with fresh XDG folders: no
automation can drive it, so it is worked with real keys only. The main window shows, the
first run's cheatsheet and the quick panel close with Escape, the process carries no
sanitizer runtime, and a line typed into the sheet is in its file after SIGTERM, which
ends the program with status 0.
    rig.sh python3 product_check.py <build-release/bin/pellan>"""

import glob
import os
import signal
import time

from rigkit import (MAIN_TITLE, Program, key, press_until_gone, read_file, run, sheets_folder, shown,
                    type_at_sheet_end)


def main(checks, binary):
    def sheet_texts():
        return [read_file(path) for path in glob.glob(os.path.join(sheets_folder(), "*.txt"))]

    with Program(binary, automation=False) as app:
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        with open(f"/proc/{app.process.pid}/maps") as f:
            runtimes = sorted({line.split()[-1] for line in f if "san" in line.rsplit("/", 1)[-1]})
        checks.check("the process maps no sanitizer runtime", not runtimes, runtimes)

        checks.check("a first run opens the cheatsheet", bool(shown("^Pellan Cheatsheet$", timeout=15)))
        checks.check("Escape closes the cheatsheet", press_until_gone("^Pellan Cheatsheet$", "Escape"))
        checks.check("the program is still running after that", app.process.poll() is None, app.output()[-500:])

        key("ctrl+alt+shift+space", clear=True)
        checks.check("the quick shortcut shows the quick panel", bool(shown("^Quick Calc$")))
        checks.check("Escape closes the quick panel", press_until_gone("^Quick Calc$", "Escape"))

        line = "typed = 6 * 7"
        type_at_sheet_end(line)
        # Before the half-second autosave: the exit save is what keeps the line.
        time.sleep(0.15)
        app.process.send_signal(signal.SIGTERM)
        code = app.wait(30)
        checks.check("SIGTERM ends the program with status 0", code == 0, f"{code} {app.output()[-800:]}")
        texts = sheet_texts()
        checks.check("the typed line is in the sheet file", any(line in text for text in texts if text), texts)


if __name__ == "__main__":
    run(main)
