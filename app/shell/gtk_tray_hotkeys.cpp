// The app's side of the tray icons and the global shortcuts: each made and dropped on
// the main thread, its events handed to the program.
#include "app/shell/gtk_app.h"

namespace pellan::shell::gtk {

Status GtkApp::register_hotkey(const Hotkey& hotkey) {
    return on_main([this, hotkey]() -> Status {
        if (!hotkeys_)
            hotkeys_ = X11Hotkeys::open([this](const Hotkey& pressed, KeyState state) {
                if (builder_.on_hotkey) builder_.on_hotkey(*this, pressed, state);
            });
        if (!hotkeys_) return fail(std::string("global shortcuts need an X11 display"));
        return hotkeys_->grab(hotkey);
    });
}

void GtkApp::unregister_hotkey(const Hotkey& hotkey) {
    (void)on_main([this, hotkey]() -> Status {
        if (hotkeys_) hotkeys_->ungrab(hotkey);
        return Ok{};
    });
}

// An icon that exists is kept as it is: adding it again changes nothing.
Status GtkApp::add_tray_icon(const TrayIcon& icon) {
    return on_main([this, icon]() -> Status {
        {
            std::lock_guard lock(trays_mutex_);
            if (trays_.count(icon.id)) return Ok{};
        }
        StatusTray::Handlers handlers{
            [this](std::string_view id) {
                if (builder_.on_menu_event) builder_.on_menu_event(*this, id);
            },
            [this] { show_about(); },
            [this] {
                if (builder_.on_tray_host_changed) builder_.on_tray_host_changed(*this);
            }};
        auto made = StatusTray::create(icon, std::move(handlers));
        if (!made) return fail(made.error());
        std::lock_guard lock(trays_mutex_);
        trays_[icon.id] = std::move(*made);
        return Ok{};
    });
}

void GtkApp::remove_tray_icon(std::string_view id) {
    (void)on_main([this, id = std::string(id)]() -> Status {
        std::unique_ptr<StatusTray> gone;
        std::lock_guard lock(trays_mutex_);
        auto it = trays_.find(id);
        if (it == trays_.end()) return Ok{};
        gone = std::move(it->second);
        trays_.erase(it);
        return Ok{};  // `gone` is destroyed after the lock is let go
    });
}

// Without a tray host the icon is nowhere on screen, so it counts as absent: closing the
// main window then quits instead of leaving the program with no way back.
bool GtkApp::has_tray_icon(std::string_view id) {
    std::lock_guard lock(trays_mutex_);
    auto it = trays_.find(id);
    return it != trays_.end() && it->second->shown();
}

}  // namespace pellan::shell::gtk
