"""The settings page in the real shell (WebKitGTK), loaded into the rig's window: a click on
the show shortcut's recorder starts recording with the focus on it, and real X key presses
show the held modifiers and record Ctrl+Alt+K.
    rig.sh python3 settings_rig_test.py <pellan-ui-rig-app> <app/shell/test>"""

import json
import subprocess
import sys

from theme_rig_test import settings


def main(binary, shell_tests):
    sys.path.insert(0, shell_tests)
    from webdriver import Checks, Program, WebDriver, visible_windows, wait_for, window_geometry

    checks = Checks()
    answers = {
        "get_settings": settings("light"),
        "evaluate": [],
        "suspend_shortcuts": None,
        "update_settings": {**settings("light"), "shortcutShow": "Control+Alt+KeyK"},
    }
    app = Program(binary, "--answers=" + json.dumps(answers))
    driver = None
    try:
        checks.check("the rig program starts", app.wait_for_output("ui rig: set up"), app.output())
        driver = WebDriver(app)
        wait_for(lambda: driver.execute("return document.readyState") == "complete", timeout=15)
        driver.execute("location.href = '/settings.html'")
        built = wait_for(lambda: driver.execute("return document.querySelectorAll('.recorder').length") == 2,
                         timeout=15)
        checks.check("the settings page builds its tabs", built, driver.execute("return document.body.innerText"))

        def label():
            return driver.execute("return document.querySelector('.recorder').textContent")

        wx, wy, _, _ = window_geometry(visible_windows("Pellan")[0])
        x, y = driver.execute("const r = document.querySelector('.recorder').getBoundingClientRect();"
                              "return [r.x + r.width / 2, r.y + r.height / 2]")
        subprocess.run(["xdotool", "mousemove", str(int(wx + x)), str(int(wy + y)), "click", "1"], check=True)
        checks.check("a click starts recording", wait_for(lambda: label() == "Press keys…", timeout=5), label())
        focused = driver.execute("return document.activeElement && document.activeElement.className")
        checks.check("the recording recorder has the focus", focused == "recorder recording", focused)
        subprocess.run(["xdotool", "keydown", "ctrl", "keydown", "alt"], check=True)
        checks.check("the held modifiers show", wait_for(lambda: label() == "Ctrl+Alt+…", timeout=5), label())
        subprocess.run(["xdotool", "key", "k", "keyup", "alt", "keyup", "ctrl"], check=True)
        checks.check("Ctrl+Alt+K is recorded", wait_for(lambda: label() == "Ctrl+Alt+K", timeout=5), label())
        pressed = driver.execute("return document.querySelector('.recorder').getAttribute('aria-pressed')")
        checks.check("the recording has ended", pressed == "false", pressed)
    finally:
        if driver:
            driver.close()
        app.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
