"""The sheets folder in the real program under the rig, as a user's restore, sync client or
file manager treats it: the folder deleted and put back is watched again, so a new file
joins the list and an outside edit of the open sheet reaches the editor; a sheet kept
private stays private after a save; a read-only sheet is not replaced, the title says so
and the text is saved once the sheet is writable again; and with the polling watcher (the
one a network folder gets, forced here on a local folder) an outside edit still arrives.
    rig.sh python3 sheets_folder_rig_test.py <pellan-rig-app>"""

import os
import shutil
import stat
import time

from rigkit import (DOC_TEXT, MAIN_TITLE, Program, attach_main_page, read_file, run, settings_record, sheets_folder,
                    shown, wait_for, write_settings, write_sheet)

SHEET_NAME = "return document.getElementById('sheet-name').textContent"
SAVE_STATE = "const s = document.getElementById('save-status'); return [s.dataset.state || '', s.title || '']"
LISTED = "return Array.from(document.querySelectorAll('.sheet-item'), (item) => item.dataset.id)"


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def type_at_end(driver, text):
    """Types `text` at the end of the editor, as keys (Control+End first; "\n" is Enter)."""
    editor = driver.session_call("POST", "/element", {"using": "css selector", "value": ".cm-content"})
    element = next(iter(editor.values()))
    driver.session_call("POST", f"/element/{element}/click", {})
    keys = "\uE009\uE010\uE009" + text.replace("\n", "\uE007")
    driver.session_call("POST", f"/element/{element}/value", {"text": keys})


def write_outside(path, text):
    """Another program's whole write, in place, as a text editor saves."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(checks, binary):
    folder = sheets_folder()
    budget = write_sheet("Budget", "rent = 900\n")
    write_settings(settings_record())  # a later run: no cheatsheet, no first sheet made

    with Program(binary, log_name="sheets-folder.log") as app:
        checks.check("the main window shows", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        driver = attach_main_page(app)
        checks.check("it shows the sheet Budget", wait_for(lambda: driver.execute(SHEET_NAME) == "Budget", 15))

        # A restore: the folder goes, and comes back with its file and one more.
        shutil.rmtree(folder)
        checks.check("the list empties while the folder is gone",
                     wait_for(lambda: driver.execute(LISTED) == [], timeout=10), driver.execute(LISTED))
        time.sleep(2.5)  # at least one retry finds nothing
        os.makedirs(folder)
        write_sheet("Budget", "rent = 900\n")
        write_sheet("Trip", "flights = 420\n")
        back_at = time.monotonic()
        listed = wait_for(lambda: "Trip" in driver.execute(LISTED), timeout=15)
        took = time.monotonic() - back_at
        checks.check(f"a new file in the folder put back joins the list within 5 s ({took:.1f} s)",
                     listed and took < 5, driver.execute(LISTED))
        write_outside(budget, "rent = 950\n")
        checks.check("an outside edit of the open sheet reaches the editor",
                     wait_for(lambda: driver.execute(DOC_TEXT) == "rent = 950\n", timeout=10),
                     repr(driver.execute(DOC_TEXT)))
        said = app.output().count(f"pellan: could not watch {folder}: No such file or directory (os error 2)")
        checks.check("the loss is said once on standard error", said == 1, app.output()[-800:])

        # A private sheet stays private.
        os.chmod(budget, 0o600)
        type_at_end(driver, "food = 300\n")
        checks.check("typing is saved", wait_for(lambda: read_file(budget) == "rent = 950\nfood = 300\n", 10),
                     repr(read_file(budget)))
        checks.check("a 0600 sheet is still 0600 after the save", mode(budget) == 0o600, oct(mode(budget)))

        # A read-only sheet is not replaced, and nothing typed is lost.
        os.chmod(budget, 0o444)
        type_at_end(driver, "fun = 100\n")
        failed = wait_for(lambda: driver.execute(SAVE_STATE)[0] == "error", timeout=10)
        checks.check("the title shows the save failure",
                     failed and driver.execute(SAVE_STATE)[1] == "Couldn't save “Budget”: the file is read-only",
                     repr(driver.execute(SAVE_STATE)))
        checks.check("the read-only sheet keeps its text and its mode",
                     read_file(budget) == "rent = 950\nfood = 300\n" and mode(budget) == 0o444,
                     f"{read_file(budget)!r} {oct(mode(budget))}")
        checks.check("the editor keeps the typing", "fun = 100" in driver.execute(DOC_TEXT))
        os.chmod(budget, 0o644)
        checks.check("once writable the retried save writes it",
                     wait_for(lambda: read_file(budget) == "rent = 950\nfood = 300\nfun = 100\n", timeout=15) and
                     wait_for(lambda: driver.execute(SAVE_STATE)[0] == "saved", timeout=5),
                     f"{read_file(budget)!r} {driver.execute(SAVE_STATE)!r}")
        checks.check("and keeps its mode", mode(budget) == 0o644, oct(mode(budget)))

    # The polling watcher, which a folder on NFS, SMB or FUSE gets, on the rig's local folder.
    os.environ["PELLAN_RIG_POLL_SHEETS_FOLDER"] = "1"
    try:
        with Program(binary, log_name="sheets-folder-polled.log") as app:
            checks.check("the main window shows again", bool(shown(MAIN_TITLE, timeout=30)),
                         app.output()[-500:])
            driver = attach_main_page(app)
            wait_for(lambda: driver.execute(DOC_TEXT) == "rent = 950\nfood = 300\nfun = 100\n", timeout=15)
            time.sleep(1)  # the watcher's first pass is counted from its start
            write_outside(budget, "rent = 1000\n")
            written_at = time.monotonic()
            arrived = wait_for(lambda: driver.execute(DOC_TEXT) == "rent = 1000\n", timeout=45, step=0.25)
            took = time.monotonic() - written_at
            checks.check(f"polled, an outside edit reaches the editor within 35 s ({took:.1f} s)",
                         arrived and took < 35, repr(driver.execute(DOC_TEXT)))
    finally:
        del os.environ["PELLAN_RIG_POLL_SHEETS_FOLDER"]


if __name__ == "__main__":
    run(main)
