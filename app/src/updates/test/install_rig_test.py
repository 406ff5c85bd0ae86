"""The install of a downloaded update with the real program under the rig: version 0.2.0,
started from a folder of its own with one unsaved sheet, downloads 0.3.0 from a local HTTPS
server, installs it through the `install_update` command and through the "Restart" of the
dialog of the tray's "Check for Updates…" (chosen on a fake tray host, the dialog shown on a
screenshot), and each time the file holds 0.3.0's bytes, the sheet is saved and 0.3.0 runs
in the same process with the same arguments. Then two 0.3.0 packages that cannot start, one
whose program interpreter does not exist (the restart's exec fails) and one that ends before
its start-up: each time 0.2.0 is put back and started again, and shows why.
    rig.sh python3 install_rig_test.py <0.2.0> <0.3.0> <broken> <server>"""

import json
import os
import shutil
import signal
import stat
import struct
import subprocess
import time

from rigkit import Program, TrayHost, activate, key, run, screenshot, shown, wait_for


def without_its_interpreter(data):
    """The program with the name of its program interpreter changed to one that does not
    exist, of the same length: the kernel refuses to start it."""
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, "a 64-bit little-endian program"
    table, = struct.unpack_from("<Q", data, 32)
    entry_size, count = struct.unpack_from("<HH", data, 54)
    for i in range(count):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", data, table + i * entry_size)
        if kind == 3:  # PT_INTERP
            missing = b"/" + b"x" * (size - 2) + b"\0"
            return data[:offset] + missing + data[offset + size:]
    raise ValueError("no program interpreter")


def answer_dialog(title, picture):
    """Waits for the dialog `title`, takes its picture and gives it its default answer;
    False when it never came."""
    dialog = shown(title, timeout=60)
    if dialog:
        time.sleep(1)  # let the dialog draw
        screenshot(picture)
        activate(dialog[0])
        key("Return", clear=True)
    return bool(dialog)


def processes_of(program):
    """The processes started from `program` (the restart watch is one, with its arguments)."""
    found = subprocess.run(["pgrep", "-f", "^" + program], capture_output=True, text=True)
    return [int(pid) for pid in found.stdout.split()]


def main(checks, old_build, new_build, broken_build, server_program):
    # Without their debugging sections the builds download in a fraction of the time.
    builds = os.path.join(os.environ["RIG_DIR"], "builds")
    os.makedirs(builds)
    old_build, new_build = [subprocess.run(["strip", "-o", os.path.join(builds, name), build], check=True)
                            and os.path.join(builds, name) for name, build in (("0.2.0", old_build),
                                                                               ("0.3.0", new_build))]
    with open(old_build, "rb") as f:
        old_bytes = f.read()
    with open(new_build, "rb") as f:
        new_bytes = f.read()
    unstartable = os.path.join(builds, "0.3.0-unstartable")
    with open(unstartable, "wb") as f:
        f.write(without_its_interpreter(new_bytes))
    arguments = ["--e2e-argument", "two words"]

    def install_run(mode, package=new_build):
        """One install from 0.2.0 to `package` as 0.3.0; `mode` "command" or "menu" asks for
        it as a user would, "unstartable" and "broken" through the command as well."""
        work = os.path.join(os.environ["RIG_DIR"], mode)
        folder = os.path.join(work, "opt")
        os.makedirs(folder)
        program = os.path.join(folder, "pellan")
        shutil.copyfile(old_build, program)
        os.chmod(program, 0o755)
        data = os.path.join(work, "data")
        os.environ.update({"PELLAN_E2E_DIR": work, "PELLAN_E2E_MODE": mode, "PELLAN_E2E_FROM": "0.2.0",
                           "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_DATA_HOME": data})
        server = subprocess.Popen([server_program, package, "0.3.0", os.path.join(work, "setup.json")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        report_path = os.path.join(work, "report.txt")

        def report():
            return open(report_path).read().splitlines() if os.path.exists(report_path) else []

        def reported(line):
            return line in report()

        app = host = None
        put_back = []
        try:
            checks.check(f"{mode}: the update server starts", server.stdout.readline().strip() == "serving")
            if mode == "menu":
                host = TrayHost()
                checks.check("menu: the fake tray host runs", host.next("ready") == {"ready": True})
            app = Program(program, *arguments, automation=False, log_name=f"install-{mode}.log")
            if mode == "menu":
                registered = host.next("item", timeout=60)
                checks.check("menu: the icon registers with the tray host", bool(registered and "item" in registered),
                             f"{registered} {app.output()[-1500:]}")
                checks.check("menu: 0.2.0 has downloaded 0.3.0", bool(wait_for(lambda: reported("ready"), 120)),
                             app.output()[-800:])
                host.click("Check for Updates\u2026")
                # "Restart" is the dialog's default answer.
                checks.check("menu: the check's dialog offers the ready update",
                             answer_dialog("^Pellan 0.3.0 is ready$", "update-menu-check-dialog.png"),
                             app.output()[-800:])
            code = app.wait(90)
            if package == new_build:
                lines = [line for line in report() if line != "ready"]
                checks.check(f"{mode}: the program ends with exit code 0 once the new version has run", code == 0,
                             f"{code} {lines} {app.output()[-1500:]}")
                started = [line.split(" ", 4) for line in lines if line.startswith("started ")]
                checks.check(f"{mode}: 0.2.0 started, then 0.3.0 in the same process with the same arguments",
                             len(started) == 2 and started[0][1] == "0.2.0" and started[1][1] == "0.3.0"
                             and started[0][3] == started[1][3]
                             and json.loads(started[1][4][len("args "):]) == [program, *arguments], lines)
                with open(program, "rb") as f:
                    checks.check(f"{mode}: the program file holds 0.3.0's bytes, mode 0755",
                                 f.read() == new_bytes and stat.S_IMODE(os.stat(program).st_mode) == 0o755)
            else:
                # The restart of the process that asked for the install failed: the exec
                # itself, or the new program ended during its start-up. The watch puts 0.2.0
                # back and starts it in a process of its own.
                expected_code = 1 if package == unstartable else 127
                checks.check(f"{mode}: the restarted process ends, code {expected_code}", code == expected_code,
                             f"{code} {report()} {app.output()[-1500:]}")
                if package == unstartable:
                    checks.check(f"{mode}: its restart could not start the new file",
                                 "pellan: could not restart: No such file or directory" in app.output(),
                                 app.output()[-800:])
                started = lambda: [line.split(" ", 4) for line in report() if line.startswith("started ")]
                wait_for(lambda: len(started()) >= 2, timeout=60)
                lines = report()
                runs = started()
                checks.check(f"{mode}: 0.2.0 started again, in another process, with the same arguments",
                             len(runs) == 2 and runs[0][1] == runs[1][1] == "0.2.0" and runs[0][3] != runs[1][3]
                             and json.loads(runs[1][4][len("args "):]) == [program, *arguments], lines)
                if package == broken_build:
                    checks.check(f"{mode}: the new version ran in the restarted process first",
                                 f"broken pid {runs[0][3]}" in lines, lines)
                if len(runs) == 2:
                    put_back.append(int(runs[1][3]))
                checks.check(f"{mode}: the put back 0.2.0 shows the install's error",
                             answer_dialog("^Couldn't install the update$", f"update-{mode}-put-back-dialog.png"),
                             app.output()[-800:])
                with open(program, "rb") as f:
                    checks.check(f"{mode}: the program file holds 0.2.0's bytes again, mode 0755",
                                 f.read() == old_bytes and stat.S_IMODE(os.stat(program).st_mode) == 0o755)
                alive = put_back and wait_for(lambda: os.path.exists(f"/proc/{put_back[0]}"), timeout=1)
                checks.check(f"{mode}: the put back 0.2.0 keeps running", bool(alive))
            checks.check(f"{mode}: nothing but the program is left in its folder",
                         bool(wait_for(lambda: os.listdir(folder) == ["pellan"], timeout=10)), os.listdir(folder))
            sheet = os.path.join(data, "app.pellan.pellan", "sheets", "Budget.txt")
            with open(sheet) as f:
                checks.check(f"{mode}: the unsaved sheet was saved", f.read() == "rent = 1200\nfood = 300\nsum")
            for pid in put_back:
                os.kill(pid, signal.SIGTERM)
            checks.check(f"{mode}: no process of the program is left, the restart watch included",
                         bool(wait_for(lambda: not processes_of(program), timeout=30)), processes_of(program))
        finally:
            for pid in processes_of(program):
                os.kill(pid, signal.SIGKILL)
            if app:
                app.stop()
            if host:
                host.stop()
            server.stdin.close()
            server.wait(10)

    install_run("command")
    install_run("menu")
    install_run("unstartable", unstartable)
    install_run("broken", broken_build)


if __name__ == "__main__":
    run(main)
