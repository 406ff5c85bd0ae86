// The quick panel: built hidden at start-up, placed on the monitor under the pointer
// each time it is shown, hidden when it loses focus.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/shell/shell.h"

namespace pellan {

inline constexpr std::string_view quick_label = "quick";

struct PanelPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PanelPosition&, const PanelPosition&) = default;
};

// Where the panel's top-left corner goes on `monitor`, in physical pixels: centred by its
// logical width scaled to the monitor, its top 22 % of the monitor's height down.
PanelPosition quick_panel_position(const shell::Monitor& monitor);

// Builds the hidden panel; the shell's build error otherwise.
shell::Status create_quick_panel(shell::AppHandle& app);
// Places, shows and focuses the panel, then tells its page it was shown.
void show_quick_panel(shell::AppHandle& app);
void hide_quick(shell::AppHandle& app);
// Hides the panel when it is visible and focused, shows it otherwise.
void toggle_quick_panel(shell::AppHandle& app);

}  // namespace pellan
