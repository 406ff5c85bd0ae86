// The app's side of the tray icons and the global shortcuts: each made and dropped on
// the main thread, its events handed to the program.
#include "app/shell/gtk_app.h"

#include <cstdlib>
#include <string_view>

namespace pellan::shell::gtk {

namespace {

bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type && std::string_view(type) == "wayland") || (display && *display);
}

}  // namespace

// X11 key grabs, but in a Wayland session the desktop portal's global shortcuts where it
// has them: XWayland hands the grabs keys only while a window of ours has the focus.
void GtkApp::choose_hotkeys() {
    if (hotkeys_chosen_) return;
    hotkeys_chosen_ = true;
    if (wayland_session()) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // The desktop's token lets the window a press shows take the focus.
        portal_hotkeys_ =
            PortalShortcuts::open(bus, [this](const Hotkey& pressed, KeyState state, const std::string& token) {
                activation_token_ = token;
                if (builder_.on_hotkey) builder_.on_hotkey(*this, pressed, state);
                activation_token_.clear();
            });
        if (bus) g_object_unref(bus);
        if (portal_hotkeys_) return;
    }
    hotkeys_ = X11Hotkeys::open([this](const Hotkey& pressed, KeyState state) {
        if (builder_.on_hotkey) builder_.on_hotkey(*this, pressed, state);
    });
}

Status GtkApp::register_hotkey(const Hotkey& hotkey) {
    const std::string trigger = portal_trigger(hotkey);
    return register_hotkeys({{trigger, trigger, hotkey}}).front();
}

std::vector<Status> GtkApp::register_hotkeys(const std::vector<HotkeyBinding>& bindings) {
    auto outcome = on_main([this, &bindings]() -> Outcome<std::vector<Status>> {
        choose_hotkeys();
        std::vector<Status> outcomes;
        if (portal_hotkeys_) {
            if (!bindings.empty()) portal_hotkeys_->bind(bindings);
            outcomes.assign(bindings.size(), Ok{});
            return outcomes;
        }
        for (const auto& binding : bindings)
            outcomes.push_back(hotkeys_ ? hotkeys_->grab(binding.hotkey)
                                        : Status(fail(std::string("global shortcuts need an X11 display"))));
        return outcomes;
    });
    if (!outcome) return std::vector<Status>(bindings.size(), Status(fail(outcome.error())));
    return std::move(*outcome);
}

void GtkApp::unregister_hotkey(const Hotkey& hotkey) {
    (void)on_main([this, hotkey]() -> Status {
        if (portal_hotkeys_) portal_hotkeys_->unbind(hotkey);
        if (hotkeys_) hotkeys_->ungrab(hotkey);
        return Ok{};
    });
}

HotkeyReach GtkApp::hotkey_reach() {
    auto reach = on_main([this]() -> Outcome<HotkeyReach> {
        choose_hotkeys();
        return !portal_hotkeys_ && wayland_session() ? HotkeyReach::own_windows : HotkeyReach::everywhere;
    });
    return reach ? *reach : HotkeyReach::everywhere;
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
