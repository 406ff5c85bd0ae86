"""Another program writing the sheets folder while the user types, in the real program
under the rig, worked with real keys only (so the product runs it too): whatever that
program wrote and whatever the user typed ends up whole in a file of the folder. An
outside write that isn't UTF-8 is kept as a conflict copy before the user's text is saved
there; an outside line appended while a save waits is kept beside the user's version; a
sheet whose file was deleted, or whose folder was moved away and made again empty, is saved
again once typed into, when the user moves on to a new sheet and when the program quits.
    rig.sh python3 outside_writes_rig_test.py <pellan-rig-app or build-release/bin/pellan>"""

import glob
import os
import signal
import time

from rigkit import (Program, key, run, screenshot, settings_record, sheets_folder, shown, type_at_sheet_end, wait_for,
                    write_settings, write_sheet)


def moved_folder():
    """Where the test moves the sheets folder away, as a sync tool replacing it would."""
    return sheets_folder() + ".moved"


def folder_files(with_moved=False):
    """Every file of the folder (and of the one moved away): its path from their parent and its bytes."""
    files = {}
    folders = [sheets_folder()] + ([moved_folder()] if with_moved else [])
    for path in (p for f in folders for p in glob.glob(os.path.join(f, "*"))):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[os.path.relpath(path, os.path.dirname(sheets_folder()))] = f.read()
    return files


def kept_whole(version, with_moved=False):
    """Some file of the folder holds exactly these bytes."""
    return any(content == version for content in folder_files(with_moved).values())


def typed_in_some_file(line, with_moved=False):
    data = line.encode()
    return any(data in content for content in folder_files(with_moved).values())


def main(checks, binary):
    folder = sheets_folder()
    write_settings(settings_record())  # a later run: no cheatsheet, no first sheet made
    car = write_sheet("Car", "# Car\nfuel: 60\n", modified=time.time())
    outside_versions = []
    typed_lines = []

    with Program(binary, automation=False, log_name="outside-writes.log") as app:
        checks.check("the main window shows Car", bool(shown("^Car – Pellan$", timeout=30)), app.output()[-500:])
        time.sleep(1.5)

        # Latin-1 from another program: never written over.
        latin1 = "# Car\nfuel: 60\ncafé stop: 4\n".encode("latin-1")
        with open(car, "wb") as f:
            f.write(latin1)
        outside_versions.append(latin1)
        time.sleep(1.5)  # the watcher has seen it
        screenshot("outside-writes-not-text.png")
        typed_lines.append("tyres = 4 * 90")
        type_at_sheet_end("\n" + typed_lines[-1])
        checks.check("the typed line is saved in Car",
                     wait_for(lambda: typed_lines[-1].encode() in folder_files().get("sheets/Car.txt", b""), timeout=10),
                     folder_files().get("sheets/Car.txt"))
        checks.check("the Latin-1 version is kept byte for byte in a file of the folder", kept_whole(latin1),
                     sorted(folder_files()))

        # Another program appends a line while the user's save still waits.
        time.sleep(1.5)
        typed_lines.append("oil = 35")
        type_at_sheet_end("\n" + typed_lines[-1])
        time.sleep(0.05)
        with open(car, "ab") as f:
            f.write(b"toll = 12\n")
        with open(car, "rb") as f:
            appended = f.read()
        outside_versions.append(appended)
        checks.check("the user's line is saved",
                     wait_for(lambda: typed_lines[-1].encode() in folder_files().get("sheets/Car.txt", b"") and
                              b"toll" not in folder_files().get("sheets/Car.txt", b""), timeout=10),
                     folder_files().get("sheets/Car.txt"))
        checks.check("and the appended version is kept whole beside it", kept_whole(appended),
                     sorted(folder_files()))
        names = [n for n in folder_files() if n.startswith("sheets/Car (conflict ")]
        checks.check("the copies are named after the sheet with the conflict marker", len(names) >= 2, names)

        # A sync tool deletes the sheet; the user types, then makes a new sheet.
        time.sleep(1.5)
        os.remove(car)
        time.sleep(1.5)
        screenshot("outside-writes-deleted.png")  # the title bar says the file went
        typed_lines.append("parking = 8")
        type_at_sheet_end("\n" + typed_lines[-1])
        key("ctrl+n", clear=True)
        checks.check("the text typed after the delete is in a file of the folder",
                     wait_for(lambda: typed_in_some_file(typed_lines[-1]), timeout=10), sorted(folder_files()))
        checks.check("a new sheet is shown", bool(shown("^Untitled – Pellan$", timeout=10)))

        # The folder taken away and made again empty; the user types and the program quits.
        time.sleep(1.5)
        os.rename(folder, moved_folder())
        os.makedirs(folder)
        time.sleep(3)
        typed_lines.append("after the folder went = 1")
        type_at_sheet_end(typed_lines[-1])
        time.sleep(0.3)
        app.process.send_signal(signal.SIGTERM)
        code = app.wait(30)
        checks.check("SIGTERM ends the program with status 0", code == 0, f"{code} {app.output()[-800:]}")
        checks.check("the text typed after the folder went is in a file of it",
                     typed_in_some_file(typed_lines[-1]), sorted(folder_files()))

    # Read the folders: every outside version and every typed line is somewhere.
    for version in outside_versions:
        checks.check(f"still kept: {version[-14:]!r}", kept_whole(version, True), sorted(folder_files(True)))
    for line in typed_lines:
        checks.check(f"still saved: {line!r}", typed_in_some_file(line, True), sorted(folder_files(True)))


if __name__ == "__main__":
    run(main)
