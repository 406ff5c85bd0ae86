"""The real-window test kit. A test runs under app/rig/rig.sh (a private X display with
openbox and a D-Bus session), which also puts this package on PYTHONPATH; CMake registers
it beside the code it tests with pellan_rig_test. A new test adds only its own checks:

    from rigkit import MAIN_TITLE, Program, WebDriver, run, shown

    def main(checks, binary):
        with Program(binary) as app:  # --automation and an inspector port; stopped on the way out
            checks.check("the main window shows", bool(shown(MAIN_TITLE, timeout=30)), app.output()[-500:])
            driver = WebDriver(app)
            checks.check("the page answers", driver.call("get_settings").get("ok") is not None)

    if __name__ == "__main__":
        run(main)  # exits 1 if a check failed or none passed

    pellan_rig_test(my_rig LABEL shell COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/my_rig_test.py
                    $<TARGET_FILE:pellan-rig-app>)

Modules: program (launching), webdriver (the WebDriver client), display (windows, keys,
pointer, screenshots, clipboard, held keys), pellan (the program's folders, settings and
pages), tray (the fake tray host), portal (a stand-in desktop portal stating the colour
scheme), wayland (a weston session with XWayland), service (what the two D-Bus stand-ins
share; bus_script what their scripts share), waiting, checks. Screenshots go to $RIG_ARTIFACTS."""

from .checks import Checks, run
from .display import (ALT, CONTROL, SHIFT, OtherProgram, activate, active_window, answer_window, click, clipboard,
                      close_button, compositor_claim, drag, gone, hold_key, key, managed_window, mean_grey, pixel,
                      press_until_gone, rgb_pixels, screenshot, shown, stacking, type_text, visible_windows,
                      window_geometry, window_property, window_shaped, window_state, xdotool)
from .pellan import (DOC_TEXT, MAIN_TITLE, PAGE_OF, answer_folder_picker, attach_main_page, autostart_entry,
                     click_into_globals, config_folder, dark_outside_panel, quick_panel_box, quick_panel_toggles,
                     read_file, settings_record, sheets_folder, stored_globals, switch_to, type_at_sheet_end,
                     write_settings, write_sheet)
from .portal import DARK, LIGHT, NO_PREFERENCE, DesktopPortal
from .program import Program, descendants, web_processes
from .tray import TrayHost
from .waiting import stays, wait_for
from .wayland import Weston
from .webdriver import WebDriver
