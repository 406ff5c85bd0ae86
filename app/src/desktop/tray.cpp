// The tray icon and its menu choices.
#include "app/src/desktop/tray.h"

#include <string>

#include "app/shell/runtime.h"
#include "app/src/common/text.h"
#include "app/src/desktop/windows.h"
#include "app/src/updates/menu_check.h"

namespace pellan {

namespace {

shell::TrayIcon tray_icon_description() {
    shell::TrayIcon icon;
    icon.id = std::string(tray_icon_id);
    icon.tooltip = std::string(tray_tooltip);
    const auto png = tray_icon_png();
    icon.png.assign(reinterpret_cast<const char*>(png.data()), png.size());
    for (const auto& line : tray_menu)
        icon.menu.push_back({line.kind, std::string(line.id), std::string(line.text)});
    return icon;
}

}  // namespace

Expected<void> set_tray_icon(shell::AppHandle& app, bool present) {
    if (!present) {
        // Also when the shell says there is none: an icon no tray host shows counts as
        // absent, and must not turn up once a host starts. The outcome is not examined.
        app.remove_tray_icon(tray_icon_id);
        return {};
    }
    if (has_tray_icon(app)) return {};
    if (auto added = app.add_tray_icon(tray_icon_description()); !added)
        return unexpected("Couldn't add the tray icon: " + added.error());
    return {};
}

void handle_menu_event(shell::AppHandle& app, std::string_view id) {
    if (id == "show") {
        show_main(app);
    } else if (id == "quick") {
        show_quick_panel(app);
    } else if (id == "new-sheet") {
        show_main(app);
        (void)app.emit_to(main_label, new_sheet_requested);
    } else if (id == "cheatsheet") {
        app.runtime().spawn([&app] { open_cheatsheet_from_menu(app); });
    } else if (id == "settings") {
        app.runtime().spawn([&app] { open_settings_from_menu(app); });
    } else if (id == "check-updates") {
        show_main(app);
        app.runtime().spawn([&app] { check_updates_from_menu(app); });
    } else if (id == "quit") {
        app.exit(0);
    }
}

void open_settings_from_menu(shell::AppHandle& app) {
    if (auto opened = open_settings_window(app); !opened) print_error_line(opened.error());
}

void open_cheatsheet_from_menu(shell::AppHandle& app) {
    if (auto opened = open_cheatsheet_window(app); !opened) print_error_line(opened.error());
}

}  // namespace pellan
