// Global hotkeys as passive key grabs on the X root window, and the event filter that
// keeps the focus blip of a grab from reaching GTK as a focus change. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/shell/shell.h"

namespace pellan::shell {

class X11Hotkeys {
public:
    using Handler = std::function<void(const Hotkey&, KeyState)>;
    // None when the default display is not an X11 one.
    static std::unique_ptr<X11Hotkeys> open(Handler handler);
    ~X11Hotkeys();
    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;

    Status grab(const Hotkey& hotkey);
    void ungrab(const Hotkey& hotkey);

    struct State;

private:
    explicit X11Hotkeys(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pellan::shell
