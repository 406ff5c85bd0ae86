"""The shell's real-window checks: the test program's page renders from its asset table,
calls and events cross the bridge unchanged, the policy blocks what it must, a second
start hands over, and the clipboard holds what a page wrote.
    rig.sh python3 shell_rig_test.py <pellan-shell-test-app> <pellan-shell-release-app>"""

import json
import os
import socket
import subprocess
import time

from rigkit import (ALT, CONTROL, Program, WebDriver, active_window, answer_window, clipboard, drag, hold_key,
                    key, pixel, run, screenshot, shown, visible_windows, wait_for, web_processes, window_geometry,
                    window_state)

TITLE = "Pellan Shell Rig"
# Text from disk can hold anything; these are the characters that break script text.
TRICKY = "quote \" apostrophe ' sep \u2028 para \u2029 end </script><!-- \\ ${x} `tick`"


def fire_and_forget(driver, command):
    """A call during which the program ends or starts again: its session may go with it."""
    try:
        driver.execute("window.__PELLAN__.invoke(arguments[0]); return true;", command)
    except RuntimeError:
        pass


def answer_dialog(driver, command, args, title, steps):
    """Makes a call that opens a dialog, answers the dialog as a user would, and returns
    what the call answered."""
    driver.start_call(command, args, slot="dialogAnswer")
    answered = answer_window(title, steps)
    if answered is not True:
        return answered
    return driver.call_answer("dialogAnswer", timeout=10)


def check_hotkeys(checks, driver, window_id):
    def visible_and_active():
        time.sleep(0.5)
        return driver.call("window", {"op": "visible"}).get("ok"), active_window() == window_id

    registered = driver.call("hotkey", {"key": "space"})
    driver.call("window", {"op": "focus"})
    before = visible_and_active()
    key("ctrl+alt+space")
    pressed_once = visible_and_active()
    key("ctrl+alt+space")
    pressed_twice = visible_and_active()
    checks.check("the global key grab hides the focused window it toggles, despite the grab's focus blip,"
                 " and shows it again", registered == {"ok": None} and before == (True, True)
                 and pressed_once[0] is False and pressed_twice == (True, True),
                 f"{registered} {before} {pressed_once} {pressed_twice}")

    with hold_key("F7", CONTROL | ALT):
        refused = driver.call("hotkey", {"key": "F7"})
        free = driver.call("hotkey", {"key": "F8"})
    checks.check("a combination another program holds is refused with its cause; another still registers",
                 "another program holds" in refused.get("error", "") and free == {"ok": None},
                 f"{refused} {free}")
    driver.call("hotkey", {"key": "space", "register": False})
    driver.call("hotkey", {"key": "F8", "register": False})


def main(checks, binary, release_binary):
    app = Program(binary, "--hidden")
    try:
        checks.check("the program starts and runs its setup", app.wait_for_output("rig: set up"), app.output())
        checks.check("a window created hidden stays hidden", not visible_windows(TITLE))

        second = subprocess.run([binary, "--from-second-start"], capture_output=True, text=True, timeout=30)
        checks.check("a second start exits 0", second.returncode == 0, f"{second.returncode} {second.stderr}")
        windows = shown(TITLE)
        checks.check("a second start shows the first instance's window", bool(windows))
        checks.check("the first instance received the second start's arguments",
                     app.wait_for_output("rig: second start with 2 arguments", timeout=5), app.output())

        driver = WebDriver(app)
        ready = wait_for(lambda: driver.execute(
            "return document.getElementById('status').textContent === 'bridge ready'"), timeout=15)
        checks.check("the test page's module script runs", ready)

        time.sleep(0.5)  # let the window manager finish drawing the frame
        shot = screenshot("shell-rig.png")
        if windows:
            x, y, width, height = window_geometry(windows[0])
            header = pixel(shot, x + width // 2, y + 10)
            swatch = pixel(shot, x + width // 2, y + 180)
            checks.check("the screenshot shows the page's header and swatch",
                         header == (0x2f, 0x6f, 0x8f) and swatch == (0xe0, 0x7a, 0x3f), f"{header} {swatch} in {shot}")

        args = {"text": TRICKY, "nested": {"list": [1, 2.5, None, True, "\u2028"]}}
        answer = driver.call("echo", args)
        checks.check("a call reaches a test command and its answer arrives intact", answer == {"ok": args}, answer)
        # Short texts and texts that begin beyond ASCII travel another way through the UTF-8 check.
        for text in (TRICKY, "“Shift+KeyK” needs Ctrl", "é", "no", ""):
            refusal = driver.call("refuse", {"text": text})
            checks.check(f"a refusal arrives as the command's own text: {text!r}", refusal == {"error": text}, refusal)
        unknown = driver.call("no_such_command")
        checks.check("an unknown command is refused by the shell",
                     unknown == {"error": "Command no_such_command not found"}, unknown)
        label = driver.call("who_am_i")
        checks.check("the calling window's label comes from the shell", label == {"ok": "main"}, label)
        later = driver.call("later")
        checks.check("an answer from another thread after a timer arrives", later == {"ok": "later"}, later)

        driver.execute_async("window.listening.then(() => done(true))")
        driver.call("emit_back", {"payload": args})
        driver.call("emit_tricky")
        received = wait_for(lambda: (lambda r: r if len(r) >= 2 else None)(driver.execute("return window.received")),
                            timeout=5)
        checks.check("an event payload from the page comes back unchanged",
                     bool(received) and received[0] == args, received)
        checks.check("an event payload with quotes, U+2028 and </script> arrives unchanged",
                     bool(received) and received[1] == {"text": TRICKY}, received)

        policy = driver.execute_async(
            "window.fetchResult.then((f) => done({ inline: window.inlineRan === undefined,"
            " dynamic: window.dynamicInlineRan === undefined, fetch: f, violations: window.violations }));")
        checks.check("an inline script is blocked by the policy",
                     policy["inline"] and policy["dynamic"]
                     and {"directive": "script-src-elem", "blocked": "inline"} in policy["violations"], policy)
        checks.check("a fetch to another origin is blocked by the policy",
                     policy["fetch"].startswith("blocked")
                     and any(v["directive"] == "connect-src" for v in policy["violations"]), policy)
        opened = driver.execute("return window.open('https://example.invalid/') === null")
        driver.execute("location.href = 'https://example.invalid/elsewhere'")
        time.sleep(0.5)
        driver.execute("location.href = 'file:///etc/hostname'")
        time.sleep(0.5)
        still = driver.execute("return location.href")
        checks.check("navigation away and new windows are refused",
                     opened and still == "pellan://app/index.html", f"{opened} {still}")

        if windows:
            window_id = windows[0]

            def op(name, **args):
                return driver.call("window", {"op": name, **args})

            op("always_on_top", on=True)
            op("skip_taskbar", on=True)
            op("theme", on=True)
            time.sleep(0.3)
            flags_on = window_state(window_id)
            op("always_on_top", on=False)
            op("skip_taskbar", on=False)
            op("theme", on=False)
            time.sleep(0.3)
            flags_off = window_state(window_id)
            checks.check("keep on top, the taskbar button and the theme reach the window's X properties",
                         "_NET_WM_STATE_ABOVE" in flags_on and "_NET_WM_STATE_SKIP_TASKBAR" in flags_on
                         and '"dark"' in flags_on and "_NET_WM_STATE_ABOVE" not in flags_off
                         and "_NET_WM_STATE_SKIP_TASKBAR" not in flags_off and '"dark"' not in flags_off,
                         f"{flags_on} / {flags_off}")

            op("move", x=300, y=200)
            time.sleep(0.3)
            moved = window_geometry(window_id)
            checks.check("a window moves to a position in physical pixels (its frame's corner)",
                         300 <= moved[0] <= 310 and 200 <= moved[1] <= 240, moved)

            op("hide")
            hidden = (op("visible"), bool(visible_windows(TITLE)))
            op("show")
            op("focus")
            time.sleep(0.3)
            back = (op("visible"), op("focused"), active_window() == window_id)
            op("minimize")
            time.sleep(0.3)
            iconic = window_state(window_id)
            op("unminimize")
            op("focus")
            time.sleep(0.3)
            checks.check("hide, show, focus and minimize do what they say, and the queries agree",
                         hidden == ({"ok": False}, False) and back == ({"ok": True}, {"ok": True}, True)
                         and "Iconic" in iconic and op("focused") == {"ok": True},
                         f"{hidden} {back} {iconic}")

        forbidden = driver.call("plugin:window|forbidden")
        missing = driver.call("plugin:window|hide")
        checks.check("the permission check refuses a shell call, and a call the shell lacks is not found",
                     forbidden == {"error": "Command plugin:window|forbidden not allowed by ACL"}
                     and missing == {"error": "Command plugin:window|hide not found"}, f"{forbidden} {missing}")

        entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "app.pellan.shell-rig.desktop")
        on = driver.call("autostart", {"enabled": True})
        try:
            with open(entry) as f:
                exec_lines = [line for line in f.read().splitlines() if line.startswith("Exec=")]
        except OSError as e:
            exec_lines = [str(e)]
        off = driver.call("autostart", {"enabled": False})
        checks.check("launch at login writes an autostart entry that runs this program, and removes it",
                     on == {"ok": True} and exec_lines == [f"Exec={os.path.realpath(binary)} --autostart"]
                     and off == {"ok": False} and not os.path.exists(entry), f"{on} {exec_lines} {off}")

        if windows:
            before = window_geometry(windows[0])
            # On the header itself, in its padding above the heading: a press on the heading is the heading's.
            grab_x, grab_y = before[0] + before[2] // 2, before[1] + 6
            drag(grab_x, grab_y, 120, 60)
            after = window_geometry(windows[0])
            checks.check("pressing on a drag region moves the window",
                         abs(after[0] - before[0] - 120) <= 4 and abs(after[1] - before[1] - 60) <= 4,
                         f"{before} -> {after}")

        if windows:
            check_hotkeys(checks, driver, windows[0])

        version = driver.execute_async("window.__PELLAN__.version().then(done, (e) => done('failed: ' + e))")
        home = driver.execute_async("window.__PELLAN__.homeDir().then(done, (e) => done('failed: ' + e))")
        checks.check("the page reads the version and the home folder",
                     version == "0.0.1-rig" and home == os.environ["HOME"], f"{version} {home}")

        text = "copied ✓ «" + TRICKY + "»"
        wrote = driver.execute_async(
            "window.__PELLAN__.writeClipboard(arguments[0]).then(() => done('ok'), (e) => done('failed: ' + e))", text)
        pasted = clipboard()
        checks.check("the clipboard write is read back with xclip", wrote == "ok" and pasted == text,
                     f"{wrote} {pasted!r}")

        folder = os.path.join(os.environ["RIG_DIR"], "picked folder")
        os.makedirs(folder)
        picked = answer_dialog(driver, "pick_folder", {}, "Choose a folder",
                               [["key", "ctrl+l"], ["type", folder], ["key", "Return"]])
        checks.check("the folder picker answers with the folder the user chose", picked == {"ok": folder}, picked)
        yes = answer_dialog(driver, "ask", {"text": "Restart now?"}, "Rig question", [["key", "Return"]])
        closed = answer_dialog(driver, "ask", {"text": "Restart now?"}, "Rig question", [["key", "Escape"]])
        checks.check("a message box answers with the button chosen, and closing it with the last",
                     yes == {"ok": 0} and closed == {"ok": 1}, f"{yes} {closed}")

        fire_and_forget(driver, "restart")
        restarted = wait_for(lambda: app.output().count("rig: set up") == 2, timeout=20)
        again = subprocess.run([binary], capture_output=True, text=True, timeout=30)
        checks.check("a restart runs the program again, still the single instance",
                     restarted and again.returncode == 0 and app.process.poll() is None,
                     f"{restarted} {again.returncode} {app.output()[-300:]}")
        driver.close()
        driver = WebDriver(app)
        wait_for(lambda: driver.execute("return document.getElementById('status').textContent === 'bridge ready'"),
                 timeout=15)

        # The program ends while the call is under way: nothing waits for its answer.
        fire_and_forget(driver, "quit")
        code = app.wait(15)
        checks.check("the program quits with exit code 0", code == 0, f"{code}")
        state_file = os.path.join(os.environ["XDG_CONFIG_HOME"], "app.pellan.shell-rig", ".window-state.json")
        try:
            with open(state_file) as f:
                saved = json.load(f)
        except OSError as e:
            saved = str(e)
        checks.check("the main window's state is saved at exit",
                     isinstance(saved, dict) and saved.get("main", {}).get("width", 0) > 0, saved)

        driver.close()
        with Program(release_binary, log_name="release.log") as release:
            started = release.wait_for_output("rig: set up")
            host, port = release.inspector.split(":")
            try:
                socket.create_connection((host, int(port)), timeout=5).close()
                listening = True
            except OSError:
                listening = False
            checks.check("a release build opens no automation port, even when asked",
                         started and not listening and release.process.poll() is None, release.output()[-300:])
            webs = wait_for(lambda: web_processes(release.process.pid), timeout=10) or []
            checks.check("the page's web process collects its whole JavaScript heap each time",
                         bool(webs) and "JSC_useGenerationalGC=0" in process_environment(webs[0]), webs)
            checks.check("the page's web process runs without JavaScriptCore's optimizing compilers",
                         bool(webs) and "JSC_useDFGJIT=0" in process_environment(webs[0]), webs)
            release.process.terminate()
            checks.check("SIGTERM ends the program through its normal exit", release.wait(15) == 0,
                         f"{release.process.returncode}")
    finally:
        app.stop()
        log = os.path.join(os.environ.get("RIG_ARTIFACTS", "."), "shell-rig-app.log")
        with open(log, "w") as f:
            f.write(app.output())


def process_environment(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f.read().decode(errors="replace").split("\0")
    except OSError:
        return []


if __name__ == "__main__":
    run(main)
