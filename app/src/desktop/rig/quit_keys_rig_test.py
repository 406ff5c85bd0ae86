"""Keys typed right before a quit are saved: a line typed with real keys, 15 ms a key, and
the program told to quit 0.2 s after the last key (a logout's SIGTERM, Ctrl+C's SIGINT, a
hang-up, or the main window closed where there is no tray icon), is whole in the sheet's
file, in every trial; so are global variables typed 0.2 s before Settings is closed with
Alt+F4. The program is held (SIGSTOP) while the keys and the quit come, as a loaded
machine holds it back: on its way again it finds the quit and the keys waiting
together, and the keys reach the page only after the quit has begun.
    rig.sh python3 quit_keys_rig_test.py <pellan-rig-app> [trials of each way to quit]"""

import signal
import time

from rigkit import (Program, activate, attach_main_page, click_into_globals, key, managed_window, read_file, run,
                    settings_record, shown, stored_globals, wait_for, write_settings, write_sheet, xdotool)

SHEET = "".join(f"row {n} = {n} * 1.5 + sqrt({n})\n" for n in range(300))
LINE = "answer = 40 + 2"
SHEET_NAME = "return document.getElementById('sheet-name').textContent"


def main(checks, binary, trials="2"):
    trials = int(trials)
    write_settings(settings_record())
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, None):
        name = signal.Signals(signum).name if signum else "closing the main window"
        outcomes = []
        for trial in range(trials):
            path = write_sheet("Answers", SHEET, modified=time.time())
            with Program(binary, log_name=f"quit-keys-{name.replace(' ', '-')}-{trial}.log") as app:
                window = shown("^Answers – Pellan$", timeout=30)
                if not window:
                    outcomes.append(("no window", app.output()[-300:]))
                    continue
                driver = attach_main_page(app)
                wait_for(lambda: driver.execute(SHEET_NAME) == "Answers", timeout=15)
                activate(window[0])
                key("ctrl+End")
                time.sleep(0.3)
                driver.close()
                app.process.send_signal(signal.SIGSTOP)
                xdotool("type", "--delay", "15", LINE, timeout=30)
                # xdotool types a line feed as a key no editor takes for Enter.
                time.sleep(0.015)
                key("Return")
                time.sleep(0.2)
                if signum:
                    app.process.send_signal(signum)
                else:
                    key("alt+F4")
                app.process.send_signal(signal.SIGCONT)
                code = app.wait(30)
                text = read_file(path) or ""
                outcomes.append((code, text[len(SHEET):]))
        checks.check(f"{name} 0.2 s after the last key: exit 0 and the typed line whole in the file, "
                     f"{trials} of {trials}", all(o == (0, LINE + "\n") for o in outcomes), outcomes)

    globals_typed_before_settings_close(checks, binary, trials)


def globals_typed_before_settings_close(checks, binary, trials):
    outcomes = []
    for trial in range(trials):
        write_settings(settings_record(globals="rate = 2"))
        write_sheet("Answers", SHEET, modified=time.time())
        with Program(binary, log_name=f"quit-keys-settings-{trial}.log") as app:
            if not shown("^Answers – Pellan$", timeout=30):
                outcomes.append(("no window", app.output()[-300:]))
                continue
            driver = attach_main_page(app)
            click_into_globals(driver)
            time.sleep(0.3)
            app.process.send_signal(signal.SIGSTOP)
            xdotool("type", "--delay", "15", " ; k = 7", timeout=30)
            time.sleep(0.2)
            key("alt+F4")
            app.process.send_signal(signal.SIGCONT)
            closed = wait_for(lambda: not managed_window("^Pellan Settings$"), timeout=10)
            wait_for(lambda: stored_globals() == "rate = 2 ; k = 7", timeout=10)
            outcomes.append((bool(closed), stored_globals()))
    checks.check(f"Settings closed with Alt+F4 0.2 s after the last key: the typed globals in settings.json, "
                 f"{trials} of {trials}", all(o == (True, "rate = 2 ; k = 7") for o in outcomes), outcomes)


if __name__ == "__main__":
    run(main)
