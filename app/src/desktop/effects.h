// The setting effects: the groups of settings that act on the system (shortcuts, launch at
// login, tray icon and taskbar button, keep on top, window theme, update checks).
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/settings.h"

namespace pellan {

struct SettingEffect {
    std::string_view name;  // only for start-up log lines
    bool (*changed)(const Settings& old_settings, const Settings& new_settings);
    Expected<void> (*apply)(shell::AppHandle& app, const Settings& settings);
};

Expected<void> apply_shortcuts(shell::AppHandle& app, const Settings& settings);
Expected<void> apply_open_at_login(shell::AppHandle& app, const Settings& settings);
Expected<void> apply_menu_bar_icon(shell::AppHandle& app, const Settings& settings);
Expected<void> apply_keep_on_top(shell::AppHandle& app, const Settings& settings);
Expected<void> apply_theme(shell::AppHandle& app, const Settings& settings);
Expected<void> apply_update_checks(shell::AppHandle& app, const Settings& settings);

// The main window's taskbar button: hidden for `showIn` menubar while the tray icon is on
// screen, shown otherwise. "Couldn't change the taskbar button: {error}".
Expected<void> apply_taskbar_button(shell::AppHandle& app, const Settings& settings);
// A tray host started or went away: the taskbar button follows at once, and a hidden main
// window left without an icon is shown minimized. On the main thread.
void follow_tray_host(shell::AppHandle& app);

// The table order is the order of application; its reverse is the order of roll-back.
extern const std::array<SettingEffect, 6> setting_effects;

// Every effect once with the loaded settings; failures go to standard error, none stops.
void apply_all_effects(shell::AppHandle& app, const Settings& settings);

// Applies the changed effects with `new_settings`; at the first failure re-applies those
// reached, the failing one first, with `old_settings` and returns the failure's text.
Expected<void> apply_changed_effects(shell::AppHandle& app, const Settings& old_settings,
                                     const Settings& new_settings);

// Re-applies every changed effect with `old_settings`, in reverse order.
void revert_effects(shell::AppHandle& app, const Settings& old_settings, const Settings& new_settings);

std::vector<const SettingEffect*> changed_effects(const Settings& old_settings, const Settings& new_settings);

}  // namespace pellan
