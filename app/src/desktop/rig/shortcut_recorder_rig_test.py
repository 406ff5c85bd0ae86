"""The shortcut recorder under X11 in the real program, with keys held and let go one at a
time: the prompt shows exactly the modifiers still held, whatever flags X11 puts on a
modifier's own key-up; and a combination without Ctrl, Alt or Super is refused by the
backend in the words of Linux, naming the Super key.
    rig.sh python3 shortcut_recorder_rig_test.py <pellan-rig-app>"""

import time

from rigkit import (MAIN_TITLE, Program, activate, attach_main_page, click, managed_window, run, screenshot, shown,
                    switch_to, wait_for, window_geometry, xdotool)

PROMPT = "return document.querySelector('.recorder').textContent"
FIELD_ERROR = ("const e = document.querySelector('.recorder').closest('.row-wrap').querySelector('.field-error');"
               "return e.hidden ? null : e.textContent")

# Each step: what xdotool does, then the prompt it leaves.
STEPS = [
    (("keydown", "ctrl"), "Ctrl+…"),
    (("keydown", "alt"), "Ctrl+Alt+…"),
    (("keyup", "alt"), "Ctrl+…"),
    (("keyup", "ctrl"), "Press keys…"),
    (("keydown", "shift"), "Shift+…"),
    (("keyup", "shift"), "Press keys…"),
    (("keydown", "ctrl", "keydown", "shift"), "Ctrl+Shift+…"),
    (("keyup", "ctrl"), "Shift+…"),
    (("keyup", "shift"), "Press keys…"),
]


def main(checks, binary):
    with Program(binary, log_name="shortcut-recorder.log") as app:
        checks.check("the program shows its main window", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
        driver = attach_main_page(app)
        opened = driver.call("open_settings")
        built = switch_to(driver, "Settings") and wait_for(
            lambda: driver.execute("return document.querySelectorAll('.recorder').length") == 2, timeout=15)
        if not checks.check("the settings window opens with its recorders", opened == {"ok": None} and built, opened):
            return
        settings_window = managed_window("^Pellan Settings$")
        activate(settings_window)
        time.sleep(0.3)

        def start_recording():
            wx, wy, _, _ = window_geometry(settings_window)
            x, y = driver.execute("const r = document.querySelector('.recorder').getBoundingClientRect();"
                                  "return [r.x + r.width / 2, r.y + r.height / 2]")
            click(wx + x, wy + y)
            return wait_for(lambda: driver.execute(PROMPT) == "Press keys…", timeout=5)

        checks.check("a click starts the recording", start_recording())
        seen = []
        for actions, prompt in STEPS:
            xdotool(*actions)
            shown_prompt = wait_for(lambda: driver.execute(PROMPT) == prompt, timeout=3) and prompt
            seen.append((" ".join(actions), shown_prompt or driver.execute(PROMPT)))
            if not shown_prompt:
                screenshot("recorder-prompt.png")
        checks.check("the prompt follows every key held and let go", all(p == w for (_, p), (_, w) in
                                                                          zip(seen, STEPS)), seen)
        # Releasing Alt while Ctrl is held, as the user tries it.
        checks.check("releasing Alt while recording shows «Ctrl+…»", seen[2] == ("keyup alt", "Ctrl+…"), seen[2])
        still = driver.execute("return document.querySelector('.recorder').getAttribute('aria-pressed')")
        checks.check("letting go of modifiers records nothing and goes on recording", still == "true", still)

        # Shift+K passes the recorder; the backend refuses it, naming the Super key.
        xdotool("keydown", "shift", "key", "k", "keyup", "shift")
        refusal = wait_for(lambda: driver.execute(FIELD_ERROR), timeout=10)
        checks.check("a shortcut without Ctrl, Alt or Super is refused with Linux's name of the key",
                     refusal == "“Shift+KeyK” needs Ctrl, Alt or Super: without one it would block typing in "
                                "other apps", refusal)
        shown_again = driver.execute(PROMPT)
        checks.check("the old shortcut stays", shown_again == "Ctrl+Alt+Space", shown_again)


if __name__ == "__main__":
    run(main)
