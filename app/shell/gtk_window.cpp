// A shell window: a GTK toplevel holding one web view of our pages, its placement, theme
// and drag, and what the view may navigate to, open, ask for or show in its menu.
#include "app/shell/gtk_app.h"

#include <gdk/gdkx.h>

// Xlib spells its own status type as a macro; ours is the shell's.
#undef Status

namespace pellan::shell {

namespace detail {
extern const char page_bridge_script[];
}

namespace gtk {

template <class F>
auto GtkWin::on_main(F f) -> decltype(f()) {
    return app_.on_main([self = shared_from_this(), f = std::move(f)]() mutable -> decltype(f()) {
        if (!self->window_) return fail(std::string("the window is closed"));
        return f();
    });
}

void GtkWin::load_page() {
    if (page_asked_ || !view_) return;
    page_asked_ = true;
    webkit_web_view_load_uri(view_, page_uri_.c_str());
}

Status GtkWin::show() {
    return on_main([this]() -> Status {
        load_page();
        gtk_widget_show(GTK_WIDGET(window_));
        return Ok{};
    });
}

Status GtkWin::hide() {
    return on_main([this]() -> Status {
        gtk_widget_hide(GTK_WIDGET(window_));
        return Ok{};
    });
}

Status GtkWin::focus() {
    return on_main([this]() -> Status {
        // Shown for a later start: the launcher's token tells the desktop it was asked for.
        if (const auto& token = app_.activation_token(); !token.empty()) gtk_window_set_startup_id(window_, token.c_str());
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        // A real server time, so the window manager's focus-stealing rules let us through.
        guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(window_, time);
        if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
        return Ok{};
    });
}

Status GtkWin::minimize() {
    return on_main([this]() -> Status {
        gtk_window_iconify(window_);
        return Ok{};
    });
}

Status GtkWin::unminimize() {
    return on_main([this]() -> Status {
        gtk_window_deiconify(window_);
        return Ok{};
    });
}

Outcome<bool> GtkWin::is_visible() {
    return on_main([this]() -> Outcome<bool> { return bool(gtk_widget_get_visible(GTK_WIDGET(window_))); });
}

Outcome<bool> GtkWin::is_focused() {
    return on_main([this]() -> Outcome<bool> { return bool(gtk_window_is_active(window_)); });
}

Status GtkWin::move_to(std::int32_t x, std::int32_t y) {
    return on_main([this, x, y]() -> Status {
        int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
        gtk_window_move(window_, x / scale, y / scale);
        return Ok{};
    });
}

Status GtkWin::set_always_on_top(bool on) {
    return on_main([this, on]() -> Status {
        gtk_window_set_keep_above(window_, on);
        kept_above_ = on;
        return Ok{};
    });
}

Status GtkWin::set_skip_taskbar(bool skip) {
    return on_main([this, skip]() -> Status {
        gtk_window_set_skip_taskbar_hint(window_, skip);
        return Ok{};
    });
}

Status GtkWin::set_theme(std::optional<Theme> theme) {
    return on_main([this, theme]() -> Status {
        theme_ = theme;
        apply_theme();
        return Ok{};
    });
}

Status GtkWin::close() {
    return on_main([this]() -> Status {
        gtk_window_close(window_);
        return Ok{};
    });
}

void GtkWin::apply_theme() {
    if (!window_) return;
    // The frame follows the window's own hint; the page's colour scheme follows GTK's
    // dark preference, which is one per process.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    const char* variant = !theme_ ? nullptr : *theme_ == Theme::dark ? "dark" : "light";
    if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_theme_variant(gdk, const_cast<char*>(variant));
    app_.prefer_dark(theme_);
}

void GtkWin::build(WebKitWebContext* context, const std::optional<SavedWindow>& saved, bool automation) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, desc_.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(desc_.width), static_cast<int>(desc_.height));
    if (desc_.min_width || desc_.min_height) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(desc_.min_width.value_or(0));
        hints.min_height = static_cast<int>(desc_.min_height.value_or(0));
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window_, desc_.resizable);
    gtk_window_set_decorated(window_, desc_.decorations);
    gtk_window_set_keep_above(window_, desc_.always_on_top);
    kept_above_ = desc_.always_on_top;
    gtk_window_set_focus_on_map(window_, desc_.focus);
    gtk_window_set_skip_taskbar_hint(window_, desc_.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, desc_.skip_taskbar);
    if (desc_.all_workspaces) gtk_window_stick(window_);
    if (desc_.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window_), visual);
            rgba_ = true;
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    theme_ = desc_.theme;

    bool placed = false;
    if (saved) {
        gtk_window_set_default_size(window_, saved->width, saved->height);
        // Only onto a monitor that is still there.
        GdkDisplay* display = gdk_display_get_default();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkRectangle area;
            gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
            if (saved->x >= area.x && saved->y >= area.y && saved->x < area.x + area.width &&
                saved->y < area.y + area.height) {
                gtk_window_move(window_, saved->x, saved->y);
                placed = true;
                break;
            }
        }
        if (saved->maximized) gtk_window_maximize(window_);
        normal_ = *saved;
        have_normal_ = true;
    }
    if (desc_.center && !placed) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(detail::page_bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::pellan", G_CALLBACK(on_message), this);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout",
        automation ? TRUE : FALSE, nullptr);
    // Every page shares the first live page's web process: one process for all windows
    // instead of one each. Each keeps its own content manager, so its calls stay its own.
    WebKitWebView* related = app_.shared_process_view(*this);
    view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", content, "settings", settings,
                                                   "is-controlled-by-automation", automation, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "user-content-manager", content, "settings", settings,
                                                   "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (desc_.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
    // Counted before WebKit takes them: at leaving the page waits for as many keys as it was
    // given, since WebKit passes them to the web process one at a time.
    g_signal_connect(view_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         ++static_cast<GtkWin*>(self)->keys_given_;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* self = static_cast<GtkWin*>(data);
                         if (event == WEBKIT_LOAD_COMMITTED) self->keys_given_ = 0;
                         if (event == WEBKIT_LOAD_FINISHED && !self->desc_.page_later) self->app_.first_page_loaded();
                     }),
                     this);
    if (desc_.title_from_page) g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);

    std::string page = desc_.page;
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    page_uri_ = std::string(origin) + "/" + page;
    if (!desc_.page_later) load_page();
    watch_page_process();
    if (desc_.transparent) follow_compositing();
    if (desc_.visible) gtk_widget_show(GTK_WIDGET(window_));
    else gtk_widget_realize(GTK_WIDGET(window_));
}

void GtkWin::on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const auto& desc = self->desc_;
    if (!desc.resizable || !desc.minimizable || !desc.maximizable) {
        // The functions allowed, listed outright: the form "all but these" is read by fewer
        // window managers (openbox keeps its minimize button whatever the hints say).
        int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
        if (desc.resizable) functions |= GDK_FUNC_RESIZE;
        if (desc.minimizable) functions |= GDK_FUNC_MINIMIZE;
        if (desc.maximizable) functions |= GDK_FUNC_MAXIMIZE;
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
    }
    self->apply_theme();
}

void GtkWin::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    if (!self->window_) return;
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(self->window_, title && *title ? title : self->desc_.title.c_str());
}

// A close goes through the page first: its last typing travels in the calls it sends on
// leaving, which a view destroyed at once would never send.
gboolean GtkWin::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    auto keep = self->shared_from_this();
    if (self->closing_) return TRUE;
    WindowEvent event{WindowEventKind::close_requested};
    self->app_.window_event(*self, event);
    if (event.close_prevented || !self->view_) return event.close_prevented;
    self->closing_ = true;
    self->flush_page([weak = std::weak_ptr<GtkWin>(keep)] {
        auto window = weak.lock();
        if (window && window->window_) gtk_widget_destroy(GTK_WIDGET(window->window_));
    });
    return TRUE;
}

namespace {

// How long a page may take over its leaving calls before its window goes all the same.
constexpr guint flush_limit_ms = 6000;

struct PageFlush {
    std::function<void()> done;
    guint timer = 0;
    int waiting = 2;  // the page's flush and its hand-over
    void finish() {
        if (!done) return;
        if (timer) g_source_remove(timer);
        timer = 0;
        auto then = std::move(done);
        done = nullptr;
        then();
    }
};

// The page's value as JSON text; none for null, undefined or a failed call.
std::optional<std::string> handed_json(JSCValue* value) {
    if (!value || jsc_value_is_null(value) || jsc_value_is_undefined(value)) return std::nullopt;
    char* json = jsc_value_to_json(value, 0);
    if (!json) return std::nullopt;
    std::string text(json);
    g_free(json);
    return text;
}

// Calls a function of the page's bridge; `then` gets its value, null when the call failed.
void call_page_function(WebKitWebView* view, const std::string& body, std::function<void(JSCValue*)> then) {
    using Then = std::function<void(JSCValue*)>;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Then> then(static_cast<Then*>(data));
            auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*then)(value);
            if (value) g_object_unref(value);
        },
        new Then(std::move(then)));
}

}  // namespace

void GtkWin::flush_page(std::function<void()> done) {
    if (!view_) return done();
    using Held = std::shared_ptr<PageFlush>;
    auto flush = std::make_shared<PageFlush>(PageFlush{std::move(done)});
    flush->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, flush_limit_ms,
        +[](gpointer data) -> gboolean {
            auto& held = *static_cast<Held*>(data);
            held->timer = 0;
            held->finish();
            return G_SOURCE_REMOVE;
        },
        new Held(flush), +[](gpointer data) { delete static_cast<Held*>(data); });
    // The bridge's flush resolves once the calls the page sent on leaving are answered.
    const std::string keys = std::to_string(keys_given_);
    call_page_function(view_, "return window.__PELLAN_FLUSH__ ? window.__PELLAN_FLUSH__(" + keys + ") : null;",
                       [flush](JSCValue*) {
                           if (--flush->waiting == 0) flush->finish();
                       });
    // What the page hands over (its editor's newest text) goes to the program the moment it
    // comes, not after the page's slower calls; only while the flush still waits for it.
    call_page_function(view_, "return window.__PELLAN_HAND_OVER__ ? window.__PELLAN_HAND_OVER__(" + keys + ") : null;",
                       [flush, window = weak_from_this()](JSCValue* value) {
                           auto handed = handed_json(value);
                           auto alive = window.lock();
                           if (handed && alive && flush->done) alive->app_.page_left(*alive, *handed);
                           if (--flush->waiting == 0) flush->finish();
                       });
}

void GtkWin::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    auto keep = self->shared_from_this();
    self->drop_fallbacks();
    self->app_.window_destroyed(*self);
    self->window_ = nullptr;
    self->view_ = nullptr;
    WindowEvent event{WindowEventKind::destroyed};
    self->app_.window_event(*self, event);
}

void GtkWin::on_active(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    if (!self->window_) return;
    auto keep = self->shared_from_this();
    WindowEvent event{WindowEventKind::focus_changed, bool(gtk_window_is_active(self->window_))};
    self->app_.window_event(*self, event);
}

gboolean GtkWin::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    if (!self->maximized_) {
        gtk_window_get_position(self->window_, &self->normal_.x, &self->normal_.y);
        gtk_window_get_size(self->window_, &self->normal_.width, &self->normal_.height);
        self->have_normal_ = true;
    }
    return FALSE;
}

gboolean GtkWin::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<GtkWin*>(data)->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    return FALSE;
}

gboolean GtkWin::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        self->press_.button = event->button;
        self->press_.x = static_cast<gint>(event->x_root);
        self->press_.y = static_cast<gint>(event->y_root);
        self->press_.time = event->time;
        self->press_.held = true;
        self->press_.drag_armed = false;
    }
    return FALSE;
}

gboolean GtkWin::on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    if (event->button == self->press_.button) {
        self->press_.held = false;
        self->press_.drag_armed = false;
    }
    return FALSE;
}

// The move starts once the pointer has left the press by the drag threshold, with the
// button still down, so a press that is released at once (the first of a double press)
// never leaves the window manager in a move that the next press would end.
gboolean GtkWin::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    auto& press = self->press_;
    if (!press.drag_armed || !self->window_) return FALSE;
    if (!gtk_drag_check_threshold(widget, press.x, press.y, static_cast<gint>(event->x_root),
                                  static_cast<gint>(event->y_root)))
        return FALSE;
    press.drag_armed = false;
    gtk_window_begin_move_drag(self->window_, static_cast<gint>(press.button), press.x, press.y, press.time);
    return FALSE;
}

std::optional<SavedWindow> GtkWin::saved_state() const {
    if (!have_normal_) return std::nullopt;
    SavedWindow saved = normal_;
    saved.maximized = maximized_;
    return saved;
}

void GtkWin::toggle_maximize() {
    if (!window_ || !desc_.maximizable || !desc_.resizable) return;
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
}

void GtkWin::start_dragging() {
    if (!window_ || !press_.held) return;
    press_.drag_armed = true;
}

gboolean GtkWin::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Our origin only: a link elsewhere, a dropped file or a script's redirect stays out.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (own_origin(uri)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);  // never a download
        return TRUE;
    }
    default:
        return FALSE;
    }
}

gboolean GtkWin::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Keep the editing entries; drop the browser's own (navigation, links, inspector).
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it; it = it->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            break;
        default:
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean GtkWin::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace gtk

}  // namespace pellan::shell
