// Showing, hiding and opening the program's windows. Requests whose failure nobody could
// act on (show, hide, focus, minimize) are made and their outcome ignored.
#include "app/src/desktop/windows.h"

#include "app/shell/runtime.h"
#include "app/src/desktop/shortcuts.h"
#include "app/src/sheets/state.h"

namespace pellan {

namespace {

// Brings an open window forward; false when there is none with the label.
bool bring_forward(shell::AppHandle& app, std::string_view label) {
    auto open = app.window(label);
    if (!open) return false;
    (void)open->unminimize();
    (void)open->show();
    (void)open->focus();
    return true;
}

shell::Status build_and_focus(shell::AppHandle& app, shell::WindowDesc desc, std::string_view failure) {
    desc.center = true;
    if (auto state = app.state<AppState>()) {
        const Settings settings = settings_snapshot(*state);
        desc.theme = window_theme(settings.theme);
        desc.always_on_top = settings.keepOnTop;
    }
    auto made = app.create_window(desc);
    if (!made) return fail(std::string(failure) + made.error());
    (void)(*made)->focus();
    return shell::Ok{};
}

}  // namespace

std::optional<shell::Theme> window_theme(Theme theme) {
    switch (theme) {
        case Theme::system: return std::nullopt;
        case Theme::light: return shell::Theme::light;
        case Theme::dark: return shell::Theme::dark;
    }
    return std::nullopt;
}

bool has_tray_icon(shell::AppHandle& app) { return app.has_tray_icon(tray_icon_id); }

void show_main(shell::AppHandle& app) { (void)bring_forward(app, main_label); }

void hide_main(shell::AppHandle& app, shell::Window& main) {
    if (has_tray_icon(app)) {
        (void)main.hide();
        return;
    }
    (void)main.show();
    (void)main.minimize();
}

bool is_visible_and_focused(shell::Window& window) {
    auto visible = window.is_visible();
    if (!visible || !*visible) return false;
    auto focused = window.is_focused();
    return focused && *focused;
}

void toggle_main(shell::AppHandle& app) {
    auto main = app.window(main_label);
    if (!main) return;
    if (is_visible_and_focused(*main)) hide_main(app, *main);
    else show_main(app);
}

void keep_main_reachable(shell::AppHandle& app) {
    auto main = app.window(main_label);
    if (!main) return;
    auto visible = main->is_visible();
    if (visible && *visible) return;
    if (!has_tray_icon(app)) hide_main(app, *main);
}

shell::Status open_settings_window(shell::AppHandle& app) {
    if (bring_forward(app, settings_label)) return shell::Ok{};
    shell::WindowDesc desc;
    desc.label = std::string(settings_label);
    desc.page = "settings.html";
    desc.title = "Pellan Settings";
    desc.width = 720;
    desc.height = 640;
    desc.resizable = desc.minimizable = desc.maximizable = false;
    return build_and_focus(app, desc, "Couldn't open Settings: ");
}

shell::Status open_cheatsheet_window(shell::AppHandle& app) {
    if (bring_forward(app, cheatsheet_label)) return shell::Ok{};
    shell::WindowDesc desc;
    desc.label = std::string(cheatsheet_label);
    desc.page = "cheatsheet.html";
    desc.title = "Pellan Cheatsheet";
    desc.width = 760;
    desc.height = 760;
    desc.min_width = 520;
    desc.min_height = 360;
    return build_and_focus(app, desc, "Couldn't open the cheatsheet: ");
}

void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
    const std::string_view label = window.label();
    switch (event.kind) {
        case shell::WindowEventKind::close_requested:
            // The quick panel is built once; closing it (Alt+F4) puts it away as Escape does.
            if (label == quick_label) {
                event.close_prevented = true;
                (void)window.hide();
                return;
            }
            if (label != main_label) return;
            // The main window lives as long as the program.
            event.close_prevented = true;
            if (has_tray_icon(app)) (void)window.hide();
            else app.exit(0);
            return;
        case shell::WindowEventKind::focus_changed:
            if (event.focused) return;
            if (label == quick_label) {
                (void)window.hide();
            } else if (label == main_label) {
                auto state = app.state<AppState>();
                if (state && settings_snapshot(*state).hideOnBlur) spawn_hide_after_blur(app);
            }
            return;
        case shell::WindowEventKind::destroyed:
            if (label == settings_label) restore_shortcuts_after_settings(app);
            return;
    }
}

void spawn_hide_after_blur(shell::AppHandle& app) {
    // A timer of the runtime rather than a thread of its own: it ends with the runtime, so
    // a check still waiting at exit never reaches an application that is gone.
    (void)app.runtime().after(hide_on_blur_delay, [&app] { hide_main_after_blur(app); });
}

void hide_main_after_blur(shell::AppHandle& app) {
    auto state = app.state<AppState>();
    if (!state || !settings_snapshot(*state).hideOnBlur) return;
    if (state->folder_dialog_open) return;
    for (const auto& window : app.windows()) {
        auto focused = window->is_focused();
        if (focused && *focused) return;
    }
    if (auto main = app.window(main_label)) hide_main(app, *main);
}

}  // namespace pellan
