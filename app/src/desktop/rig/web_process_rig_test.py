"""The pages' one web process under the rig: every window's page runs in the same WebKit web
process, and when that process ends every window loads its page again and works.
    rig.sh python3 web_process_rig_test.py <pellan-rig-app>"""

import os
import signal

from rigkit import (MAIN_TITLE, Program, WebDriver, attach_main_page, run, shown, switch_to, wait_for,
                    web_processes, write_sheet)


def main(checks, binary):
    write_sheet("Rent", "rent = 800\nrent * 12")
    with Program(binary) as app:
        checks.check("the main window shows", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        checks.check("a first run opens the cheatsheet", bool(shown("^Pellan Cheatsheet$", timeout=15)))
        driver = attach_main_page(app)
        titles = ["Pellan", "Pellan Cheatsheet", "Quick calc"]
        # The quick panel's page loads hidden: wait until all three pages are there.
        pages = wait_for(lambda: all(switch_to(driver, title, timeout=2) for title in titles), timeout=20)
        checks.check("the main window, the cheatsheet and the quick panel have their pages", bool(pages))
        processes = wait_for(lambda: web_processes(app.process.pid), timeout=10)
        checks.check("one web process runs every page", len(processes) == 1, processes)

        for title in titles:
            switch_to(driver, title)
            driver.execute("window.rigBefore = true")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        # The automation session ends with the process it drove: a new one sees the pages.
        driver.close()
        wait_for(lambda: web_processes(app.process.pid), timeout=20)
        driver = WebDriver(app)

        def page_back(title):
            try:
                return switch_to(driver, title, timeout=2) and driver.execute(
                    "return !window.rigBefore && !!window.__PELLAN__ && document.readyState === 'complete'")
            except RuntimeError:
                return False  # a page is still loading
        for title in titles:
            checks.check(f"after the web process ended, the page of “{title}” loads again",
                         bool(wait_for(lambda: page_back(title), timeout=30)), app.output()[-800:])
        switch_to(driver, "Pellan")
        shown_results = wait_for(lambda: driver.execute(
            "return [...document.querySelectorAll('.cm-pellan-result')].map((b) => b.textContent)"), timeout=20)
        checks.check("the main window shows its sheet's results again", shown_results == ["800", "9,600"],
                     shown_results)
        answer = driver.call("evaluate", {"src": "2 + 3", "sheetId": None})
        checks.check("its calls reach the program again", (answer.get("ok") or [{}])[0].get("display") == "5", answer)
        checks.check("the program still runs", app.process.poll() is None)


if __name__ == "__main__":
    run(main)
