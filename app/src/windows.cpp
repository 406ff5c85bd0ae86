// Showing, hiding and opening the program's windows. Requests whose failure nobody could
// act on (show, hide, focus, minimize) are made and their outcome ignored.
#include "app/src/windows.h"

#include "app/src/state.h"

namespace pellan {

// Whether the main window may leave the screen depends on one question, asked afresh each time: is
// there a tray icon? With one it can be hidden outright; without one it is minimized, or closing
// it ends the program. Windows are looked up by label on each call, so no handle is kept between
// calls.
std::optional<shell::Theme> window_theme(Theme theme) {
    switch (theme) {
        case Theme::system: return std::nullopt;
        case Theme::light: return shell::Theme::light;
        case Theme::dark: return shell::Theme::dark;
    }
    // Reached only by a value outside the enumerators, which then follows the system.
    return std::nullopt;
}

bool has_tray_icon(shell::AppHandle& app) { return app.has_tray_icon(tray_icon_id); }

void show_main(shell::AppHandle& app) {
    auto main = app.window(main_label);
    if (!main) return;
    main->unminimize();
    main->show();
    main->focus();
}

void hide_main(shell::AppHandle& app, shell::Window& main) {
    if (has_tray_icon(app)) {
        main.hide();
        return;
    }
    // Shown first because a hidden window has no taskbar button; minimizing alone could leave
    // nothing to click.
    main.show();
    main.minimize();
}

void keep_main_reachable(shell::AppHandle& app) {
    auto main = app.window(main_label);
    if (!main) return;
    auto visible = main->is_visible();
    // A failed query falls through and is treated like a hidden window.
    if (visible && *visible) return;
    if (!has_tray_icon(app)) hide_main(app, *main);
}

shell::Status open_cheatsheet_window(shell::AppHandle& app) {
    if (auto open = app.window(cheatsheet_label)) {
        open->unminimize();
        open->show();
        open->focus();
        return shell::Ok{};
    }
    shell::WindowDesc desc;
    desc.label = std::string(cheatsheet_label);
    desc.page = "cheatsheet.html";
    desc.title = "Pellan Cheatsheet";
    desc.width = 760;
    desc.height = 760;
    desc.min_width = 520;
    desc.min_height = 360;
    desc.center = true;
    // The theme is read only while building, so a cheatsheet already open keeps its frame.
    if (auto state = app.state<AppState>()) desc.theme = window_theme(settings_snapshot(*state).theme);
    auto made = app.create_window(desc);
    if (!made) return fail("Couldn't open the cheatsheet: " + made.error());
    (*made)->focus();
    return shell::Ok{};
}

void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
    if (window.label() == main_label && event.kind == shell::WindowEventKind::close_requested) {
        // The main window lives as long as the program.
        event.close_prevented = true;
        // The close is prevented in both branches; without a tray icon the program ends through
        // `exit`.
        if (has_tray_icon(app)) window.hide();
        else app.exit(0);
    }
}

}  // namespace pellan
