"""The install of a downloaded update with the real program under the rig: version 0.2.0,
started from a folder of its own with one unsaved sheet, downloads 0.3.0 from a local HTTPS
server, installs it through the `install_update` command and through the "Restart" of the
dialog of the tray's "Check for Updates…" (chosen on a fake tray host, the dialog shown on a
screenshot), and each time the file holds 0.3.0's bytes, the sheet is saved and 0.3.0 runs
in the same process with the same arguments.
    rig.sh python3 install_rig_test.py <0.2.0> <0.3.0> <server>"""

import json
import os
import shutil
import stat
import subprocess
import time

from rigkit import Program, TrayHost, activate, key, run, screenshot, shown, wait_for


def main(checks, old_build, new_build, server_program):
    # Without their debugging sections the builds download in a fraction of the time.
    builds = os.path.join(os.environ["RIG_DIR"], "builds")
    os.makedirs(builds)
    old_build, new_build = [subprocess.run(["strip", "-o", os.path.join(builds, name), build], check=True)
                            and os.path.join(builds, name) for name, build in (("0.2.0", old_build),
                                                                               ("0.3.0", new_build))]
    with open(new_build, "rb") as f:
        new_bytes = f.read()
    arguments = ["--e2e-argument", "two words"]

    def install_run(mode):
        work = os.path.join(os.environ["RIG_DIR"], mode)
        folder = os.path.join(work, "opt")
        os.makedirs(folder)
        program = os.path.join(folder, "pellan")
        shutil.copyfile(old_build, program)
        os.chmod(program, 0o755)
        data = os.path.join(work, "data")
        os.environ.update({"PELLAN_E2E_DIR": work, "PELLAN_E2E_MODE": mode, "PELLAN_E2E_FROM": "0.2.0",
                           "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_DATA_HOME": data})
        server = subprocess.Popen([server_program, new_build, "0.3.0", os.path.join(work, "setup.json")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        report_path = os.path.join(work, "report.txt")

        def reported(line):
            return os.path.exists(report_path) and line in open(report_path).read().splitlines()

        app = host = None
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
                title = "^Pellan 0.3.0 is ready$"
                dialog = shown(title, timeout=60)
                checks.check("menu: the check's dialog offers the ready update", bool(dialog), app.output()[-800:])
                if dialog:
                    time.sleep(1)  # let the dialog draw
                    screenshot("update-menu-check-dialog.png")
                    # "Restart" is the dialog's default answer.
                    activate(dialog[0])
                    key("Return", clear=True)
            code = app.wait(90)
            lines = open(report_path).read().splitlines() if os.path.exists(report_path) else []
            checks.check(f"{mode}: the program ends with exit code 0 once the new version has run", code == 0,
                         f"{code} {lines} {app.output()[-1500:]}")
            lines = [line for line in lines if line != "ready"]
            started = [line.split(" ", 4) for line in lines if line.startswith("started ")]
            checks.check(f"{mode}: 0.2.0 started, then 0.3.0 in the same process with the same arguments",
                         len(started) == 2 and started[0][1] == "0.2.0" and started[1][1] == "0.3.0"
                         and started[0][3] == started[1][3]
                         and json.loads(started[1][4][len("args "):]) == [program, *arguments], lines)
            with open(program, "rb") as f:
                checks.check(f"{mode}: the program file holds 0.3.0's bytes, mode 0755",
                             f.read() == new_bytes and stat.S_IMODE(os.stat(program).st_mode) == 0o755)
            checks.check(f"{mode}: nothing but the program is left in its folder", os.listdir(folder) == ["pellan"],
                         os.listdir(folder))
            sheet = os.path.join(data, "app.pellan.pellan", "sheets", "Budget.txt")
            with open(sheet) as f:
                checks.check(f"{mode}: the unsaved sheet was saved", f.read() == "rent = 1200\nfood = 300\nsum")
        finally:
            if app:
                app.stop()
            if host:
                host.stop()
            server.stdin.close()
            server.wait(10)

    install_run("command")
    install_run("menu")


if __name__ == "__main__":
    run(main)
