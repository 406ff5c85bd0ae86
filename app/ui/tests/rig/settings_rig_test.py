"""The settings page in the real shell (WebKitGTK), loaded into the rig's window: a click on
the show shortcut's recorder starts recording with the focus on it, and real X key presses
show the held modifiers and record Ctrl+Alt+K.
    rig.sh python3 settings_rig_test.py <pellan-pages-rig-app>"""

import json

from rigkit import Program, WebDriver, click, run, shown, wait_for, window_geometry, xdotool
from theme_rig_test import settings


def main(checks, binary):
    answers = {
        "get_settings": settings("light"),
        "evaluate": [],
        "suspend_shortcuts": None,
        "update_settings": {**settings("light"), "shortcutShow": "Control+Alt+KeyK"},
    }
    with Program(binary, "--answers=" + json.dumps(answers)) as app:
        checks.check("the rig program starts", app.wait_for_output("pages rig: set up"), app.output())
        driver = WebDriver(app)
        wait_for(lambda: driver.execute("return document.readyState") == "complete", timeout=15)
        driver.execute("location.href = '/settings.html'")
        built = wait_for(lambda: driver.execute("return document.querySelectorAll('.recorder').length") == 2,
                         timeout=15)
        checks.check("the settings page builds its tabs", built, driver.execute("return document.body.innerText"))

        def label():
            return driver.execute("return document.querySelector('.recorder').textContent")

        # The rig's window takes the title of the page it shows.
        wx, wy, _, _ = window_geometry(shown("^Settings$")[0])
        x, y = driver.execute("const r = document.querySelector('.recorder').getBoundingClientRect();"
                              "return [r.x + r.width / 2, r.y + r.height / 2]")
        click(wx + x, wy + y)
        checks.check("a click starts recording", wait_for(lambda: label() == "Press keys…", timeout=5), label())
        focused = driver.execute("return document.activeElement && document.activeElement.className")
        checks.check("the recording recorder has the focus", focused == "recorder recording", focused)
        xdotool("keydown", "ctrl", "keydown", "alt")
        checks.check("the held modifiers show", wait_for(lambda: label() == "Ctrl+Alt+…", timeout=5), label())
        xdotool("key", "k", "keyup", "alt", "keyup", "ctrl")
        checks.check("Ctrl+Alt+K is recorded", wait_for(lambda: label() == "Ctrl+Alt+K", timeout=5), label())
        pressed = driver.execute("return document.querySelector('.recorder').getAttribute('aria-pressed')")
        checks.check("the recording has ended", pressed == "false", pressed)


if __name__ == "__main__":
    run(main)
