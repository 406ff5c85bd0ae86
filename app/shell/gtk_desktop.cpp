// What the shell hands to the desktop session: text for the clipboard, a folder to show
// in the file manager, and the autostart entry that launches the program at login.
#include "app/shell/gtk_app.h"

#include "app/shell/autostart.h"

namespace pellan::shell::gtk {

namespace {

std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Asks the file manager to show the item selected in its folder. False when no file
// manager answers on the session bus. A blocking call, so never made on the main thread.
bool show_items_in_file_manager(const char* uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const char* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

Status GtkApp::write_clipboard(std::string text) {
    return on_main([text = std::move(text)]() -> Status {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!clipboard) return fail(std::string("there is no clipboard"));
        auto valid = utf8_valid(text);
        gtk_clipboard_set_text(clipboard, valid.data(), static_cast<gint>(valid.size()));
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        return Ok{};
    });
}

// The file manager shows the folder's parent with the folder selected; where no file
// manager offers that over D-Bus, the folder itself is opened with GIO. Never through a
// command line.
Status GtkApp::reveal_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(folder, ec);
    if (ec) return fail(ec.message());
    if (!on_main_thread()) {
        GError* error = nullptr;
        char* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
        if (!uri) return fail(error_text(error));
        const bool shown = show_items_in_file_manager(uri);
        g_free(uri);
        if (shown) return Ok{};
    }
    return on_main([folder = absolute]() -> Status {
        GError* error = nullptr;
        char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
        if (!uri) return fail(error_text(error));
        GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
        bool ok = g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch), &error);
        g_object_unref(launch);
        g_free(uri);
        if (!ok) return fail(error_text(error));
        return Ok{};
    });
}

Outcome<bool> GtkApp::launch_at_login_enabled() {
    std::vector<std::string> argv{executable_path()};
    argv.insert(argv.end(), builder_.launch_at_login_args.begin(), builder_.launch_at_login_args.end());
    return autostart_enabled(autostart_entry_path(xdg_folder("XDG_CONFIG_HOME", ".config"), config_.identifier),
                             exec_line(argv));
}

Status GtkApp::set_launch_at_login(bool enabled) {
    auto entry = autostart_entry_path(xdg_folder("XDG_CONFIG_HOME", ".config"), config_.identifier);
    if (!enabled) return disable_autostart(entry);
    auto exe = executable_path();
    if (exe.empty()) return fail(std::string("the program's own path is unknown"));
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), builder_.launch_at_login_args.begin(), builder_.launch_at_login_args.end());
    return enable_autostart(entry, config_.product_name.empty() ? config_.identifier : config_.product_name, argv);
}

}  // namespace pellan::shell::gtk
