"""The crash trial (run by scripts/crash-trial.sh under the rig; not a CI test).

The product program, driven by real keys, saves a sheet of a few hundred lines again and
again: each round puts a new whole text on the clipboard and pastes it over the editor's
(Ctrl+A, Ctrl+V), so the program's own autosave writes it half a second later. The
program is killed with SIGKILL at a random moment: in half of the trials at any moment of
the typing, in the other half a few milliseconds after an autosave has begun to write
(its temporary file appearing is the sign), so that many kills land inside a write. After each kill the sheet file must hold one whole text the editor had (the
text it started with or one of the pasted ones), never a torn, empty or mixed one; every
file left beside it must be a hidden temporary file of the killed process, which the next
start (the next trial) ignores; and settings.json and state.json must still read as
JSON. The figures are printed at the end.
    rig.sh python3 crash_trial.py <pellan> [trials]"""

import ctypes
import json
import os
import random
import re
import select
import struct
import subprocess
import sys
import threading
import time

from rigkit import (Program, activate, click, config_folder, key, read_file, screenshot, settings_record,
                    sheets_folder, shown, window_geometry, write_settings, write_sheet)

LINES = 300
SHEET = "Trial"
JSON_FILES = ("settings.json", "state.json", ".window-state.json")  # the last one the shell's
KNOWN = (SHEET + ".txt", *JSON_FILES)
TEMPORARY = re.compile(r"^\.(.+)\.(\d+)-\d+\.tmp$")  # the atomic writer's, with its process id


def version_text(trial, version):
    """A whole text the editor gets, told apart from every other one by each of its lines."""
    return "".join(f"t{trial}v{version}_{i} = {i} * {version} + {trial}\n" for i in range(LINES))


class TemporaryFiles:
    """Waits for the atomic writer's temporary files to appear in a folder (inotify, through
    the C library), so a kill can land while a save is being written."""

    IN_CREATE = 0x100

    def __init__(self, folder, prefix):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.prefix = prefix.encode()

    def close(self):
        os.close(self.fd)

    def forget(self):
        """Drops what was created before, such as the saves of an earlier trial."""
        while select.select([self.fd], [], [], 0)[0]:
            os.read(self.fd, 65536)

    def wait(self, stop):
        """True once a temporary file is created; False once `stop` is set."""
        while not stop.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            data = os.read(self.fd, 65536)
            at = 0
            while at < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                at += 16 + length
                if name.startswith(self.prefix) and name.endswith(b".tmp"):
                    return True
        return False


def put_on_clipboard(text):
    # xclip stays behind to serve the selection until the next one takes it over.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True, check=True, timeout=10)


def describe(text, had):
    """How a text no editor text equals is made of the editor's texts, for the report."""
    for old in had:
        for new in had:
            if old and new and len(text) == len(old) + len(new):
                for at in range(0, len(old) + 1):
                    if text[:at] == old[:at] and text[at:at + len(new)] == new and text[at + len(new):] == old[at:]:
                        return f"one whole text pasted into another at {at}"
    lines = text.split("\n")
    return f"{len(lines)} lines, first {lines[0][:30]!r}, last {lines[-2][:30] if len(lines) > 1 else ''!r}"


def reads_as_json(path):
    text = read_file(path)
    if text is None:
        return True
    try:
        json.loads(text)
        return True
    except ValueError:
        return False


def main(binary, trials):
    folder = sheets_folder()
    sheet_file = os.path.join(folder, SHEET + ".txt")
    write_sheet(SHEET, version_text(0, 0))
    write_settings(settings_record())
    rng = random.Random(int(os.environ.get("CRASH_TRIAL_SEED", "30")))
    figures = {"trials": 0, "unchanged": 0, "newest": 0, "older": 0, "bad": 0,
               "killed mid-write": 0, "aimed at a save": 0, "json bad": 0, "no window": 0}
    failures = []
    killed_pids = set()
    temporary = TemporaryFiles(folder, "." + SHEET + ".txt.")

    for trial in range(1, trials + 1):
        start_text = read_file(sheet_file)
        had = {start_text}  # every whole text the editor had in this trial
        pasted = []
        with Program(binary, automation=False, log_name=f"crash-{trial}.log") as app:
            # The title names the sheet once the page has it: keys sent earlier could land
            # in an editor that is about to get the sheet's text.
            window = shown(f"^{SHEET} – Pellan$", timeout=60)
            if not window:
                figures["no window"] += 1
                failures.append(f"trial {trial}: no window; {app.output()[-300:]}")
                continue
            time.sleep(1)
            activate(window[0])
            x, y, w, h = window_geometry(window[0])
            click(x + w * 2 // 3, y + h // 2)  # into the editor
            time.sleep(0.3)
            aimed = trial % 2 == 0
            figures["aimed at a save"] += aimed
            killed = threading.Event()

            def kill():
                app.process.kill()
                killed.set()

            if aimed:
                # The kill lands within a few milliseconds after the n-th save began writing.
                saves = rng.randint(1, 3)
                after = rng.uniform(0.0, 0.004)

                temporary.forget()

                def kill_in_a_save():
                    for _ in range(saves):
                        if not temporary.wait(killed):
                            return
                    time.sleep(after)
                    kill()
                killer = threading.Thread(target=kill_in_a_save)
            else:
                killer = threading.Timer(rng.uniform(0.2, 4.0), kill)
            killer.start()
            for version in range(1, 100):
                if killed.is_set():
                    break
                text = version_text(trial, version)
                put_on_clipboard(text)
                had.add(text)
                pasted.append(text)
                key("ctrl+a")
                time.sleep(0.05)
                key("ctrl+v")
                # Some pauses let the autosave write, some cut it short.
                time.sleep(rng.choice([rng.uniform(0.05, 0.4), rng.uniform(0.55, 1.2)]))
            if not killed.is_set():
                kill()
            killer.join()
            app.process.wait(30)
            killed_pids.add(app.process.pid)

        figures["trials"] += 1
        text = read_file(sheet_file)
        if not text or text not in had:
            kind = "bad"
            size = len(text) if text is not None else None
            kept = os.path.join(os.environ.get("RIG_ARTIFACTS", "."), f"crash-trial-{trial}.txt")
            with open(kept, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text or "")
            failures.append(f"trial {trial}: the sheet holds a text the editor never had ({size} bytes, "
                            f"{describe(text or '', had)}), kept in {kept}")
        elif text == start_text:
            kind = "unchanged"
        elif text == pasted[-1]:
            kind = "newest"
        else:
            kind = "older"
        figures[kind] += 1

        for where in (folder, config_folder()):
            for name in os.listdir(where):
                if name in KNOWN:
                    continue
                match = TEMPORARY.match(name)
                if match and int(match.group(2)) == app.process.pid:
                    figures["killed mid-write"] += 1
                    continue
                if match and int(match.group(2)) in killed_pids:
                    continue  # an earlier trial's, which this start ignored
                failures.append(f"trial {trial}: an unexpected file {os.path.join(where, name)}")
        for name in JSON_FILES:
            if not reads_as_json(os.path.join(config_folder(), name)):
                figures["json bad"] += 1
                failures.append(f"trial {trial}: {name} no longer reads as JSON")
        print(f"trial {trial}: {'aimed' if aimed else 'random'} kill, {len(pasted)} pasted, the file holds: {kind}",
              flush=True)

    temporary.close()

    # The next start with every leftover in place: the sheet opens as it was.
    with Program(binary, automation=False, log_name="crash-after.log") as app:
        window = shown(f"^{SHEET} – Pellan$", timeout=60)
        time.sleep(2)
        picture = screenshot("crash-trial-after.png")
        if not window:
            failures.append("the start after the trials showed no sheet window")
    leftovers = sorted(n for where in (folder, config_folder()) for n in os.listdir(where)
                       if n not in KNOWN)
    figures["temporary files left"] = len(leftovers)
    print("after the trials:", json.dumps(figures), flush=True)
    print(f"left beside the files: {leftovers}; screenshot {picture}", flush=True)
    for failure in failures:
        print("FAILED", failure, flush=True)
    print("crash trial: " + ("all sheet files whole" if not failures else f"{len(failures)} failures"), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100))
