"""The main window as a new user meets it, in the real program under the rig: typing
gives live results, the sheet file follows half a second later, a write by another
program shows up in the editor, a click on a result puts it on the clipboard, and after
the tray's "Quit Pellan" the next start shows the same sheet.
    rig.sh python3 main_window_rig_test.py <pellan-rig-app>"""

import os
import signal
import subprocess
import time

from rigkit import (DOC_TEXT, MAIN_TITLE, Program, TrayHost, attach_main_page, clipboard, read_file, run,
                    sheets_folder, shown, wait_for, write_sheet)

RESULTS = "return Array.from(document.querySelectorAll('.cm-pellan-result'), (b) => b.textContent)"
SHEET_NAME = "return document.getElementById('sheet-name').textContent"


def main(checks, binary):
    sheets = sheets_folder()

    with TrayHost() as host, Program(binary, log_name="main-window.log") as app:
        checks.check("the fake tray host is ready", host.next("ready") == {"ready": True})
        checks.check("the main window shows", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        driver = attach_main_page(app)
        name = wait_for(lambda: driver.execute(SHEET_NAME), timeout=15)
        checks.check("a first run shows the sheet made for it", name == "Untitled", f"{name!r} {app.output()[-500:]}")
        sheet_file = os.path.join(sheets, f"{name}.txt")

        editor = driver.session_call("POST", "/element", {"using": "css selector", "value": ".cm-content"})
        element = next(iter(editor.values()))
        driver.session_call("POST", f"/element/{element}/click", {})
        typed = "price = 120\uE007price * 3 + 15%"
        driver.session_call("POST", f"/element/{element}/value", {"text": typed})
        typed_at = time.monotonic()
        results = wait_for(lambda: driver.execute(RESULTS) == ["120", "414"], timeout=10)
        checks.check("typing «price = 120» and «price * 3 + 15%» shows 414", results, driver.execute(RESULTS))

        text = "price = 120\nprice * 3 + 15%"
        saved = wait_for(lambda: read_file(sheet_file) == text, timeout=5)
        checks.check("the sheet file holds the text half a second after the typing", saved and
                     time.monotonic() - typed_at < 5, repr(read_file(sheet_file)))
        checks.check("the title says it is saved",
                     wait_for(lambda: driver.execute("return document.getElementById('save-status').textContent")
                              == "Saved", timeout=5))

        # Another program writes the file, as a synchronised folder would.
        subprocess.run(["sh", "-c", 'printf "price = 200\\nprice * 3 + 15%%" > "$1"', "sh", sheet_file], check=True)
        outside = wait_for(lambda: driver.execute(DOC_TEXT) == "price = 200\nprice * 3 + 15%", timeout=10)
        checks.check("a write by another program shows up in the editor", outside, repr(driver.execute(DOC_TEXT)))
        checks.check("its results follow", wait_for(lambda: driver.execute(RESULTS) == ["200", "690"], timeout=10),
                     driver.execute(RESULTS))

        # Backspace deletes by the editor's command, one character at a time.
        driver.session_call("POST", f"/element/{element}/click", {})
        driver.execute("const view = document.querySelector('.cm-content').cmTile.root.view;"
                       "view.dispatch({ selection: { anchor: view.state.doc.length } })")
        driver.session_call("POST", f"/element/{element}/value", {"text": "\uE003\uE003\uE003\uE003 5\uE003\uE0035"})
        edited = wait_for(lambda: driver.execute(DOC_TEXT) == "price = 200\nprice * 3 +5", timeout=10)
        checks.check("Backspace deletes one character at a time, a space included", edited, repr(driver.execute(DOC_TEXT)))
        checks.check("the results follow the deletions", wait_for(lambda: driver.execute(RESULTS) == ["200", "605"],
                                                                    timeout=10), driver.execute(RESULTS))
        # WebKit would keep an undo step of every edit it made itself for the life of the page.
        checks.check("the typing left WebKit no undo step of its own",
                     driver.execute("return document.queryCommandEnabled('undo')") is False)

        buttons = driver.session_call("POST", "/elements", {"using": "css selector", "value": ".cm-pellan-result"})
        driver.session_call("POST", f"/element/{next(iter(buttons[1].values()))}/click", {})

        copied = wait_for(lambda: clipboard() == "605", timeout=5)
        checks.check("a click on a result puts it on the clipboard", copied, repr(clipboard()))

        # A newer sheet appears meanwhile; the next start still shows the one shown last.
        write_sheet("Newer", "1 + 1")
        wait_for(lambda: driver.execute("return !!document.querySelector('.sheet-item[data-id=\"Newer\"]')"),
                 timeout=10)
        driver.close()
        checks.check("the icon registers with the tray host", bool(host.next("item", timeout=30)))
        clicked = host.click("Quit Pellan")
        checks.check("\"Quit Pellan\" quits with exit code 0", clicked == {"clicked": "Quit Pellan"} and
                     app.wait(30) == 0, f"{clicked} {app.output()[-500:]}")

    with TrayHost() as host:
        host.next("ready")
        with Program(binary, log_name="main-window-again.log") as app:
            shown(MAIN_TITLE, timeout=30)
            driver = attach_main_page(app)
            again = wait_for(lambda: driver.execute(SHEET_NAME), timeout=15)
            checks.check("starting again shows the same sheet with its text",
                         again == "Untitled" and wait_for(lambda: driver.execute(DOC_TEXT) ==
                                                          "price = 200\nprice * 3 +5", timeout=10),
                         f"{again!r} {driver.execute(DOC_TEXT)!r}")
            driver.close()
            app.process.send_signal(signal.SIGTERM)
            checks.check("SIGTERM quits with exit code 0", app.wait(30) == 0, app.output()[-500:])


if __name__ == "__main__":
    run(main)
