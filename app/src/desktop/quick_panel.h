// The quick panel: built hidden at start-up, placed on the monitor under the pointer
// each time it is shown (showing and hiding it: windows.h).
#pragma once

#include <cstdint>

#include "app/shell/shell.h"

namespace pellan {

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

}  // namespace pellan
