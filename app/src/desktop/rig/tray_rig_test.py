"""The tray icon under the rig, with a small fake tray host on the session bus: the host
reads the icon's title, image and menu back over D-Bus, "Show Pellan" and "About Pellan"
work from it, closing the main window hides it while the icon is shown, and "Quit Pellan"
saves and exits 0. Without a host, or once the host is gone, closing the main window quits;
a host that starts later gets the icon.
    rig.sh python3 tray_rig_test.py <pellan-rig-app>"""

import os
import stat
import time

from rigkit import (DOC_TEXT, MAIN_TITLE, Program, TrayHost, activate, attach_main_page, key, run, shown, type_text,
                    visible_windows, wait_for, write_sheet)

SHEET_NAME = "return document.getElementById('sheet-name').textContent"
MENU = ["Show Pellan", "Quick Calc", "New Sheet", "-", "Cheatsheet", "Settings\u2026",
        "Check for Updates\u2026", "About Pellan", "-", "Quit Pellan"]


def main(checks, binary):
    budget = write_sheet("Budget", "rent 800\n", modified=1_000_000_000)

    def main_visible():
        return visible_windows(MAIN_TITLE)

    def close_main():
        """As the user does: the window manager's close key on the focused main window."""
        windows = main_visible()
        if not windows:
            return False
        activate(windows[0])
        key("alt+F4", clear=True)
        return True

    def close_main_and_wait(app):
        """The exit code once closing the main window has quit the program; None while it
        runs. A close key that reached no window (the window manager still busy mapping it)
        is pressed again, as long as the main window is still on screen."""
        for _ in range(3):
            if not close_main():
                break
            code = app.wait(8)
            if code is not None:
                return code
        return app.wait(5)

    # With a tray host.
    with TrayHost() as host:
        checks.check("the fake tray host owns the watcher's name", host.next("ready") == {"ready": True})
        with Program(binary) as app:
            checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)),
                         app.output()[-500:])
            registered = host.next("item", timeout=30) or {}
            item = registered.get("item") or {}
            checks.check("the icon registers with the tray host", bool(item), f"{registered} {app.output()[-500:]}")
            checks.check("the icon is called pellan and its title carries the tooltip",
                         item.get("Id") == "pellan" and item.get("Title") == "Pellan", item)

            image = item.get("IconName") or ""
            if not image.startswith("/"):
                image = os.path.join(item.get("IconThemePath") or "", image + ".png")
            folder = os.path.dirname(image)
            info = os.stat(folder) if os.path.isdir(folder) else None
            checks.check("the icon's image lies in a folder only the user can enter",
                         info is not None and stat.S_IMODE(info.st_mode) == 0o700 and info.st_uid == os.getuid(),
                         f"{folder} {oct(info.st_mode) if info else None}")
            header = open(image, "rb").read(26) if os.path.isfile(image) else b""
            checks.check("the image is a 32 x 32 RGBA PNG", header[:8] == b"\x89PNG\r\n\x1a\n"
                         and header[16:24] == b"\0\0\0\x20\0\0\0\x20" and header[24:26] == b"\x08\x06", image)

            menu = registered.get("menu") or []
            labels = ["-" if e["type"] == "separator" else e["label"] for e in menu]
            checks.check("the menu reads back with its ten entries in order", labels == MENU, labels)
            checks.check("every entry is enabled and visible, with no accelerator",
                         all(e["enabled"] and e["visible"] and not e["shortcut"] for e in menu), menu)

            # Typed into the editor as a user does: text set in the backend behind the editor's
            # back would be replaced by the editor's own when it next sends its text.
            driver = attach_main_page(app)
            wait_for(lambda: driver.execute(SHEET_NAME) == "Budget", timeout=15)
            activate(main_visible()[0])
            key("ctrl+Home", "End", "BackSpace", "BackSpace")
            type_text("50")
            edited = wait_for(lambda: driver.execute(DOC_TEXT) == "rent 850\n", timeout=5)
            checks.check("the sheet's text changes as typed in its editor", edited, repr(driver.execute(DOC_TEXT)))

            close_main()
            hidden = wait_for(lambda: not main_visible(), timeout=10)
            checks.check("closing the main window with the icon shown hides it and the program goes on",
                         hidden and app.process.poll() is None, app.output()[-500:])

            clicked = host.click("Show Pellan")
            checks.check("\"Show Pellan\" brings the main window back",
                         clicked == {"clicked": "Show Pellan"} and bool(wait_for(main_visible, timeout=10)), clicked)

            clicked = host.click("About Pellan")
            checks.check("\"About Pellan\" shows the About box",
                         clicked == {"clicked": "About Pellan"}
                         and bool(shown("^About Pellan$")), clicked)

            driver.close()
            clicked = host.click("Quit Pellan")
            code = app.wait(30)
            with open(budget) as f:
                saved = f.read()
            checks.check("\"Quit Pellan\" exits 0 and the changed text is saved",
                         clicked == {"clicked": "Quit Pellan"} and code == 0 and saved == "rent 850\n",
                         f"{clicked} {code} {saved!r} {app.output()[-500:]}")
            checks.check("the image's folder is gone once the program has ended",
                         folder and not os.path.exists(folder), folder)

        # The host goes away while the program runs: the icon is nowhere, so a close quits.
        with Program(binary, automation=False, log_name="host-gone.log") as app:
            windows = shown(MAIN_TITLE, timeout=30)
            registered = host.next("item", timeout=30) or {}
            host.stop()
            time.sleep(1)  # for the program to hear that the watcher's name has no owner
            code = close_main_and_wait(app)
            checks.check("once the tray host is gone, closing the main window quits with 0",
                         bool(windows) and "item" in registered and code == 0, f"{code} {app.output()[-500:]}")

    # No tray host at all.
    with Program(binary, automation=False, log_name="no-host.log") as app:
        windows = shown(MAIN_TITLE, timeout=30)
        code = close_main_and_wait(app)
        checks.check("without a tray host, closing the main window quits with 0",
                     bool(windows) and code == 0, f"{code} {app.output()[-500:]}")

    # A tray host that starts after the program: the icon turns up there, and a close hides.
    with Program(binary, automation=False, log_name="host-later.log") as app:
        windows = shown(MAIN_TITLE, timeout=30)
        with TrayHost() as host:
            ready = host.next("ready")
            registered = host.next("item", timeout=20) or {}
            close_main()
            hidden = wait_for(lambda: not main_visible(), timeout=10)
            running = app.process.poll() is None
            clicked = host.click("Quit Pellan")
            code = app.wait(20)
            checks.check("a tray host that starts later gets the icon, and closing the main window then hides it",
                         bool(windows) and ready == {"ready": True} and "item" in registered and hidden and running
                         and clicked == {"clicked": "Quit Pellan"} and code == 0,
                         f"{registered} {hidden} {running} {clicked} {code} {app.output()[-500:]}")


if __name__ == "__main__":
    run(main)
