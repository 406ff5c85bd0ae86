"""The start of the real program as a returning user meets it: the first sheet comes to the
main window opened and calculated in the one reply the page's start asked for, the hidden
Quick Calc's page loads only after the main window's page has, and a Quick Calc shortcut
pressed before that still shows a panel that works.
    rig.sh python3 start_rig_test.py <pellan-rig-app>"""

from rigkit import (MAIN_TITLE, Program, WebDriver, attach_main_page, key, run, settings_record, shown, switch_to,
                    type_text, visible_windows, wait_for, write_settings, write_sheet)

QUICK_SHORTCUT = "ctrl+alt+shift+space"  # the default "Control+Alt+Shift+Space"

# When a page's document began to load, and when its load ended, on the wall clock (ms).
PAGE_TIMES = """
const nav = performance.getEntriesByType('navigation')[0];
return { origin: performance.timeOrigin, loaded: nav && nav.loadEventEnd ? performance.timeOrigin + nav.loadEventEnd : null };"""

SHOWN_RESULTS = "return [...document.querySelectorAll('.cm-pellan-result')].map((b) => b.textContent)"


def later_run():
    """Settings as an earlier run left them (no cheatsheet at start) and one sheet."""
    write_settings(settings_record())
    write_sheet("Rent", "rent = 800\nrent * 12\n")


def main(checks, binary):
    later_run()
    with Program(binary, log_name="start.log") as app:
        checks.check("the main window shows", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        driver = attach_main_page(app)
        results = wait_for(lambda: driver.execute(SHOWN_RESULTS) or None, timeout=20)
        checks.check("the first sheet shows its results", results == ["800", "9,600"], results)
        marks = driver.execute("return performance.getEntriesByType('mark').map((m) => m.name)")
        checks.check("its text and results came in the one reply of the page's start, with no evaluate of their own",
                     "pellan:first-results" in marks and "pellan:first-evaluate-sent" not in marks, marks)
        main_page = wait_for(lambda: (times := driver.execute(PAGE_TIMES))["loaded"] and times, timeout=20)
        quick = wait_for(lambda: switch_to(driver, "Quick calc", timeout=2) and driver.execute(PAGE_TIMES), timeout=20)
        checks.check("the hidden Quick Calc loads its page without being shown", bool(quick) and not visible_windows(
            "^Quick Calc$"), quick)
        checks.check("its page began to load only after the main window's page had loaded",
                     bool(quick and main_page) and quick["origin"] >= main_page["loaded"], f"{quick} {main_page}")

    later_run()
    with Program(binary, log_name="start-shortcut.log") as app:
        # At once: before the main window's page has loaded, let alone the panel's.
        checks.check("the main window shows again", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        key(QUICK_SHORTCUT, clear=True)
        checks.check("the quick shortcut at once shows Quick Calc", bool(wait_for(lambda: visible_windows(
            "^Quick Calc$"), timeout=10)))
        driver = WebDriver(app)
        switch_to(driver, "Quick calc")
        ready = wait_for(lambda: driver.execute("return !!document.getElementById('input') && !!window.__PELLAN__"),
                         timeout=15)
        checks.check("its page is there", bool(ready))
        quick = driver.execute(PAGE_TIMES)
        switch_to(driver, "Pellan")
        main_page = wait_for(lambda: (times := driver.execute(PAGE_TIMES))["loaded"] and times, timeout=20)
        checks.check("its page loaded for the shortcut, not a second after the main window's",
                     bool(main_page) and quick["origin"] < main_page["loaded"] + 1000, f"{quick} {main_page}")
        switch_to(driver, "Quick calc")
        type_text("2 + 3")
        shown_result = wait_for(lambda: driver.execute(
            "return document.getElementById('result').textContent.trim() || null") == "5", timeout=10)
        checks.check("the panel calculates what is typed into it", bool(shown_result),
                     driver.execute("return document.getElementById('result').textContent"))


if __name__ == "__main__":
    run(main)
