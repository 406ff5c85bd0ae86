// The setting effects' table, their apply operations and the passes over the table.
#include "app/src/desktop/effects.h"

#include <string>
#include <utility>

#include "app/src/common/text.h"
#include "app/src/desktop/shortcuts.h"
#include "app/src/desktop/tray.h"
#include "app/src/desktop/windows.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/update_loop.h"

namespace pellan {

namespace {

// Carries settings over to the system through a fixed table, each row pairing a comparison of two
// settings with an operation that applies one. Start-up runs every row and only prints failures,
// whereas a settings change runs the rows that differ and puts the old settings back in reverse
// order when one fails. The operations take the complete settings to reach, not a difference, so
// the same function serves to apply and to restore. A change of tray host goes round the table and
// refreshes just the taskbar button.
bool shortcuts_changed(const Settings& a, const Settings& b) {
    return a.shortcutShow != b.shortcutShow || a.shortcutQuick != b.shortcutQuick;
}
bool open_at_login_changed(const Settings& a, const Settings& b) { return a.openAtLogin != b.openAtLogin; }
bool show_in_changed(const Settings& a, const Settings& b) { return a.showIn != b.showIn; }
bool keep_on_top_changed(const Settings& a, const Settings& b) { return a.keepOnTop != b.keepOnTop; }
bool theme_changed(const Settings& a, const Settings& b) { return a.theme != b.theme; }
bool check_updates_changed(const Settings& a, const Settings& b) { return a.checkUpdates != b.checkUpdates; }

Expected<void> ok() { return {}; }

// The tray icon exists exactly when `showIn` is not dock.
Expected<void> set_tray_icon_for(shell::AppHandle& app, const Settings& settings) {
    return set_tray_icon(app, settings.showIn != ShowIn::dock);
}

// A failed restore is printed and not returned, so the remaining ones still run and the caller
// keeps the error that began the roll-back.
void restore(shell::AppHandle& app, const SettingEffect& effect, const Settings& old_settings) {
    if (auto undone = effect.apply(app, old_settings); !undone)
        print_error_line("could not restore a setting: " + undone.error());
}

}  // namespace

// While no tray host shows the icon, the taskbar button is the way back to the main
// window, whatever `showIn` says.
Expected<void> apply_taskbar_button(shell::AppHandle& app, const Settings& settings) {
    auto main = app.window(main_label);
    // Without a main window there is no button to change, which counts as success.
    if (!main) return ok();
    // Both conditions must hold: with `showIn` on menubar but no icon on screen, the button stays.
    const bool skip = settings.showIn == ShowIn::menubar && has_tray_icon(app);
    if (auto done = main->set_skip_taskbar(skip); !done)
        return unexpected("Couldn't change the taskbar button: " + done.error());
    return ok();
}

void follow_tray_host(shell::AppHandle& app) {
    auto state = app.state<AppState>();
    if (!state) return;
    // A failure here is only printed, so the check that the main window can be reached still
    // follows.
    if (auto button = apply_taskbar_button(app, settings_snapshot(*state)); !button)
        print_error_line(button.error());
    keep_main_reachable(app);
}

Expected<void> apply_open_at_login(shell::AppHandle& app, const Settings& settings) {
    // Off is asked of the facility every time: an entry of ours that runs another copy of
    // the program (an older build folder) reads as not ours, yet still starts Pellan.
    if (settings.openAtLogin) {
        // Switching on is skipped only when the facility clearly reports it as enabled; if the
        // query fails, the entry is set anyway.
        if (auto enabled = app.launch_at_login_enabled(); enabled && *enabled) return ok();
    }
    if (auto done = app.set_launch_at_login(settings.openAtLogin); !done)
        return unexpected("Couldn't change Open at Login: " + done.error());
    return ok();
}

Expected<void> apply_menu_bar_icon(shell::AppHandle& app, const Settings& settings) {
    // The icon goes first, because the taskbar step asks whether one is present and would
    // otherwise decide on the old state.
    if (auto tray = set_tray_icon_for(app, settings); !tray) return tray;
    if (auto button = apply_taskbar_button(app, settings); !button) return button;
    keep_main_reachable(app);
    return ok();
}

Expected<void> apply_keep_on_top(shell::AppHandle& app, const Settings& settings) {
    for (const auto label : kept_on_top_together) {
        auto window = app.window(label);
        if (!window) continue;
        // Stops at the first window that refuses, leaving earlier ones changed; the roll-back
        // covers those by applying the old value to all of them.
        if (auto done = window->set_always_on_top(settings.keepOnTop); !done)
            return unexpected("Couldn't change Keep on Top: " + done.error());
    }
    return ok();
}

Expected<void> apply_theme(shell::AppHandle& app, const Settings& settings) {
    const auto theme = window_theme(settings.theme);
    for (const auto& window : app.windows()) {
        if (auto done = window->set_theme(theme); !done) return unexpected("Couldn't change the theme: " + done.error());
    }
    return ok();
}

Expected<void> apply_update_checks(shell::AppHandle& app, const Settings& settings) {
    schedule_update_checks(app, settings.checkUpdates);
    return ok();
}

// The size is fixed, so adding a row means raising it here and in the header. Too large a size
// would leave rows with null functions for the passes to call.
const std::array<SettingEffect, 6> setting_effects{{
    {"shortcuts", &shortcuts_changed, &apply_shortcuts},
    {"launch at login", &open_at_login_changed, &apply_open_at_login},
    {"menu bar icon", &show_in_changed, &apply_menu_bar_icon},
    {"keep on top", &keep_on_top_changed, &apply_keep_on_top},
    {"theme", &theme_changed, &apply_theme},
    {"update checks", &check_updates_changed, &apply_update_checks},
}};

void apply_all_effects(shell::AppHandle& app, const Settings& settings) {
    for (const auto& effect : setting_effects) {
        Expected<void> done = ok();
        // The row is recognised by its function. Both of its first steps are repeated here, the
        // second only if the first succeeded.
        if (effect.apply == &apply_menu_bar_icon) {
            // Start-up decides afterwards whether the main window shows, so it is not
            // made reachable here.
            done = set_tray_icon_for(app, settings);
            if (done) done = apply_taskbar_button(app, settings);
        } else {
            done = effect.apply(app, settings);
        }
        if (!done) print_error_line(std::string(effect.name) + ": " + done.error());
    }
}

Expected<void> apply_changed_effects(shell::AppHandle& app, const Settings& old_settings,
                                     const Settings& new_settings) {
    std::vector<const SettingEffect*> applied;
    for (const auto& effect : setting_effects) {
        if (!effect.changed(old_settings, new_settings)) continue;
        // Noted before it is applied, because a failing effect may be half done. If keep on top
        // and theme both changed and theme fails, theme is restored first, then keep on top, and
        // update checks are not reached.
        applied.push_back(&effect);
        auto done = effect.apply(app, new_settings);
        if (done) continue;
        for (auto it = applied.rbegin(); it != applied.rend(); ++it) restore(app, **it, old_settings);
        return done;
    }
    return ok();
}

void revert_effects(shell::AppHandle& app, const Settings& old_settings, const Settings& new_settings) {
    // Goes by what differs between the two settings, not by what was really applied, so it suits a
    // change whose effects all went through.
    const auto changed = changed_effects(old_settings, new_settings);
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) restore(app, **it, old_settings);
}

std::vector<const SettingEffect*> changed_effects(const Settings& old_settings, const Settings& new_settings) {
    // The pointers lead into the static table, so they stay valid after the call, and they keep
    // the table's order.
    std::vector<const SettingEffect*> changed;
    for (const auto& effect : setting_effects)
        if (effect.changed(old_settings, new_settings)) changed.push_back(&effect);
    return changed;
}

}  // namespace pellan
