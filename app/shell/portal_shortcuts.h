// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the
// facility of Wayland sessions, where XWayland hands X11 key grabs keys only while a window
// of the program has the focus. Main thread only: the portal's answers arrive there.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/shell.h"

namespace pellan::shell {

// The desktop portal's name on the session bus and its one object.
inline constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

class PortalShortcuts {
public:
    // With the press, the activation token the desktop gives for the window it brings
    // forward (empty when it gives none).
    using Handler = std::function<void(const Hotkey&, KeyState, const std::string& token)>;
    // None when the session bus has no portal offering global shortcuts.
    static std::unique_ptr<PortalShortcuts> open(GDBusConnection* bus, Handler handler);
    ~PortalShortcuts();
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Adds the bindings to the bound ones and binds them all in a new session, since the
    // portal binds a session's shortcuts once. The desktop may ask the user first, so its
    // answer comes later; a refusal is written to standard error.
    void bind(const std::vector<HotkeyBinding>& bindings);
    // Drops one binding; the last one gone closes the session, and the desktop lets go of
    // its keys.
    void unbind(const Hotkey& hotkey);

    struct State;

private:
    explicit PortalShortcuts(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// A hotkey as the portal's preferred trigger: modifiers, then the key's xkb name, as in
// "CTRL+ALT+space".
std::string portal_trigger(const Hotkey& hotkey);

}  // namespace pellan::shell
