"""settings.json and state.json as a sync conflict, a half-written copy or an editor leaves
them: the program still starts and shows its main window with a value nested 100,000 deep,
with a FIFO in place of either file, and with a byte-order mark before the settings; the
settings that could be read are taken; a settings change keeps the byte-order mark, and
keeps a damaged file beside the new one instead of writing over it.
    rig.sh python3 damaged_files_rig_test.py <pellan-rig-app>
    rig.sh python3 damaged_files_rig_test.py --product <build-release/bin/pellan>
With --product the program runs as a user starts it, without automation: the settings
change is made with real keys, and what only the page can tell is not checked."""

import glob
import json
import os
import shutil
import time

from rigkit import MAIN_TITLE, Program, activate, attach_main_page, config_folder, key, run, screenshot, shown, wait_for


def main(checks, *args):
    product = args[0] == "--product"
    binary = args[-1]
    config = config_folder()
    settings_path = os.path.join(config, "settings.json")

    def fresh(settings_bytes=None, fifo=None):
        """The configuration folder as a later run finds it."""
        shutil.rmtree(config, ignore_errors=True)
        os.makedirs(config)
        if settings_bytes is not None:
            with open(settings_path, "wb") as f:
                f.write(settings_bytes)
        if fifo:
            os.mkfifo(os.path.join(config, fifo))

    def settings_file():
        with open(settings_path, "rb") as f:
            return f.read()

    def starts(name, timeout=30):
        """The program started with the folder as it is now: it shows its main window in time."""
        app = Program(binary, automation=not product, log_name=f"{name}.log")
        started = time.monotonic()
        window = shown(MAIN_TITLE, timeout=timeout)
        checks.check(f"with {name} the main window shows within {timeout} s", bool(window) and app.process.poll() is None,
                     f"{time.monotonic() - started:.1f} s {app.output()[-600:]}")
        return app

    drivers = {}

    def page(app):
        """The main page's automation session, one for each run of the program."""
        if app not in drivers:
            drivers[app] = attach_main_page(app)
        return drivers[app]

    def settings_of(app):
        return page(app).call("get_settings").get("ok") or {}

    nested = b'{"globals": ' + b"[" * 100_000 + b"]" * 100_000 + b', "fontSize": 16}'
    fresh(nested)
    with starts("globals nested 100,000 deep") as app:
        time.sleep(3)  # the page paints after the window maps
        screenshot("damaged-files-nested.png")
        checks.check("the nesting is named on standard error", "ignoring globals in" in app.output(), app.output()[-600:])
        if not product:
            got = settings_of(app)
            checks.check("the other settings of that file are taken", got.get("fontSize") == 16 and got.get("globals") == "",
                         got)

    fresh(fifo="settings.json")
    with starts("a FIFO settings.json", timeout=20) as app:
        checks.check("the FIFO is named on standard error",
                     f"pellan: could not read {settings_path}: not a regular file" in app.output(), app.output()[-600:])

    fresh(json.dumps({"fontSize": 15}).encode(), fifo="state.json")
    with starts("a FIFO state.json", timeout=20) as app:
        if not product:
            checks.check("the settings are read", settings_of(app).get("fontSize") == 15)

    def change_a_setting(app):
        """Turns "Open Pellan at login" on: through the page's bridge, or with real keys in
        the settings window when there is no automation (Ctrl+, opens it, the switch is the
        second stop of Tab)."""
        if not product:
            changed = page(app).call("update_settings", {"patch": {"openAtLogin": True}})
            return changed.get("ok", {}).get("openAtLogin") is True
        # The page takes keys once it has loaded: press again until the window comes.
        window = wait_for(lambda: key("ctrl+comma", clear=True) or shown("Settings$", timeout=3), timeout=30)
        if not window:
            return False
        activate(window[0])  # the keys go to the settings page, wherever the focus was
        time.sleep(1)
        for pressed in ("Tab", "Tab", "space"):
            key(pressed)
            time.sleep(0.3)
        return bool(wait_for(lambda: b'"openAtLogin": true' in settings_file(), timeout=10))

    fresh(b'\xef\xbb\xbf{\n  "fontSize": 18\n}')
    with starts("a byte-order mark before the settings") as app:
        if not product:
            checks.check("the settings after the mark are taken", settings_of(app).get("fontSize") == 18)
        checks.check("a settings change is saved", change_a_setting(app))
        screenshot("damaged-files-settings-changed.png")
        saved = settings_file()
        checks.check("settings.json still begins with the mark and holds fontSize 18",
                     saved.startswith(b"\xef\xbb\xbf") and json.loads(saved[3:]).get("fontSize") == 18, saved[:80])

    broken = b'{"fontSize": 18, "theme": "dark",'
    fresh(broken)
    with starts("settings.json cut short") as app:
        checks.check("a settings change is saved", change_a_setting(app))
        kept = glob.glob(settings_path + ".damaged-*")
        checks.check("the damaged file is kept beside the new one, whole",
                     len(kept) == 1 and open(kept[0], "rb").read() == broken, kept)
        checks.check("standard error says where it went",
                     bool(kept) and f"pellan: kept the damaged {settings_path} as {kept[0]}" in app.output(),
                     app.output()[-600:])
        checks.check("the new settings.json holds the change", json.loads(settings_file()).get("openAtLogin") is True)


if __name__ == "__main__":
    run(main)
