// The tray icon on Linux: a StatusNotifierItem through libayatana-appindicator with its
// GTK menu, the image in a private folder, and whether a tray host is there to show it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/shell/shell.h"

namespace pellan::shell {

class StatusTray {
public:
    struct Handlers {
        std::function<void(std::string_view id)> chosen;  // an item of the menu, on the main thread
        std::function<void()> about;                       // the About entry, on the main thread
        std::function<void()> host_changed;                // a tray host came or went, on the main thread
    };

    // Main thread. Fails as one unit: nothing is left behind.
    static Outcome<std::unique_ptr<StatusTray>> create(const TrayIcon& icon, Handlers handlers);
    ~StatusTray();  // main thread; takes the icon off the bus and removes its image
    StatusTray(const StatusTray&) = delete;
    StatusTray& operator=(const StatusTray&) = delete;

    // Whether a StatusNotifierWatcher owns its bus name now; any thread. Without one the
    // icon is nowhere on screen.
    bool shown() const;

    struct State;

private:
    explicit StatusTray(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pellan::shell
