"""scripts/install.sh into a scratch prefix (with a space in its path, which the Exec lines
must quote), the installed program started as the menu entry starts it, then
scripts/uninstall.sh: the files of the install are there and valid, the program shows its
window under the class the entry names, its launch-at-login entry runs the installed
program, and the uninstall leaves neither the prefix's files nor that entry behind.
    rig.sh python3 install_rig_test.py <source tree> <build tree>"""

import configparser
import os
import shlex
import subprocess
import tempfile

from rigkit import (MAIN_TITLE, Program, autostart_entry, run, settings_record, shown, wait_for, window_property,
                    write_settings)

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=False)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    return entry


def all_files(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, dirs, names in os.walk(folder) for name in names + dirs)


def main(checks, source, build):
    scratch = tempfile.mkdtemp(prefix="pellan install ", dir=os.environ.get("RIG_DIR"))
    prefix = os.path.realpath(scratch)
    program = os.path.join(prefix, "bin", "pellan")
    installed = subprocess.run(["bash", os.path.join(source, "scripts", "install.sh"), "--prefix", prefix,
                                "--build-dir", build], capture_output=True, text=True, timeout=240)
    checks.check("install.sh succeeds", installed.returncode == 0, installed.stdout[-800:] + installed.stderr[-800:])

    share = os.path.join(prefix, "share")
    desktop_file = os.path.join(share, "applications", "app.pellan.pellan.desktop")
    wanted = [program, desktop_file, os.path.join(share, "metainfo", "app.pellan.pellan.metainfo.xml")]
    wanted += [os.path.join(share, "icons", "hicolor", f"{n}x{n}", "apps", "app.pellan.pellan.png") for n in ICON_SIZES]
    missing = [path for path in wanted if not os.path.isfile(path)]
    checks.check("the program, its entry, AppStream data and icons are installed", not missing, missing)
    checks.check("the installed program can be run", os.access(program, os.X_OK))

    valid = subprocess.run(["desktop-file-validate", desktop_file], capture_output=True, text=True)
    checks.check("the installed entry is valid", valid.returncode == 0, valid.stdout + valid.stderr)
    entry = desktop_entry(desktop_file)
    main_exec = entry.get("Desktop Entry", "Exec", fallback="")
    checks.check("the entry's Exec runs the installed program", shlex.split(main_exec) == [program], main_exec)
    quick_exec = entry.get("Desktop Action quick-calc", "Exec", fallback="")
    checks.check("its Quick Calc action runs pellan --shortcut quick",
                 shlex.split(quick_exec) == [program, "--shortcut", "quick"], quick_exec)

    write_settings(settings_record(openAtLogin=True))
    with Program(program, automation=False) as app:
        windows = shown(MAIN_TITLE, timeout=40)
        checks.check("the installed program shows its main window", bool(windows), app.output()[-800:])
        # The page names the open sheet in the title once it has loaded from the program.
        checks.check("its page loads and opens a sheet", bool(shown("^.+ – Pellan$", timeout=30)), app.output()[-800:])
        wm_class = window_property(MAIN_TITLE, "WM_CLASS")
        startup_class = entry.get("Desktop Entry", "StartupWMClass", fallback="")
        checks.check("the window's class is the entry's StartupWMClass",
                     wm_class.rstrip().endswith(f'"{startup_class}"'), f"{wm_class!r} against {startup_class!r}")

        def autostart_exec():
            if not os.path.isfile(autostart_entry()):
                return None
            return desktop_entry(autostart_entry()).get("Desktop Entry", "Exec", fallback=None)
        at_login = wait_for(autostart_exec, timeout=15)
        checks.check("the launch-at-login entry starts the installed program",
                     at_login is not None and shlex.split(at_login) == [program, "--autostart"], at_login)
        app.stop()

    removed = subprocess.run(["bash", os.path.join(source, "scripts", "uninstall.sh"), "--prefix", prefix],
                             capture_output=True, text=True, timeout=60)
    checks.check("uninstall.sh succeeds", removed.returncode == 0, removed.stdout + removed.stderr)
    left = all_files(prefix)
    checks.check("the uninstall leaves nothing in the prefix", not left, left)
    checks.check("the uninstall removes the launch-at-login entry", not os.path.exists(autostart_entry()))
    os.rmdir(prefix)


if __name__ == "__main__":
    run(main)
