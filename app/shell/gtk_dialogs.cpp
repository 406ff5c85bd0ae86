// The boxes the shell opens over a window: the folder chooser, the message box and the
// About box. Their answers go to the program on a runtime thread.
#include "app/shell/gtk_app.h"

namespace pellan::shell::gtk {

// The work is posted to the main queue, so this returns before the chooser opens. The answer is a
// folder, or nothing when the user cancels, and it is called without a check for empty, so the
// caller must pass a callable one.
void GtkApp::pick_folder(std::string parent_label, std::string title,
                         std::function<void(std::optional<std::filesystem::path>)> answer,
                         std::filesystem::path start_folder) {
    // A GTK signal takes a plain function and one pointer, so the handler cannot capture; this
    // carries what it needs. The response handler owns it and frees it.
    struct Pending {
        GtkApp* app;
        std::function<void(std::optional<std::filesystem::path>)> answer;
    };
    queue_->post([this, parent_label, title, answer = std::move(answer), start_folder]() mutable {
        // Looked up when the task runs, not when the call was made. With no such window the
        // chooser opens without a parent.
        auto parent = std::dynamic_pointer_cast<GtkWin>(window(parent_label));
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            title.c_str(), parent ? parent->gtk_window() : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select",
            "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // Start in a folder, not in "Recent", where a folder cannot be chosen.
        std::error_code error;
        // The error code overload does not throw: a start folder that is empty, gone or unreadable
        // falls back to the home folder.
        const bool start_exists = !start_folder.empty() && std::filesystem::is_directory(start_folder, error);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                            start_exists ? start_folder.c_str() : home_dir().c_str());
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
        auto* pending = new Pending{this, std::move(answer)};
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                             std::optional<std::filesystem::path> folder;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 // No name comes back for a place without a local path; that
                                 // answers with nothing, like a cancel.
                                 if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                                     folder = name;
                                     g_free(name);
                                 }
                             }
                             // A native dialog is no widget that GTK destroys for us: this drops
                             // the reference its creation gave, once the name has been read from
                             // it.
                             g_object_unref(dialog);
                             pending->app->runtime().spawn_blocking(
                                 [answer = std::move(pending->answer), folder] { answer(folder); });
                         }),
                         pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

// The answer is the zero-based index of the chosen button. It may be empty, for a message that
// needs no reply.
void GtkApp::show_message(MessageDialog dialog, std::function<void(std::size_t)> answer) {
    struct Pending {
        GtkApp* app;
        std::size_t buttons;
        std::function<void(std::size_t)> answer;
    };
    queue_->post([this, dialog = std::move(dialog), answer = std::move(answer)]() mutable {
        // At least one button must exist, or the count less one in the response handler would wrap
        // round.
        if (dialog.buttons.empty()) dialog.buttons.push_back("OK");
        if (dialog.buttons.size() > 2) dialog.buttons.resize(2);
        auto parent = std::dynamic_pointer_cast<GtkWin>(window(dialog.parent));
        GtkMessageType type = dialog.kind == DialogKind::error     ? GTK_MESSAGE_ERROR
                              : dialog.kind == DialogKind::warning ? GTK_MESSAGE_WARNING
                                                                   : GTK_MESSAGE_INFO;
        GtkWidget* box = gtk_message_dialog_new(parent ? parent->gtk_window() : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                type, GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", dialog.message.c_str());
        gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
        // Each button's response id is its index. GTK's own ids are negative, so the two cannot be
        // confused.
        for (std::size_t i = 0; i < dialog.buttons.size(); ++i)
            gtk_dialog_add_button(GTK_DIALOG(box), dialog.buttons[i].c_str(), static_cast<gint>(i));
        gtk_dialog_set_default_response(GTK_DIALOG(box), 0);
        keep_dialog_above(GTK_WINDOW(box), parent);
        auto* pending = new Pending{this, dialog.buttons.size(), std::move(answer)};
        // With two buttons, ids 0 and 1 pass through, while closing the box gives a negative id
        // and so 2 - 1 = 1. With OK alone it gives 0.
        g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                             std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                             // Closing the box answers with the last button (Cancel, Later, or OK).
                             std::size_t chosen = response >= 0 && std::size_t(response) < pending->buttons
                                                      ? std::size_t(response)
                                                      : pending->buttons - 1;
                             gtk_widget_destroy(GTK_WIDGET(box));
                             if (pending->answer)
                                 pending->app->runtime().spawn_blocking(
                                     [answer = std::move(pending->answer), chosen] { answer(chosen); });
                         }),
                         pending);
        gtk_widget_show(box);
    });
}

// A parent's own state decides. Without one, a single visible window kept above is enough, since
// the dialog could otherwise open hidden beneath it.
void GtkApp::keep_dialog_above(GtkWindow* dialog, const std::shared_ptr<GtkWin>& parent) {
    bool above = parent && parent->kept_above();
    if (!parent) {
        for (auto& w : live_windows())
            above = above || (w->alive() && w->kept_above() && gtk_widget_get_visible(GTK_WIDGET(w->gtk_window())));
    }
    if (above) gtk_window_set_keep_above(dialog, TRUE);
}

// Touches GTK directly instead of posting, so it must be called on the main thread. One box exists
// at a time, and asking again brings it forward.
void GtkApp::show_about() {
    if (about_) {
        gtk_window_present(GTK_WINDOW(about_));
        return;
    }
    about_ = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(about_);
    gtk_about_dialog_set_program_name(about, config_.product_name.c_str());
    gtk_about_dialog_set_version(about, config_.version.c_str());
    if (about_logo_) gtk_about_dialog_set_logo(about, about_logo_);
    keep_dialog_above(GTK_WINDOW(about_), nullptr);
    g_signal_connect(about_, "response",
                     G_CALLBACK(+[](GtkDialog* box, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(box)); }), nullptr);
    // Cleared on destroy rather than on response, so that however the box goes, the next call
    // builds a new one instead of presenting a dead pointer.
    g_signal_connect(about_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<GtkApp*>(self)->about_ = nullptr;
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(about_));
}

}  // namespace pellan::shell::gtk
