// The desktop's light or dark preference, for windows without a theme of their own: the
// desktop portal's colour scheme where a portal states one, else GTK's own settings, which
// follow the desktop (XSETTINGS, settings.ini, the theme's name) once nothing overrides them.
#include "app/shell/gtk_app.h"

namespace pellan::shell::gtk {

namespace {

constexpr const char* portal_settings = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* colour_scheme = "color-scheme";

// 1 prefers dark, 2 prefers light; 0 (no preference) and anything else state none.
std::optional<bool> dark_of(GVariant* value) {
    // Settings.Read wraps its value in one variant more than the interface says.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    std::optional<bool> dark;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        const guint32 scheme = g_variant_get_uint32(inner);
        if (scheme == 1) dark = true;
        if (scheme == 2) dark = false;
    }
    g_variant_unref(inner);
    return dark;
}

}  // namespace

void GtkApp::prefer_dark(std::optional<Theme> theme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const std::optional<bool> dark = theme ? std::optional<bool>(*theme == Theme::dark) : portal_dark_;
    if (dark) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(*dark), nullptr);
        return;
    }
    // GTK's own value again, which goes on following the desktop; setting it once would
    // hold it at that value for the rest of the run.
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
}

void GtkApp::desktop_colour_scheme(GVariant* value) {
    const std::optional<bool> dark = dark_of(value);
    if (dark == portal_dark_) return;
    portal_dark_ = dark;
    for (auto& w : live_windows()) w->apply_theme();
}

// The portal answers and signals on the main thread, where the watch was set up.
void GtkApp::watch_desktop_appearance() {
    GError* error = nullptr;
    session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session_bus_) {
        g_clear_error(&error);  // no session bus, so no portal: GTK's own settings tell
        return;
    }
    // The portal knows a program outside a sandbox by the id it registers, before any other
    // call of it: its global shortcuts are kept under that id. Older portals lack the call.
    if (GVariant* registered = g_dbus_connection_call_sync(
            session_bus_, portal_name, portal_path, "org.freedesktop.host.portal.Registry", "Register",
            g_variant_new("(sa{sv})", config_.identifier.c_str(), nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
            nullptr, nullptr))
        g_variant_unref(registered);
    appearance_signal_ = g_dbus_connection_signal_subscribe(
        session_bus_, portal_name, portal_settings, "SettingChanged", portal_path, appearance,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer self) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
            if (g_strcmp0(key, colour_scheme) == 0) static_cast<GtkApp*>(self)->desktop_colour_scheme(value);
            g_variant_unref(value);
        },
        this, nullptr);
    appearance_read_ = g_cancellable_new();
    g_dbus_connection_call(
        session_bus_, portal_name, portal_path, portal_settings, "Read", g_variant_new("(ss)", appearance, colour_scheme),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, appearance_read_,
        +[](GObject* bus, GAsyncResult* result, gpointer self) {
            GError* failed = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &failed);
            if (!reply) {
                // Cancelled at shut-down (the app may be gone), or no portal or no such setting.
                g_clear_error(&failed);
                return;
            }
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            static_cast<GtkApp*>(self)->desktop_colour_scheme(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        },
        this);
}

void GtkApp::stop_watching_desktop_appearance() {
    if (appearance_read_) {
        g_cancellable_cancel(appearance_read_);
        g_clear_object(&appearance_read_);
    }
    if (appearance_signal_) g_dbus_connection_signal_unsubscribe(session_bus_, appearance_signal_);
    appearance_signal_ = 0;
    g_clear_object(&session_bus_);
}

}  // namespace pellan::shell::gtk
