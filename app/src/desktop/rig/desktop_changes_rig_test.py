"""The program following what changes around it while it runs, under the rig: the main
page's web process killed, its page comes back within 5 s with its sheet and the text it
had, not yet saved, and the event is on standard error; an autostart entry of Pellan's that
runs another copy of the program (an older build folder) is gone once "Open at login" is
turned off; and with the theme "system" a changed dark preference of the desktop (the
desktop portal's colour scheme) changes the theme of every open window, and back.
    rig.sh python3 desktop_changes_rig_test.py <pellan-rig-app>"""

import os
import signal
import time

from rigkit import (DARK, DOC_TEXT, LIGHT, MAIN_TITLE, NO_PREFERENCE, DesktopPortal, Program, attach_main_page,
                    autostart_entry, key, read_file, run, sheets_folder, shown, switch_to, wait_for, web_processes,
                    write_settings, write_sheet)

THEME = "return document.documentElement.dataset.theme"
QUICK = "ctrl+alt+shift+space"
OLD_ENTRY = """[Desktop Entry]
Type=Application
Name=Pellan
Exec=/home/someone/old-build/bin/pellan --autostart
X-GNOME-Autostart-enabled=true
"""


def main(checks, binary):
    write_settings({"hideOnBlur": False, "theme": "system"})
    write_sheet("Budget", "rent 800\n")

    with DesktopPortal(LIGHT) as portal, Program(binary, log_name="desktop-changes.log") as app:
        checks.check("the stand-in portal owns its name", portal.next("ready") == {"ready": True})
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        driver = attach_main_page(app)

        # The editor's text changed and not saved yet, as the editor's own evaluate leaves it
        # (once the page's evaluate of the text it opened is answered): the backend holds it.
        opened = wait_for(lambda: driver.execute(DOC_TEXT) == "rent 800\n", timeout=15)
        time.sleep(1)
        evaluated = driver.call("evaluate", {"src": "rent 850\n", "sheetId": "Budget"})
        checks.check("the page shows its sheet, and the backend a live text the file does not have",
                     bool(opened) and "ok" in evaluated, f"{driver.execute(DOC_TEXT)!r} {evaluated}")
        driver.close()

        # The main page's process is the first the program started; the log names the page.
        ended_line = None
        for pid in web_processes(app.process.pid):
            before = app.output()
            os.kill(pid, signal.SIGKILL)
            killed_at = time.monotonic()
            ended_line = wait_for(lambda: next((line for line in app.output()[len(before):].splitlines()
                                                if "stopped" in line), None), timeout=5)
            if ended_line and "main window" in ended_line:
                break
        checks.check("the end of the main page's process is written on standard error",
                     ended_line == "pellan: the page of the main window stopped (it crashed); loading it again",
                     f"{ended_line!r} {app.output()[-500:]}")
        driver = attach_main_page(app)
        back = wait_for(lambda: driver.execute(DOC_TEXT) == "rent 850\n", timeout=5)
        checks.check("within 5 s the main window shows its sheet again with the text it had", bool(back),
                     f"{driver.execute(DOC_TEXT)!r} after {time.monotonic() - killed_at:.1f} s")
        checks.check("and that text is in the sheet's file", read_file(os.path.join(sheets_folder(), "Budget.txt"))
                     == "rent 850\n", read_file(os.path.join(sheets_folder(), "Budget.txt")))

        # Open at login, with an entry of ours that runs another copy of the program.
        turned_on = driver.call("update_settings", {"patch": {"openAtLogin": True}})
        entry = autostart_entry()
        checks.check("turning Open at login on writes the entry",
                     "ok" in turned_on and os.path.exists(entry), f"{turned_on}")
        with open(entry, "w") as f:
            f.write(OLD_ENTRY)
        turned_off = driver.call("update_settings", {"patch": {"openAtLogin": False}})
        checks.check("turning it off removes the entry that names another path",
                     "ok" in turned_off and not os.path.exists(entry), f"{turned_off} {read_file(entry)!r}")

        # The desktop's dark preference, under the theme "system", on every open window.
        opened = driver.call("open_cheatsheet")

        def themes(pages=("Pellan", "Pellan Cheatsheet")):
            seen = {}
            for title in pages:
                if switch_to(driver, title, timeout=10):
                    seen[title] = driver.execute(THEME)
            switch_to(driver, "Pellan")
            return seen

        def all_of(theme, pages=("Pellan", "Pellan Cheatsheet")):
            return {title: theme for title in pages}

        checks.check("with the desktop preferring light every page is light",
                     opened == {"ok": None} and wait_for(lambda: themes() == all_of("light"), timeout=15),
                     f"{opened} {themes()}")
        changed = portal.set_colour_scheme(DARK)
        checks.check("the desktop turning dark turns the open windows dark",
                     changed == {"color-scheme": DARK} and wait_for(lambda: themes() == all_of("dark"), timeout=10),
                     themes())
        # A hidden page follows once it is shown.
        key(QUICK)
        shown("^Quick Calc$")
        checks.check("and the quick panel, once shown",
                     wait_for(lambda: themes(["Quick calc"]) == all_of("dark", ["Quick calc"]), timeout=10),
                     themes(["Quick calc"]))
        key(QUICK)
        portal.set_colour_scheme(NO_PREFERENCE)
        checks.check("no preference stated: the windows follow GTK's own settings, light here",
                     wait_for(lambda: themes() == all_of("light"), timeout=10), themes())
        # A theme of its own is not the desktop's to change.
        driver.call("update_settings", {"patch": {"theme": "light"}})
        portal.set_colour_scheme(DARK)
        time.sleep(1)
        checks.check("under the theme light the desktop turning dark changes nothing",
                     themes() == all_of("light"), themes())
        driver.close()
        checks.check("the program is still running", app.process.poll() is None, app.output()[-500:])


if __name__ == "__main__":
    run(main)
