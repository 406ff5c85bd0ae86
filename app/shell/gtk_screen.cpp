// The screen as the program sees it: the pointer and the monitors, in physical pixels.
#include "app/shell/gtk_app.h"

namespace pellan::shell::gtk {

// GDK 3 reports logical pixels, so the position is multiplied by the scale of the monitor under
// it: (400, 300) at scale 2 becomes (800, 600). Without a monitor the scale counts as 1.
Outcome<PhysicalPoint> GtkApp::cursor_position() {
    return on_main([]() -> Outcome<PhysicalPoint> {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return fail(std::string("there is no pointer"));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
        return PhysicalPoint{double(x) * scale, double(y) * scale};
    });
}

namespace {

// Position and size take the monitor's own whole-number scale, as the cursor does, so the two can
// be compared: logical x 1920 and width 1280 at scale 2 give 3840 and 2560.
Monitor monitor_record(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                   static_cast<std::uint32_t>(area.height * scale), double(scale),
                   bool(gdk_monitor_is_primary(monitor))};
}

}  // namespace

// A missing display is an error; a display without monitors gives an empty list.
Outcome<std::vector<Monitor>> GtkApp::monitors() {
    return on_main([]() -> Outcome<std::vector<Monitor>> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return fail(std::string("there is no display"));
        std::vector<Monitor> list;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            list.push_back(monitor_record(gdk_display_get_monitor(display, i)));
        return list;
    });
}

// An error means the monitors could not be read, an empty optional that none holds the point.
Outcome<std::optional<Monitor>> GtkApp::monitor_from_point(PhysicalPoint p) {
    auto list = monitors();
    if (!list) return fail(list.error());
    // Right and bottom edges are exclusive, so a point on a shared edge belongs to one monitor.
    // The sums are made in double because a negative x plus an unsigned width would wrap; -1920
    // plus 1280 must give -640.
    for (const auto& m : *list)
        if (p.x >= m.x && p.y >= m.y && p.x < double(m.x) + m.width && p.y < double(m.y) + m.height)
            return std::optional<Monitor>(m);
    return std::optional<Monitor>();
}

Outcome<std::optional<Monitor>> GtkApp::primary_monitor() {
    auto list = monitors();
    if (!list) return fail(list.error());
    for (const auto& m : *list)
        if (m.primary) return std::optional<Monitor>(m);
    // X11 without a primary output set: GTK's own fallback is the first monitor.
    if (!list->empty()) return std::optional<Monitor>(list->front());
    // Reached only when the list is empty.
    return std::optional<Monitor>();
}

}  // namespace pellan::shell::gtk
