"""The program itself under the rig: it starts and shows its main window (and the
cheatsheet on a first run), its commands answer the page, a second start hands over and
exits 0, "--autostart" keeps the main window minimized while there is no tray icon, and
SIGTERM, SIGHUP and SIGINT end it the normal way, through its exit handling, which saves
the text the page changed.
    rig.sh python3 app_rig_test.py <pellan-rig-app>"""

import json
import os
import signal
import subprocess

from rigkit import (MAIN_TITLE, Program, attach_main_page, config_folder, run, sheets_folder, shown, visible_windows,
                    wait_for, window_property, write_sheet, xdotool)


def main(checks, binary):
    config = config_folder()
    sheets = sheets_folder()
    window_states = os.path.join(config, ".window-state.json")

    def main_visible():
        return visible_windows(MAIN_TITLE)

    def wm_state(title):
        """The window manager's states of the one managed window called `title`."""
        return window_property(title, "WM_STATE", "_NET_WM_STATE")

    def second_start(*args):
        return subprocess.run([binary, *args], capture_output=True, text=True, timeout=30)

    def ends_normally(app, signum, name):
        """The signal quits the program: exit code 0, and the exit handling has run (the
        shell writes the window states only there)."""
        if os.path.exists(window_states):
            os.remove(window_states)
        app.process.send_signal(signum)
        code = app.wait(30)
        checks.check(f"{name} quits with exit code 0 through the exit handling",
                     code == 0 and os.path.exists(window_states), f"{code} {app.output()[-500:]}")

    # A first run: the main window and the cheatsheet show.
    with Program(binary) as app:
        main_window = shown(MAIN_TITLE, timeout=30)
        checks.check("the program starts and shows its main window", bool(main_window), app.output()[-500:])
        checks.check("a first run opens the cheatsheet", bool(shown("^Pellan Cheatsheet$", timeout=15)))
        checks.check("the first run writes settings.json and creates the sheets folder",
                     os.path.isfile(os.path.join(config, "settings.json")) and os.path.isdir(sheets))

        driver = attach_main_page(app)

        answer = driver.call("evaluate", {"src": "1234.5 km\n\n# Sums\nx = 2\nx * 3 +", "sheetId": None})
        results = answer.get("ok") or [{}] * 5
        checks.check("evaluate from the page answers the engine's results", results[:4] == [
            {"kind": "value", "display": "1,234.5 km", "error": None,
             "copy": {"formatted": "1,234.5", "plain": "1234.5", "unit": "km"}},
            {"kind": "empty", "display": None, "error": None, "copy": None},
            {"kind": "header", "display": None, "error": None, "copy": None},
            {"kind": "value", "display": "2", "error": None, "copy": {"formatted": "2", "plain": "2", "unit": None}},
        ] and results[4].get("kind") == "error" and isinstance(results[4].get("error"), str), answer)

        settings = driver.call("get_settings")
        checks.check("get_settings answers the whole settings with the default sheets folder",
                     len(settings.get("ok", {})) == 25 and settings["ok"]["sheetsFolder"] == sheets, settings)

        unknown = driver.call("Evaluate", {"src": "1"})
        checks.check("a name that is no command is not found",
                     unknown == {"error": "Command Evaluate not found"}, unknown)
        wrong = driver.call("evaluate", {"src": "1", "sheetId": 5})
        checks.check("an argument of the wrong type is answered with the argument text", wrong == {
            "error": "invalid args `sheetId` for command `evaluate`: invalid type: integer `5`, expected a string"},
            wrong)
        missing = driver.call("evaluate", {})
        checks.check("a missing argument is answered with the argument text", missing == {
            "error": "invalid args `src` for command `evaluate`: command evaluate missing required key src"}, missing)

        # An older sheet than any the page may show, so only this test edits it.
        budget = write_sheet("Budget", "rent 800\n", modified=1_000_000_000)
        write_sheet("Scratch", "1 + 1\n")
        listed = driver.call("list_sheets")
        checks.check("a task command answers from the runtime",
                     "Budget" in [entry.get("id") for entry in listed.get("ok", [])], listed)
        opened = driver.call("open_sheet", {"id": "Budget"})
        checks.check("open_sheet answers the sheet's text", opened == {"ok": "rent 800\n"}, opened)
        edited = driver.call("evaluate", {"src": "rent 850\n", "sheetId": "Budget"})
        checks.check("evaluate takes the open sheet's changed text", "ok" in edited, edited)

        xdotool("windowminimize", "--sync", main_window[0], check=False)
        minimized = wait_for(lambda: not main_visible(), timeout=10)
        second = second_start("--autostart")
        checks.check("a second start, even with --autostart, exits 0", second.returncode == 0,
                     f"{second.returncode} {second.stderr}")
        checks.check("a second start brings the minimized main window back",
                     minimized and bool(wait_for(main_visible, timeout=10)), wm_state(MAIN_TITLE))
        checks.check("the running program goes on after a second start", app.process.poll() is None)

        driver.close()
        ends_normally(app, signal.SIGTERM, "SIGTERM")
        with open(budget) as f:
            saved = f.read()
        checks.check("SIGTERM leaves the changed text saved in the sheet file", saved == "rent 850\n", saved)

    # Launched at login: no tray icon in this build, so the main window is minimized.
    with Program(binary, "--autostart", automation=False, log_name="autostart.log") as app:
        iconic = wait_for(lambda: "Iconic" in wm_state(MAIN_TITLE), timeout=30)
        checks.check("--autostart leaves the main window minimized without a tray icon",
                     iconic and not main_visible(), wm_state(MAIN_TITLE) + app.output()[-500:])
        checks.check("a later run does not open the cheatsheet", not visible_windows("^Pellan Cheatsheet$"))
        second = second_start()
        checks.check("a second start shows the main window launched at login",
                     second.returncode == 0 and bool(wait_for(main_visible, timeout=10)),
                     f"{second.returncode} {second.stderr}")
        ends_normally(app, signal.SIGHUP, "SIGHUP")

    with Program(binary, automation=False, log_name="interrupted.log") as app:
        checks.check("a later run shows the main window", bool(wait_for(main_visible, timeout=30)))
        ends_normally(app, signal.SIGINT, "SIGINT")

    with open(os.path.join(config, "settings.json")) as f:
        checks.check("settings.json stays the defaults", json.load(f)["sheetsFolder"] == sheets)


if __name__ == "__main__":
    run(main)
