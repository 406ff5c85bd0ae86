// The tray icon and its menu: the menu table, adding and removing the icon, and what
// each menu choice does.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"

namespace pellan {

struct TrayMenuLine {
    shell::TrayMenuEntry::Kind kind;
    std::string_view id;  // empty for separators and for the About entry, whose box the shell shows
    std::string_view text;
};

// The menu, top to bottom. Every item is enabled and has no accelerator.
inline constexpr std::array<TrayMenuLine, 10> tray_menu{{
    {shell::TrayMenuEntry::Kind::item, "show", "Show Pellan"},
    {shell::TrayMenuEntry::Kind::item, "quick", "Quick Calc"},
    {shell::TrayMenuEntry::Kind::item, "new-sheet", "New Sheet"},
    {shell::TrayMenuEntry::Kind::separator, "", ""},
    {shell::TrayMenuEntry::Kind::item, "cheatsheet", "Cheatsheet"},
    {shell::TrayMenuEntry::Kind::item, "settings", "Settings\u2026"},
    {shell::TrayMenuEntry::Kind::item, "check-updates", "Check for Updates\u2026"},
    {shell::TrayMenuEntry::Kind::about, "", "About Pellan"},
    {shell::TrayMenuEntry::Kind::separator, "", ""},
    {shell::TrayMenuEntry::Kind::item, "quit", "Quit Pellan"},
}};

inline constexpr std::string_view tray_tooltip = "Pellan";
inline constexpr std::string_view new_sheet_requested = "new-sheet-requested";

// The icon's 32 x 32 PNG, built into the program.
std::span<const unsigned char> tray_icon_png();

// Makes the icon exist or not. An existing icon is never rebuilt; a new one is built
// whole or not at all: "Couldn't add the tray icon: {error}".
Expected<void> set_tray_icon(shell::AppHandle& app, bool present);

// A menu choice, on the main thread; never waits. Unknown ids do nothing.
void handle_menu_event(shell::AppHandle& app, std::string_view id);

// The menu's window tasks, on a runtime worker: a failure goes to standard error.
void open_settings_from_menu(shell::AppHandle& app);
void open_cheatsheet_from_menu(shell::AppHandle& app);

}  // namespace pellan
