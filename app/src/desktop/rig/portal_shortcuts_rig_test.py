"""The global shortcuts of a Wayland session (XDG_SESSION_TYPE=wayland on the rig's X
display) through a stand-in desktop portal with GlobalShortcuts: the program names itself
app.pellan.pellan, binds both shortcuts in one session with the settings' texts as
preferred triggers and takes no X11 grab; the portal's Activated signal for the quick one
shows Quick Calc, which takes the activation token it carries, and a second one hides it;
suspending closes the session and resuming binds again, as does a changed shortcut.
`pellan --shortcut quick` as a second start toggles Quick Calc, whose window takes the
start's startup id. Without the portal's shortcuts the program keeps its X11 grabs,
`--shortcut show` still reaches it, and the General tab tells the user to bind a custom
shortcut to those commands.
    rig.sh python3 portal_shortcuts_rig_test.py <pellan-rig-app>"""

import os
import subprocess

from rigkit import (MAIN_TITLE, DesktopPortal, Program, WebDriver, active_window, key, managed_window,
                    quick_panel_toggles, run, screenshot, shown, stays, switch_to, visible_windows, wait_for,
                    window_geometry, write_settings)

WAYLAND = {"XDG_SESSION_TYPE": "wayland"}
QUICK = "ctrl+alt+shift+space"
DEFAULT_TRIGGERS = {"show": "CTRL+ALT+space", "quick": "CTRL+ALT+SHIFT+space"}


def panel():
    return visible_windows("^Quick Calc$")


def startup_id(window):
    out = subprocess.run(["xprop", "-id", window, "_NET_STARTUP_ID"], capture_output=True, text=True).stdout
    return out.split("=", 1)[1].strip().strip('"') if "=" in out else None


def second_start(binary, *args, token=None):
    env = {**os.environ, **WAYLAND}
    if token:
        env["DESKTOP_STARTUP_ID"] = token
    return subprocess.run([binary, *args], env=env, capture_output=True, text=True, timeout=60)


def main(checks, binary):
    # Not a first run, so no cheatsheet takes the focus.
    write_settings({"hideOnBlur": False})

    with DesktopPortal(shortcuts=True) as portal:
        checks.check("the stand-in portal owns its name", portal.next("ready") == {"ready": True})
        with Program(binary, env=WAYLAND) as app:
            windows = shown(MAIN_TITLE, timeout=40)
            checks.check("the program shows its main window", bool(windows), app.output()[-800:])
            if not windows:
                return
            registered = portal.next("registered")
            checks.check("it names itself to the portal by its desktop file's id",
                         registered == {"registered": "app.pellan.pellan"}, registered)
            session = portal.next("session")
            bound = portal.next("bound")
            checks.check("it binds both shortcuts in one portal session, the settings' texts as triggers",
                         bool(session) and bound == {"bound": DEFAULT_TRIGGERS, "session": session.get("session")},
                         f"{session} {bound} {app.output()[-800:]}")
            key(QUICK)
            checks.check("it takes no X11 grab: the keys typed on the X display show nothing",
                         stays(lambda: not panel(), seconds=1.5))

            token = "portal-press-1_TIME2345"
            shows, hides, seen = quick_panel_toggles(lambda: portal.activate("quick", token))
            checks.check("the portal's Activated for the quick shortcut shows Quick Calc, focused", shows,
                         f"{seen} {app.output()[-800:]}")
            panel_window = subprocess.run(["xdotool", "search", "--name", "^Quick Calc$"], capture_output=True,
                                          text=True).stdout.split()
            checks.check("the panel takes the activation token the desktop gave",
                         bool(panel_window) and startup_id(panel_window[0]) == token, panel_window)
            checks.check("a second one hides it", hides)

            driver = WebDriver(app)
            switch_to(driver, "Pellan")
            checks.check("the shortcuts reach everywhere", driver.call("shortcut_reach") == {"ok": "everywhere"})
            suspended = driver.call("suspend_shortcuts", {"suspended": True})
            closed = portal.next("closed")
            checks.check("suspending closes the session's bindings",
                         suspended == {"ok": None} and closed == {"closed": session.get("session")},
                         f"{suspended} {closed}")
            resumed = driver.call("suspend_shortcuts", {"suspended": False})
            again = portal.next("bound")
            checks.check("resuming binds both again, in a new session",
                         resumed == {"ok": None} and bool(again) and again.get("bound") == DEFAULT_TRIGGERS and
                         again.get("session") != session.get("session"), f"{resumed} {again}")

            changed = driver.call("update_settings", {"patch": {"shortcutQuick": "Control+Alt+KeyK"}})
            rebound = portal.next("bound")
            checks.check("a changed shortcut binds again with its new trigger",
                         "ok" in changed and bool(rebound) and
                         rebound.get("bound") == {"show": "CTRL+ALT+space", "quick": "CTRL+ALT+k"},
                         f"{changed} {rebound}")
            portal.activate("quick")
            opened = wait_for(panel, timeout=10)
            checks.check("the rebound quick shortcut shows Quick Calc", bool(opened))
            if opened:
                wait_for(lambda: active_window() == opened[0], timeout=5)
                portal.activate("quick")
                wait_for(lambda: not panel(), timeout=5)

            # The desktop's own custom shortcut runs the command: a second start.
            token = "rig-launch-1_TIME12345"
            ended = second_start(binary, "--shortcut", "quick", token=token)
            opened = wait_for(panel, timeout=10)
            checks.check("`pellan --shortcut quick` as a second start ends at once and shows Quick Calc, focused",
                         ended.returncode == 0 and bool(opened) and
                         bool(wait_for(lambda: active_window() == opened[0], timeout=5)),
                         f"{ended.returncode} {ended.stderr[-500:]} {opened} {app.output()[-500:]}")
            if opened:
                checks.check("the window it shows takes the start's startup id", startup_id(opened[0]) == token,
                             startup_id(opened[0]))
            ended = second_start(binary, "--shortcut", "quick")
            checks.check("a second one hides it again",
                         ended.returncode == 0 and bool(wait_for(lambda: not panel(), timeout=5)))
            checks.check("the main window stayed as it was: only the shortcut acted",
                         bool(visible_windows(MAIN_TITLE)))

    # A Wayland session whose desktop has no portal shortcuts: XWayland's grabs and the
    # desktop's custom shortcuts are what is left. The default shortcuts again.
    write_settings({"hideOnBlur": False})
    with Program(binary, env=WAYLAND, log_name="no-portal.log") as app:
        windows = shown(MAIN_TITLE, timeout=40)
        checks.check("without the portal the program starts with no refusal",
                     bool(windows) and "pellan: " not in app.output(), app.output()[-800:])
        if not windows:
            return
        main_id = windows[0]
        wait_for(lambda: active_window() == main_id, timeout=10)
        key(QUICK)
        opened = wait_for(panel, timeout=10)
        checks.check("its X11 grab still answers the quick shortcut", bool(opened))
        if opened:
            wait_for(lambda: active_window() == opened[0], timeout=5)
            key(QUICK)
            wait_for(lambda: not panel(), timeout=5)
        wait_for(lambda: active_window() == main_id, timeout=5)
        ended = second_start(binary, "--shortcut", "show")
        checks.check("`pellan --shortcut show` hides the focused main window",
                     ended.returncode == 0 and bool(wait_for(lambda: not visible_windows(MAIN_TITLE), timeout=5)),
                     f"{ended.returncode} {ended.stderr[-500:]}")
        ended = second_start(binary, "--shortcut", "show")
        checks.check("and shows it again", ended.returncode == 0 and bool(wait_for(
            lambda: visible_windows(MAIN_TITLE) and active_window() == main_id, timeout=10)))

        driver = WebDriver(app)
        switch_to(driver, "Pellan")
        checks.check("the shortcuts reach only the program's own windows",
                     driver.call("shortcut_reach") == {"ok": "own-windows"})
        driver.call("open_settings")
        settings = wait_for(lambda: managed_window("^Pellan Settings$"), timeout=15)
        switch_to(driver, "Settings")
        note = wait_for(lambda: driver.execute(
            "const n = document.querySelector('.shortcut-reach'); return n && !n.hidden && n.textContent"),
            timeout=10)
        checks.check("the General tab says to bind a custom shortcut to `pellan --shortcut show` or `quick`",
                     bool(note) and "“pellan --shortcut show” or “pellan --shortcut quick”" in note, note)
        if settings:
            print(f"# {screenshot('portal-shortcuts-general-tab.png', window_geometry(settings))}", flush=True)


if __name__ == "__main__":
    run(main)
