// The tray icon as a StatusNotifierItem. appindicator takes its image from an icon file
// and its menu as a GtkMenu it exports over com.canonical.dbusmenu; it has no tooltip,
// so its title carries the tooltip text.
#include "app/shell/tray.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace pellan::shell {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* id_key = "pellan-menu-id";
constexpr const char* about_key = "pellan-menu-about";

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

Status check_png(const std::string& png) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (!loader) return fail("the tray image cannot be read: " + take_error(error));
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
    // Closed either way, or the loader complains when it is freed.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    const bool read = written && closed && gdk_pixbuf_loader_get_pixbuf(loader);
    g_object_unref(loader);
    if (!read) return fail("the tray image cannot be read: " + (error ? take_error(error) : std::string("no image")));
    return Ok{};
}

// A folder only this user can enter, so nobody can swap the image under the tray host.
Outcome<std::string> private_folder(const std::string& id) {
    // Without XDG_RUNTIME_DIR GLib names the cache folder, which may not exist yet.
    const std::string base = g_get_user_runtime_dir();
    g_mkdir_with_parents(base.c_str(), 0700);
    std::string pattern = base + "/" + id + "-tray-XXXXXX";
    if (!g_mkdtemp_full(pattern.data(), 0700))
        return fail("could not create a folder for the tray image: " + std::string(std::strerror(errno)));
    return pattern;
}

Status write_new_file(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("could not write the tray image: " + std::string(std::strerror(errno)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return fail("could not write the tray image: " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return fail("could not write the tray image: " + why);
    }
    return Ok{};
}

// Asked once at creation, so the answer holds before the first main-loop turn; the name
// watch follows it from then on.
bool watcher_running(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

struct StatusTray::State {
    Handlers handlers;
    std::string folder;
    std::string file;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    GDBusConnection* bus = nullptr;
    guint watch = 0;
    std::atomic<bool> host{false};

    ~State() {
        if (watch) g_bus_unwatch_name(watch);
        if (indicator) {
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator);
        }
        if (menu) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        if (bus) g_object_unref(bus);
        if (!file.empty()) ::unlink(file.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }

    // The watch also reports the name as it first finds it; only a change is told.
    void follow(bool owned) {
        if (host.exchange(owned) == owned) return;
        if (handlers.host_changed) handlers.host_changed();
    }

    static void on_item(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (g_object_get_data(G_OBJECT(item), about_key)) {
            if (self->handlers.about) self->handlers.about();
            return;
        }
        // A copy: the handler may take the tray, and with it this item, away.
        std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key));
        if (self->handlers.chosen) self->handlers.chosen(id);
    }
};

StatusTray::StatusTray(std::unique_ptr<State> state) : state_(std::move(state)) {}
StatusTray::~StatusTray() = default;

bool StatusTray::shown() const { return state_->host.load(); }

Outcome<std::unique_ptr<StatusTray>> StatusTray::create(const TrayIcon& icon, Handlers handlers) {
    if (icon.id.empty() || icon.id.find('/') != std::string::npos)
        return fail("the tray icon's identifier is not a plain name: " + icon.id);
    if (auto image = check_png(icon.png); !image) return fail(image.error());

    auto state = std::make_unique<State>();
    state->handlers = std::move(handlers);
    auto folder = private_folder(icon.id);
    if (!folder) return fail(folder.error());
    state->folder = *folder;
    const std::string file = state->folder + "/" + icon.id + "-tray.png";
    if (auto written = write_new_file(file, icon.png); !written) return fail(written.error());
    state->file = file;

    state->menu = gtk_menu_new();
    g_object_ref_sink(state->menu);
    for (const auto& entry : icon.menu) {
        GtkWidget* item = nullptr;
        switch (entry.kind) {
            case TrayMenuEntry::Kind::separator: item = gtk_separator_menu_item_new(); break;
            case TrayMenuEntry::Kind::about:
                item = gtk_menu_item_new_with_label(entry.text.c_str());
                g_object_set_data(G_OBJECT(item), about_key, GINT_TO_POINTER(1));
                break;
            case TrayMenuEntry::Kind::item:
                item = gtk_menu_item_new_with_label(entry.text.c_str());
                g_object_set_data_full(G_OBJECT(item), id_key, g_strdup(entry.id.c_str()), g_free);
                break;
        }
        if (entry.kind != TrayMenuEntry::Kind::separator)
            g_signal_connect(item, "activate", G_CALLBACK(&State::on_item), state.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(state->menu), item);
    }
    gtk_widget_show_all(state->menu);

    GError* error = nullptr;
    state->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);  // without a session bus there is no host, and the icon is not shown
    if (state->bus) {
        state->host = watcher_running(state->bus);
        state->watch = g_bus_watch_name_on_connection(
            state->bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<State*>(data)->follow(true); },
            +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->follow(false); },
            state.get(), nullptr);
    }

    // The image by its whole path, not a theme path and a name: without a tray host,
    // appindicator's fallback reads past the end of the theme's search path.
    state->indicator = app_indicator_new(icon.id.c_str(), file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!state->indicator) return fail(std::string("appindicator could not make the icon"));
    app_indicator_set_title(state->indicator, icon.tooltip.c_str());
    app_indicator_set_menu(state->indicator, GTK_MENU(state->menu));
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<StatusTray>(new StatusTray(std::move(state)));
}

}  // namespace pellan::shell
