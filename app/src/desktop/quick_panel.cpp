// The quick panel's window: its build, placement, showing and toggling.
#include "app/src/desktop/quick_panel.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/src/common/text.h"
#include "app/src/desktop/windows.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/state.h"

namespace pellan {

namespace {

// Creates the quick panel once as a hidden window and afterwards only moves, shows and hides it,
// looking it up by its label on each call. Showing runs from the pointer to a monitor, from the
// monitor to a pixel position and from there to the move. A failure on that path costs only the
// placement, because the panel is shown and focused regardless. Toggling chooses between hiding
// and showing from the window's current state.
constexpr double panel_width = 640;
constexpr double panel_height = 380;
constexpr double panel_top = 0.22;

// Halves away from zero, clamped to 32 bits; not a number becomes 0.
std::int32_t to_pixel(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // Casting an out-of-range double to an integer is undefined, so both limits are tested before
    // the cast.
    if (rounded <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

void print_position_failure(const std::string& error) {
    print_error_line("could not position the quick panel: " + error);
}

// The monitor under the pointer, else the primary one; none after a printed failure or
// when there is no primary monitor either.
std::optional<shell::Monitor> pointer_monitor(shell::AppHandle& app) {
    auto pointer = app.cursor_position();
    if (!pointer) {
        print_position_failure(pointer.error());
        return std::nullopt;
    }
    auto under = app.monitor_from_point(*pointer);
    if (!under) {
        print_position_failure(under.error());
        return std::nullopt;
    }
    // The lookup can succeed and still hold no monitor, when the pointer lies outside all of them;
    // only then is the primary asked for.
    if (*under) return *under;
    auto primary = app.primary_monitor();
    if (!primary) {
        print_position_failure(primary.error());
        return std::nullopt;
    }
    return *primary;
}

}  // namespace

PanelPosition quick_panel_position(const shell::Monitor& monitor) {
    // On a 2880 pixel wide monitor at scale 1.5 the panel covers 960 pixels, so x is (2880 - 960)
    // · 0.5 = 960 from the monitor's left edge.
    const double x = monitor.x + (monitor.width - panel_width * monitor.scale) * 0.5;
    const double y = monitor.y + monitor.height * panel_top;
    return {to_pixel(x), to_pixel(y)};
}

shell::Status create_quick_panel(shell::AppHandle& app) {
    shell::WindowDesc desc;
    desc.label = std::string(quick_label);
    desc.page = "quick.html";
    desc.title = "Quick Calc";
    desc.width = panel_width;
    desc.height = panel_height;
    desc.resizable = desc.minimizable = desc.maximizable = false;
    desc.visible = false;
    desc.transparent = true;
    desc.decorations = false;
    desc.always_on_top = true;
    desc.focus = false;
    desc.all_workspaces = true;
    desc.skip_taskbar = true;
    desc.shadow = false;
    desc.center = false;
    // Hidden until its shortcut: the main window's first sheet comes first.
    desc.page_later = true;
    if (auto state = app.state<AppState>()) desc.theme = window_theme(settings_snapshot(*state).theme);
    auto built = app.create_window(desc);
    if (!built) return fail(built.error());
    return shell::Ok{};
}

void show_quick_panel(shell::AppHandle& app) {
    auto panel = app.window(quick_label);
    if (!panel) return;
    // The move comes before the show, so the panel does not appear at its old place first.
    if (auto monitor = pointer_monitor(app)) {
        const auto at = quick_panel_position(*monitor);
        if (auto moved = panel->move_to(at.x, at.y); !moved) print_position_failure(moved.error());
    }
    (void)panel->show();
    (void)panel->focus();
    (void)app.emit_to(quick_label, "quick-panel-shown");
}

void hide_quick(shell::AppHandle& app) {
    if (auto panel = app.window(quick_label)) (void)panel->hide();
}

void toggle_quick_panel(shell::AppHandle& app) {
    auto panel = app.window(quick_label);
    if (!panel) return;
    // A panel that is visible but lacks the focus is brought forward, not hidden.
    if (is_visible_and_focused(*panel)) hide_quick(app);
    else show_quick_panel(app);
}

}  // namespace pellan
