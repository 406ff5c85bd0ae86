// The program's four windows: showing, hiding and toggling the main window and the quick
// panel, opening the settings and cheatsheet windows, and the window events.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "app/shell/shell.h"
#include "app/src/sheets/settings.h"

namespace pellan {

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view quick_label = "quick";
inline constexpr std::string_view settings_label = "settings";
inline constexpr std::string_view cheatsheet_label = "cheatsheet";
inline constexpr std::string_view tray_icon_id = "pellan";

// The windows kept on top together: Settings and the cheatsheet are opened from the main
// window, and while it is kept on top they must stand above it, or they would open unseen.
inline constexpr std::array<std::string_view, 3> kept_on_top_together{main_label, settings_label, cheatsheet_label};

// How long the main window may be out of focus before hide-on-blur hides it.
inline constexpr std::chrono::milliseconds hide_on_blur_delay{150};

// The frame theme of a window, at its build and through the theme setting: none follows
// the system.
std::optional<shell::Theme> window_theme(Theme theme);

// Whether the shell holds the program's tray icon; without it, the taskbar button is the
// only way back to a main window that is not on screen.
bool has_tray_icon(shell::AppHandle& app);

// Unminimizes, shows and focuses the main window.
void show_main(shell::AppHandle& app);
// Hides the main window, or, without a tray icon, shows it minimized.
void hide_main(shell::AppHandle& app, shell::Window& main);
// Whether the window is on screen and has the focus; a query that fails counts as no.
bool is_visible_and_focused(shell::Window& window);

// Hides the main window when it is visible and focused, shows it otherwise: a window
// behind another application comes forward instead of going away.
void toggle_main(shell::AppHandle& app);
// A hidden main window without a tray icon is shown minimized.
void keep_main_reachable(shell::AppHandle& app);

// Places the quick panel on the monitor under the pointer, shows and focuses it, then tells
// its page it was shown. Without the panel (its build failed) these three do nothing.
void show_quick_panel(shell::AppHandle& app);
void hide_quick(shell::AppHandle& app);
// Hides the panel when it is visible and focused, shows it otherwise.
void toggle_quick_panel(shell::AppHandle& app);

// Brings the window forward, or builds it; "Couldn't open Settings: {error}" and
// "Couldn't open the cheatsheet: {error}".
shell::Status open_settings_window(shell::AppHandle& app);
shell::Status open_cheatsheet_window(shell::AppHandle& app);

// The window-event handler, on the main thread: the main window's close hides it while the
// tray icon exists and quits the program otherwise; the quick panel hides as it loses
// focus or is closed; the main window's focus loss starts a hide-on-blur check; the settings window's
// end resumes shortcuts its page left suspended.
void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// Checks after `hide_on_blur_delay`, off the main thread, whether the main window should
// hide; each focus loss starts its own check.
void spawn_hide_after_blur(shell::AppHandle& app);
// Hides the main window unless `hideOnBlur` is off by now, the sheets-folder picker is open
// or a window of the program has the focus again.
void hide_main_after_blur(shell::AppHandle& app);

}  // namespace pellan
