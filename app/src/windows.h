// The program's windows as start-up, the single-instance guard and the window events
// need them: showing and keeping reachable the main window, and opening the cheatsheet.
#pragma once

#include <optional>
#include <string_view>

#include "app/shell/shell.h"
#include "app/src/settings.h"

namespace pellan {

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view cheatsheet_label = "cheatsheet";
inline constexpr std::string_view tray_icon_id = "pellan";

// The frame theme a window is built with: none follows the system.
std::optional<shell::Theme> window_theme(Theme theme);

// Whether the shell holds the program's tray icon; without it, the taskbar button is the
// only way back to a main window that is not on screen.
bool has_tray_icon(shell::AppHandle& app);

// Unminimizes, shows and focuses the main window.
void show_main(shell::AppHandle& app);
// Hides the main window, or, without a tray icon, shows it minimized.
void hide_main(shell::AppHandle& app, shell::Window& main);
// A hidden main window without a tray icon is shown minimized.
void keep_main_reachable(shell::AppHandle& app);

// Brings the cheatsheet forward, or builds it; "Couldn't open the cheatsheet: {error}".
shell::Status open_cheatsheet_window(shell::AppHandle& app);

// The window-event handler: closing the main window hides it while the tray icon exists
// and quits the program otherwise.
void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace pellan
