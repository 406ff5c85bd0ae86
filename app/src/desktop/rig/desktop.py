"""What the program's real-window tests share: finding a page among the WebDriver
handles, the window manager's view of a window, calls left running while the rig answers
a dialog, the autostart entry, and the sheets-folder picker answered as a user would."""

import os
import subprocess
import time

from webdriver import WebDriver, visible_windows, wait_for


PAGE_OF = {"Pellan": "index.html", "Settings": "settings.html", "Pellan Cheatsheet": "cheatsheet.html",
           "Quick calc": "quick.html"}


def switch_to(driver, title, timeout=15):
    """Makes the page of the window called `title` the driver's; False when there is none.
    Pages are told apart by their file, since the main page's title follows its sheet."""
    page = PAGE_OF.get(title, title)

    def found():
        try:
            for handle in driver.session_call("GET", "/window/handles"):
                driver.session_call("POST", "/window", {"handle": handle})
                path = driver.execute("return location.pathname")
                if (path.rsplit("/", 1)[-1] or "index.html") == page:
                    return True
        except RuntimeError:
            pass
        return False
    return wait_for(found, timeout=timeout, step=0.3)


def attach_main_page(app, timeout=20):
    """A WebDriver session on the program's main page, once its bridge is there."""
    driver = WebDriver(app)
    switch_to(driver, "Pellan", timeout=timeout)
    wait_for(lambda: driver.execute("return !!window.__PELLAN__"), timeout=15)
    return driver


def managed_window(name):
    """The X window the window manager manages for the toplevel called `name` (a regex)."""
    found = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True).stdout.split()
    for window in found:
        out = subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True).stdout
        if "window state:" in out:
            return window
    return None


def window_property(name, prop):
    """xprop's line for one property of the managed window `name`, or '' without one."""
    window = managed_window(name)
    if window is None:
        return ""
    return subprocess.run(["xprop", "-id", window, prop], capture_output=True, text=True).stdout


def start_call(driver, command, args=None, slot="rigCall"):
    """Starts a call in the driver's page and leaves its answer in window[slot]."""
    driver.execute(
        f"window.{slot} = null;"
        "window.__PELLAN__.invoke(arguments[0], arguments[1]).then("
        f"(v) => {{ window.{slot} = {{ ok: v === undefined ? null : v }}; }},"
        f"(e) => {{ window.{slot} = {{ error: e }}; }});"
        "return true;", command, args if args is not None else {})


def call_answer(driver, slot="rigCall", timeout=15):
    return wait_for(lambda: driver.execute(f"return window.{slot}"), timeout=timeout)


def record_events(driver, event, slot):
    """Keeps every payload of `event` the driver's page receives in window[slot]."""
    return driver.execute_async(
        f"window.{slot} = [];"
        f"window.__PELLAN__.listen(arguments[0], (e) => window.{slot}.push(e.payload))"
        ".then(() => done(true), (e) => done('failed: ' + e));", event)


def recorded(driver, slot):
    return driver.execute(f"return window.{slot}")


def autostart_entry():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "app.pellan.pellan.desktop")


def answer_folder_picker(folder, before_answer=None):
    """Waits for the sheets-folder picker and types `folder` into its location bar.
    `before_answer` runs while the picker is open; its value is returned, or what went wrong."""
    dialog = wait_for(lambda: visible_windows("^Choose a Sheets Folder$"), timeout=15)
    if not dialog:
        return "no picker appeared"
    seen = before_answer() if before_answer else True
    subprocess.run(["xdotool", "windowactivate", "--sync", dialog[0]], timeout=10)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "ctrl+l"], timeout=10)
    time.sleep(0.2)
    subprocess.run(["xdotool", "type", "--delay", "20", folder], timeout=30)
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "Return"], timeout=10)
    return seen


class OtherProgram:
    """A window of another program (xmessage), to take the focus away from ours."""

    def __init__(self, title="rig other program"):
        self.title = title
        self.process = subprocess.Popen(["xmessage", "-title", title, "-geometry", "300x100+1500+900", "another program"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_for(lambda: managed_window(f"^{title}$"), timeout=10)

    def focus(self):
        if self.window:
            subprocess.run(["xdotool", "windowactivate", "--sync", self.window], timeout=10)

    def stop(self):
        self.process.terminate()
        self.process.wait()
