"""The window commands and the setting effects on the real program under the rig: keep on
top and, with a tray host showing the icon, the taskbar button as the window manager sees
them, the autostart entry, one settings window however often it is opened, append-line for
the main window only, and the sheets-folder picker answered by the rig while hide-on-blur
leaves the main window up.
    rig.sh python3 window_commands_rig_test.py <pellan-rig-app>"""

import os
import time

from rigkit import (MAIN_TITLE, OtherProgram, Program, TrayHost, activate, answer_folder_picker, attach_main_page,
                    autostart_entry, managed_window, run, shown, switch_to, visible_windows, wait_for, window_property,
                    write_sheet)


def main(checks, binary):
    def main_visible():
        return bool(visible_windows(MAIN_TITLE))

    def main_state():
        return window_property(MAIN_TITLE, "_NET_WM_STATE")

    def update(patch):
        return driver.call("update_settings", {"patch": patch})

    # A tray host shows the icon, without which the taskbar button stays whatever showIn says.
    with TrayHost() as host, Program(binary, log_name="window-commands.log") as app:
        checks.check("the fake tray host is ready", host.next("ready") == {"ready": True})
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        if not checks.check("the program keeps running", app.process.poll() is None, app.output()[-800:]):
            return
        driver = attach_main_page(app)
        checks.check("the main page answers",
                     switch_to(driver, "Pellan") and driver.execute("return !!window.__PELLAN__"))

        checks.check("the icon registers with the tray host", bool(host.next("item", timeout=30)))
        for patch, prop, name in (({"keepOnTop": True}, "_NET_WM_STATE_ABOVE", "keep on top"),
                                  ({"showIn": "menubar"}, "_NET_WM_STATE_SKIP_TASKBAR", "no taskbar button")):
            answer = update(patch)
            on = wait_for(lambda: prop in main_state(), timeout=10)
            checks.check(f"{name} sets {prop} on the main window", "ok" in answer and on, f"{answer} {main_state()}")
            answer = update({key: {"keepOnTop": False, "showIn": "both"}[key] for key in patch})
            off = wait_for(lambda: prop not in main_state(), timeout=10)
            checks.check(f"turning {name} off clears {prop}", "ok" in answer and off, f"{answer} {main_state()}")

        entry = autostart_entry()
        answer = update({"openAtLogin": True})
        try:
            with open(entry) as f:
                text = f.read()
        except OSError as e:
            text = str(e)
        exec_line = next((line for line in text.splitlines() if line.startswith("Exec=")), "")
        checks.check("Open at Login writes the autostart entry running this program with --autostart",
                     "ok" in answer and os.path.realpath(binary) in exec_line and exec_line.endswith(" --autostart"),
                     f"{answer} {text}")
        answer = update({"openAtLogin": False})
        checks.check("turning Open at Login off removes the entry", "ok" in answer and not os.path.exists(entry),
                     answer)

        first = driver.call("open_settings")
        second = driver.call("open_settings")
        settings_window = shown("^Pellan Settings$", timeout=15)
        time.sleep(0.5)
        checks.check("open_settings twice gives one settings window",
                     first == {"ok": None} and second == {"ok": None} and len(visible_windows("^Pellan Settings$")) == 1,
                     f"{first} {second} {settings_window}")

        # append-line: the main page and every other open page listen; only main hears it.
        current = wait_for(lambda: driver.call("current_sheet").get("ok"), timeout=15)
        pages = ["Pellan", "Settings", "Pellan Cheatsheet", "Quick calc"]
        listening = {}
        for title in pages:
            if switch_to(driver, title, timeout=5):
                listening[title] = driver.record_events("append-line", "rigAppends")
        switch_to(driver, "Settings")
        added = driver.call("quick_add_to_sheet", {"line": "2 + 2 “x”"})
        time.sleep(0.5)
        heard = {}
        for title in listening:
            switch_to(driver, title)
            heard[title] = driver.recorded("rigAppends")
        expected = {title: [] for title in listening}
        expected["Pellan"] = [{"id": (current or {}).get("id"), "line": "2 + 2 “x”"}]
        checks.check("append-line reaches the main window only",
                     added == {"ok": None} and listening.get("Pellan") is True and heard == expected,
                     f"{added} {listening} {heard}")

        # Hide-on-blur works: the main window goes once another window takes the focus...
        switch_to(driver, "Pellan")
        update({"hideOnBlur": True})
        with OtherProgram() as other:
            activate(managed_window(MAIN_TITLE))
            time.sleep(0.5)
            other.focus()
            hid = wait_for(lambda: not main_visible(), timeout=5)
        checks.check("with hideOnBlur the main window goes when another program takes the focus", hid,
                     main_state())
        driver.call("toggle_main_window")
        back = wait_for(main_visible, timeout=10)
        checks.check("toggle_main_window brings it back", back, main_state())

        # ...but not while the sheets-folder picker is open over it.
        new_folder = os.path.join(os.environ["RIG_DIR"], "synced sheets")
        write_sheet("Trip", "flights 420\n", folder=new_folder)
        driver.record_events("sheets-changed", "rigLists")
        activate(managed_window(MAIN_TITLE))
        time.sleep(0.3)
        driver.start_call("choose_sheets_folder")

        def still_up():
            time.sleep(1.0)
            return main_visible()
        stayed = answer_folder_picker(new_folder, still_up)
        chosen = driver.call_answer(timeout=15)
        checks.check("the main window stays up while the picker is open", stayed is True, f"{stayed} {main_state()}")
        checks.check("choose_sheets_folder answers the folder the rig typed", chosen == {"ok": new_folder}, chosen)
        settings = driver.call("get_settings").get("ok", {})
        listed = driver.call("list_sheets").get("ok", [])
        lists = wait_for(lambda: driver.recorded("rigLists"), timeout=10) or []
        checks.check("the sheet list moves to the new folder",
                     settings.get("sheetsFolder") == new_folder and [e.get("id") for e in listed] == ["Trip"]
                     and lists and [e.get("id") for e in lists[-1]] == ["Trip"], f"{settings} {listed} {lists}")
        checks.check("the main window is still up after the switch", main_visible(), main_state())


if __name__ == "__main__":
    run(main)
