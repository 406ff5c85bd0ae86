// What a window does where the desktop falls short of what it was built for: a page whose
// web process ended (a crash, the out-of-memory killer) is loaded again, and a transparent
// window on a screen without a compositor, where its clear pixels would show black, is cut
// to the shape of what its page paints.
#include "app/shell/gtk_app.h"

#include <algorithm>
#include <cmath>

namespace pellan::shell::gtk {

namespace {

// A page that keeps ending is not loaded forever: this many times a minute at most.
constexpr std::size_t page_loads_a_minute = 5;
constexpr gint64 minute_us = 60 * G_USEC_PER_SEC;
// How often the shape is taken again while the window is shown: the page grows and shrinks
// (its list of recent lines) without telling the shell.
constexpr guint shape_interval_ms = 150;

const char* ending_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it used more memory than it may";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended";
        default: return "it crashed";
    }
}

// WebKit's snapshot has the window's device pixels, and the shape is given in logical
// ones: at scale 2 a region taken as it is would stand twice as far and twice as big. The
// snapshot is shrunk to logical pixels first, each the mean of its device pixels, so the
// rule stays the one of scale 1: a pixel at least half opaque is kept.
cairo_region_t* logical_shape(cairo_surface_t* snapshot, int window_scale) {
    double surface_scale = 1;
    cairo_surface_get_device_scale(snapshot, &surface_scale, nullptr);
    const int scale = std::max(1, static_cast<int>(std::lround(window_scale / std::max(surface_scale, 1.0))));
    const int width = cairo_image_surface_get_width(snapshot);
    const int height = cairo_image_surface_get_height(snapshot);
    if (scale == 1 || width == 0 || height == 0) return gdk_cairo_region_create_from_surface(snapshot);
    cairo_surface_t* logical = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (width + scale - 1) / scale,
                                                          (height + scale - 1) / scale);
    cairo_t* cr = cairo_create(logical);
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, snapshot, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);  // a box filter when shrinking
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(logical);
    cairo_surface_destroy(logical);
    return region;
}

}  // namespace

void GtkWin::watch_page_process() {
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_ended), this);
}

// The backend holds the main sheet's live text, so the page, loaded again, opens the sheet
// it showed with the text it had.
void GtkWin::on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    // A page not asked for yet loads when its time comes.
    if (!self->view_ || !self->page_asked_) return;
    const gint64 now = g_get_monotonic_time();
    auto& ended = self->page_endings_;
    while (!ended.empty() && now - ended.front() > minute_us) ended.pop_front();
    const char* label = self->label().c_str();
    if (ended.size() >= page_loads_a_minute) {
        std::fprintf(stderr, "pellan: the page of the %s window stopped again (%s); it is not loaded again\n", label,
                     ending_text(reason));
        return;
    }
    ended.push_back(now);
    std::fprintf(stderr, "pellan: the page of the %s window stopped (%s); loading it again\n", label,
                 ending_text(reason));
    webkit_web_view_load_uri(self->view_, self->page_uri_.c_str());
}

bool GtkWin::needs_shape() const {
    if (!desc_.transparent || !window_) return false;
    return !rgba_ || !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
}

void GtkWin::follow_compositing() {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    composited_handler_ = g_signal_connect_swapped(
        screen, "composited-changed", G_CALLBACK(+[](GtkWin* self) { self->follow_shape_need(); }), this);
    g_signal_connect_swapped(window_, "map", G_CALLBACK(+[](GtkWin* self) { self->follow_shape_need(); }), this);
    g_signal_connect_swapped(window_, "unmap", G_CALLBACK(+[](GtkWin* self) {
                                 if (self->shape_timer_) g_source_remove(self->shape_timer_);
                                 self->shape_timer_ = 0;
                             }),
                             this);
    // Nothing shows before the page's first shape is known, rather than a black box.
    if (needs_shape()) {
        shape_ = cairo_region_create();
        gtk_widget_shape_combine_region(GTK_WIDGET(window_), shape_);
    }
}

// Shaped while no compositor draws the clear pixels; whole again once one starts.
void GtkWin::follow_shape_need() {
    if (!window_) return;
    if (!needs_shape()) {
        if (shape_timer_) g_source_remove(shape_timer_);
        shape_timer_ = 0;
        if (shape_) {
            gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
            cairo_region_destroy(shape_);
            shape_ = nullptr;
        }
        return;
    }
    if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
    take_shape();
    if (!shape_timer_)
        shape_timer_ = g_timeout_add(shape_interval_ms, +[](gpointer self) -> gboolean {
            static_cast<GtkWin*>(self)->take_shape();
            return G_SOURCE_CONTINUE;
        }, this);
}

// The shape is where the page paints at least half opaque: the panel with its rounded
// corners, without the soft shadow around it.
void GtkWin::take_shape() {
    if (!view_ || shape_pending_) return;
    shape_pending_ = true;
    auto* weak = new std::weak_ptr<GtkWin>(weak_from_this());
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<GtkWin>> weak(static_cast<std::weak_ptr<GtkWin>*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
            auto self = weak->lock();
            if (self) self->shape_pending_ = false;
            if (!self || !self->window_ || !self->needs_shape()) {
                if (surface) cairo_surface_destroy(surface);
                g_clear_error(&error);
                return;
            }
            if (!surface) {
                // Better the whole window, black corners and all, than no panel at all.
                if (!self->shape_failure_told_)
                    std::fprintf(stderr, "pellan: could not shape the %s window: %s\n", self->label().c_str(),
                                 error ? error->message : "no snapshot");
                self->shape_failure_told_ = true;
                g_clear_error(&error);
                gtk_widget_shape_combine_region(GTK_WIDGET(self->window_), nullptr);
                if (self->shape_) cairo_region_destroy(self->shape_);
                self->shape_ = nullptr;
                return;
            }
            cairo_region_t* region = logical_shape(surface, gtk_widget_get_scale_factor(GTK_WIDGET(self->window_)));
            cairo_surface_destroy(surface);
            if (self->shape_ && cairo_region_equal(region, self->shape_)) {
                cairo_region_destroy(region);
                return;
            }
            gtk_widget_shape_combine_region(GTK_WIDGET(self->window_), region);
            if (self->shape_) cairo_region_destroy(self->shape_);
            self->shape_ = region;
        },
        weak);
}

void GtkWin::drop_fallbacks() {
    if (shape_timer_) g_source_remove(shape_timer_);
    shape_timer_ = 0;
    if (composited_handler_ && window_)
        g_signal_handler_disconnect(gtk_widget_get_screen(GTK_WIDGET(window_)), composited_handler_);
    composited_handler_ = 0;
    if (shape_) cairo_region_destroy(shape_);
    shape_ = nullptr;
}

}  // namespace pellan::shell::gtk
