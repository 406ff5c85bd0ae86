// The shell on GTK 3 and WebKitGTK 4.1 (X11): windows hosting pages served from the
// embedded assets, the message bridge, dialogs, clipboard, opener and launch at login.
#include "app/shell/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <pwd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

// Xlib spells its own status type as a macro; ours is the shell's.
#undef Status

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/shell/asset_server.h"
#include "app/shell/autostart.h"
#include "app/shell/runtime.h"
#include "app/shell/single_instance.h"
#include "app/shell/tray.h"
#include "app/shell/window_state.h"
#include "app/shell/x11_hotkeys.h"

namespace pellan::shell {

namespace detail {
extern const char page_bridge_script[];
}

namespace {

constexpr const char* scheme = "pellan";
constexpr std::string_view origin = "pellan://app";
constexpr const char* channel = "pellan";
const std::string shutting_down = "the application is shutting down";

// Tasks for the main thread. After close() nothing more is queued, and what was still
// queued is dropped, so a thread waiting on it gets a broken promise instead of a hang.
class MainQueue {
public:
    bool post(Task task) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            queue_.push_back(std::move(task));
            if (scheduled_) return true;
            scheduled_ = true;
        }
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
        return true;
    }
    void close() {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(queue_);
        }
    }
    // Runs what is queued now, on the main thread, while the loop is not running.
    void run_pending() { drain(this); }

private:
    static gboolean drain(gpointer data) {
        auto* self = static_cast<MainQueue*>(data);
        std::deque<Task> batch;
        {
            std::lock_guard lock(self->mutex_);
            batch.swap(self->queue_);
            self->scheduled_ = false;
        }
        for (auto& task : batch) task();
        return G_SOURCE_REMOVE;
    }
    std::mutex mutex_;
    std::deque<Task> queue_;
    bool scheduled_ = false;
    bool closed_ = false;
};

std::filesystem::path xdg_folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home && home[0] == '/' ? home : (getpwuid(getuid()) ? getpwuid(getuid())->pw_dir : "/");
    return base / fallback;
}

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    if (auto* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/";
}

// The program's own file. Once an update has been renamed over it, /proc names the file
// this process started from with " (deleted)" behind; the new program has its path.
std::string executable_path() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return std::string();
    constexpr std::string_view replaced = " (deleted)";
    if (path.ends_with(replaced)) path.resize(path.size() - replaced.size());
    return path;
}

std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string utf8_valid(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

class GtkApp;

class GtkWin final : public Window, public std::enable_shared_from_this<GtkWin> {
public:
    GtkWin(GtkApp& app, WindowDesc desc) : app_(app), desc_(std::move(desc)) {}
    const std::string& label() const override { return desc_.label; }

    Status show() override;
    Status hide() override;
    Status focus() override;
    Status minimize() override;
    Status unminimize() override;
    Outcome<bool> is_visible() override;
    Outcome<bool> is_focused() override;
    Status move_to(std::int32_t x, std::int32_t y) override;
    Status set_always_on_top(bool on) override;
    Status set_skip_taskbar(bool skip) override;
    Status set_theme(std::optional<Theme> theme) override;
    Status close() override;

    // Main thread only.
    void build(WebKitWebContext* context, const std::optional<SavedWindow>& saved, bool automation);
    void deliver(std::string_view event, const std::optional<std::string>& payload);
    void toggle_maximize();
    void start_dragging();
    std::optional<SavedWindow> saved_state() const;
    bool alive() const { return window_ != nullptr; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    bool persisted = false;

private:
    template <class F>
    auto on_main(F f) -> decltype(f());
    void apply_theme();
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_active(GObject*, GParamSpec*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer);

    GtkApp& app_;
    WindowDesc desc_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::optional<Theme> theme_;
    bool maximized_ = false;
    SavedWindow normal_{};  // the last size and position while not maximized
    bool have_normal_ = false;
    struct {
        guint button = 0;
        gint x = 0, y = 0;
        guint32 time = 0;
        bool held = false;
        bool drag_armed = false;  // the page asked to drag on this press; the move waits for motion
    } press_;
};

// A page call waiting for its answer. The WebKit reply object lives on the main thread.
class GtkReply final : public Reply {
public:
    GtkReply(std::shared_ptr<MainQueue> queue, WebKitScriptMessageReply* reply, JSCContext* context)
        : queue_(std::move(queue)), reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~GtkReply() override {
        if (!answered_.exchange(true)) send(R"({"ok":false,"error":"the command ended without an answer"})");
    }
    void resolve(std::string value_json) override {
        if (answered_.exchange(true)) return;
        if (!nlohmann::json::accept(value_json)) {
            send(R"({"ok":false,"error":"the answer was not JSON"})");
            return;
        }
        send("{\"ok\":true,\"value\":" + value_json + "}");
    }
    void reject(std::string error_text) override {
        if (answered_.exchange(true)) return;
        send("{\"ok\":false,\"error\":" + json_string(error_text) + "}");
    }

private:
    void send(std::string envelope) {
        auto* reply = reply_;
        auto* context = context_;
        reply_ = nullptr;
        context_ = nullptr;
        queue_->post([reply, context, envelope = utf8_valid(envelope)] {
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
    std::shared_ptr<MainQueue> queue_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

// Page requests are handed to the program on a thread of their own, in arrival order,
// so a command that runs inline never holds up the main thread.
class RequestThread {
public:
    RequestThread() : thread_([this] { work(); }) {}
    ~RequestThread() { stop(); }
    void post(Task task) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        queue_.push_back(std::move(task));
        ready_.notify_one();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            queue_.clear();
        }
        ready_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_) return;
            Task task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                std::fprintf(stderr, "pellan: a command failed: %s\n",
                             detail::exception_text(std::current_exception()).c_str());
            }
            task = nullptr;
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> queue_;
    bool stopped_ = false;
    std::thread thread_;
};

class GtkApp final : public App, public AppHandle {
public:
    GtkApp(AppBuilder builder, ShellConfig config, std::vector<std::string> args)
        : builder_(std::move(builder)), config_(std::move(config)), args_(std::move(args)),
          queue_(std::make_shared<MainQueue>()), main_thread_(std::this_thread::get_id()) {}
    ~GtkApp() override { shut_down(); }

    Status init(int argc, char** argv);
    void set_guard(std::unique_ptr<InstanceGuard> guard) { guard_ = std::move(guard); }
    void mark_second_start() { second_start_ = true; }
    void handle_second(Handover handover) {
        if (builder_.on_second_instance) builder_.on_second_instance(*this, std::move(handover.args), std::move(handover.cwd));
    }

    // App
    AppHandle& handle() override { return *this; }
    int run() override;

    // AppHandle
    std::shared_ptr<Window> window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    Outcome<std::shared_ptr<Window>> create_window(const WindowDesc& desc) override;
    Status emit_to(std::string_view label, std::string_view event, std::optional<std::string> payload) override;
    Status emit_all(std::string_view event, std::optional<std::string> payload) override;
    void exit(int code) override;
    [[noreturn]] void restart() override;
    std::string version() const override { return config_.version; }
    std::filesystem::path config_dir() const override {
        return xdg_folder("XDG_CONFIG_HOME", ".config") / config_.identifier;
    }
    std::filesystem::path data_dir() const override {
        return xdg_folder("XDG_DATA_HOME", ".local/share") / config_.identifier;
    }
    std::filesystem::path home_dir() const override { return home_folder(); }
    Outcome<PhysicalPoint> cursor_position() override;
    Outcome<std::vector<Monitor>> monitors() override;
    Outcome<std::optional<Monitor>> monitor_from_point(PhysicalPoint point) override;
    Outcome<std::optional<Monitor>> primary_monitor() override;
    Runtime& runtime() override { return *runtime_; }
    void pick_folder(std::string parent_label, std::string title,
                     std::function<void(std::optional<std::filesystem::path>)> answer,
                     std::filesystem::path start_folder) override;
    void show_message(MessageDialog dialog, std::function<void(std::size_t)> answer) override;
    Status write_clipboard(std::string text) override;
    Status reveal_folder(const std::filesystem::path& folder) override;
    Outcome<bool> launch_at_login_enabled() override;
    Status set_launch_at_login(bool enabled) override;
    Status add_tray_icon(const TrayIcon& icon) override;
    void remove_tray_icon(std::string_view id) override;
    bool has_tray_icon(std::string_view id) override;
    Status register_hotkey(const Hotkey& hotkey) override;
    void unregister_hotkey(const Hotkey& hotkey) override;

    // Used by the windows, on the main thread.
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    const std::shared_ptr<MainQueue>& queue() const { return queue_; }
    void window_event(GtkWin& window, WindowEvent& event) {
        if (builder_.on_window_event) builder_.on_window_event(window, event);
    }
    void window_destroyed(GtkWin& window);
    void page_call(GtkWin& window, JSCValue* message, WebKitScriptMessageReply* reply);
    const ShellConfig& config() const { return config_; }
    bool system_prefers_dark() const { return system_prefers_dark_; }
    std::vector<std::shared_ptr<GtkWin>> live_windows() {
        std::lock_guard lock(windows_mutex_);
        return windows_;
    }

    template <class F>
    auto on_main(F f) -> decltype(f()) {
        using R = decltype(f());
        if (on_main_thread()) return f();
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        if (!queue_->post([promise, f = std::move(f)]() mutable { promise->set_value(f()); }))
            return R(fail(shutting_down));
        try {
            return future.get();
        } catch (const std::future_error&) {
            return R(fail(shutting_down));
        }
    }

private:
    static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request);
    Status emit(std::optional<std::string> label, std::string_view event, std::optional<std::string> payload);
    void shell_call(GtkWin& window, const std::string& call, const nlohmann::json& args,
                    const std::shared_ptr<Reply>& reply);
    Outcome<std::shared_ptr<Window>> build_window(const WindowDesc& desc);
    void ready();
    void quit_loop(int code);
    void save_window_states();
    void shut_down();
    [[noreturn]] void finish_and_exec();
    void show_about();
#ifdef PELLAN_AUTOMATION
    static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);
#endif

    AppBuilder builder_;
    ShellConfig config_;
    std::vector<std::string> args_;
    std::shared_ptr<MainQueue> queue_;
    std::thread::id main_thread_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<RequestThread> requests_;
    std::unique_ptr<InstanceGuard> guard_;
    WebKitWebContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex windows_mutex_;
    std::vector<std::shared_ptr<GtkWin>> windows_;
    WindowStates window_states_;
    bool automation_ = false;
    bool system_prefers_dark_ = false;  // GTK's own setting before any window chose a theme
    bool second_start_ = false;
    bool shut_down_ = false;
    std::atomic<bool> restarting_{false};
    int exit_code_ = 0;
    std::unique_ptr<X11Hotkeys> hotkeys_;  // opened at the first registration, main thread only
    // Changed on the main thread; the lock lets any thread ask whether an icon is shown.
    std::mutex trays_mutex_;
    std::map<std::string, std::unique_ptr<StatusTray>, std::less<>> trays_;
    GtkWidget* about_ = nullptr;
};

// ---- GtkWin

template <class F>
auto GtkWin::on_main(F f) -> decltype(f()) {
    return app_.on_main([self = shared_from_this(), f = std::move(f)]() mutable -> decltype(f()) {
        if (!self->window_) return fail(std::string("the window is closed"));
        return f();
    });
}

Status GtkWin::show() {
    return on_main([this]() -> Status {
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
    // The frame follows the window's own hint; the page's colour scheme follows GTK's
    // dark preference, which is one per process.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    const char* variant = !theme_ ? nullptr : *theme_ == Theme::dark ? "dark" : "light";
    if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_theme_variant(gdk, const_cast<char*>(variant));
    gboolean dark = theme_ ? *theme_ == Theme::dark : app_.system_prefers_dark();
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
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
    gtk_window_set_focus_on_map(window_, desc_.focus);
    gtk_window_set_skip_taskbar_hint(window_, desc_.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, desc_.skip_taskbar);
    if (desc_.all_workspaces) gtk_window_stick(window_);
    if (desc_.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    if (!app_.config().window_icon_png.empty()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const auto& png = app_.config().window_icon_png;
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr))
            gtk_window_set_icon(window_, gdk_pixbuf_loader_get_pixbuf(loader));
        g_object_unref(loader);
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
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, "is-controlled-by-automation", automation, nullptr));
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
    webkit_web_view_load_uri(view_, (std::string(origin) + "/" + page).c_str());
    if (desc_.visible) gtk_widget_show(GTK_WIDGET(window_));
    else gtk_widget_realize(GTK_WIDGET(window_));
}

void GtkWin::on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!self->desc_.minimizable || !self->desc_.maximizable) {
        int functions = GDK_FUNC_ALL;
        if (!self->desc_.minimizable) functions |= GDK_FUNC_MINIMIZE;  // with ALL, listed ones are removed
        if (!self->desc_.maximizable) functions |= GDK_FUNC_MAXIMIZE;
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
    }
    self->apply_theme();
}

gboolean GtkWin::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    auto keep = self->shared_from_this();
    WindowEvent event{WindowEventKind::close_requested};
    self->app_.window_event(*self, event);
    return event.close_prevented;
}

void GtkWin::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    auto keep = self->shared_from_this();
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

void GtkWin::deliver(std::string_view event, const std::optional<std::string>& payload) {
    if (!view_) return;
    // The payload travels as an argument, never as script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "event", g_variant_new_string(utf8_valid(event).c_str()));
    g_variant_dict_insert_value(&args, "payload", g_variant_new_string(payload ? utf8_valid(*payload).c_str() : ""));
    static constexpr const char* body =
        "if (window.__PELLAN_DELIVER__) window.__PELLAN_DELIVER__(event, payload);";
    webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

gboolean GtkWin::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    self->app_.page_call(*self, message, reply);
    return TRUE;
}

bool own_origin(const char* uri) {
    if (!uri) return false;
    std::string_view text = uri;
    return text == origin || (text.starts_with(origin) && text.size() > origin.size() && text[origin.size()] == '/');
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

// ---- GtkApp

Status GtkApp::init(int argc, char** argv) {
#ifdef PELLAN_AUTOMATION
    for (const auto& arg : args_) automation_ = automation_ || arg == "--automation";
#else
    // Nothing outside the program drives its pages in a release build.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
    if (!gtk_init_check(&argc, &argv)) return fail(std::string("cannot open the display"));
    g_set_prgname(config_.identifier.c_str());
    gboolean prefers_dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
    system_prefers_dark_ = prefers_dark;
    if (!config_.product_name.empty()) g_set_application_name(config_.product_name.c_str());

    auto data = data_dir();
    auto cache = xdg_folder("XDG_CACHE_HOME", ".cache") / config_.identifier;
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", (data / "webkit").c_str(), "base-cache-directory", (cache / "webkit").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, scheme, &GtkApp::on_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
#ifdef PELLAN_AUTOMATION
    if (automation_) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation), this);
    }
#endif

    runtime_ = make_asio_runtime([queue = queue_](Task task) { queue->post(std::move(task)); });
    requests_ = std::make_unique<RequestThread>();
    if (builder_.window_state.enabled) window_states_ = read_window_states(config_dir() / builder_.window_state.file_name);
    return Ok{};
}

#ifdef PELLAN_AUTOMATION
void GtkApp::on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, static_cast<GtkApp*>(data)->config_.identifier.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

WebKitWebView* GtkApp::on_automation_view(WebKitAutomationSession*, gpointer data) {
    // The session drives the pages of our windows; it gets the first one.
    for (auto& w : static_cast<GtkApp*>(data)->live_windows())
        if (w->view()) return w->view();
    return nullptr;
}
#endif

void GtkApp::on_scheme(WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkApp*>(data)->serve(request); }

void GtkApp::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> served;
    if (own_origin(uri)) served = serve_asset(webkit_uri_scheme_request_get_path(request), config_.asset);
    if (!served) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (served->html) {
        std::vector<std::string> hashes;
        if (config_.page_script_hashes) hashes = config_.page_script_hashes(served->key);
        auto policy = policy_for_page(config_.content_security_policy, hashes);
        if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkApp::page_call(GtkWin& window, JSCValue* message, WebKitScriptMessageReply* webkit_reply) {
    auto reply = std::make_shared<GtkReply>(queue_, webkit_reply, jsc_value_get_context(message));
    nlohmann::json parsed;
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        parsed = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!parsed.is_object() || !parsed.contains("command") || !parsed["command"].is_string()) {
        reply->reject("the call was not understood");
        return;
    }
    std::string command = parsed["command"].get<std::string>();
    nlohmann::json args = parsed.contains("args") ? parsed["args"] : nlohmann::json::object();

    // The label is ours; the page only says what it wants.
    CallContext context{window.label(), command, command.starts_with(calls::prefix),
                        window.view() && own_origin(webkit_web_view_get_uri(window.view()))};
    std::optional<std::string> refusal;
    if (config_.check_call) refusal = config_.check_call(context);
    else if (!context.local) refusal = command_not_allowed(command);
    if (refusal) {
        reply->reject(*refusal);
        return;
    }
    if (context.shell_call) {
        shell_call(window, command, args, reply);
        return;
    }
    requests_->post([this, request = Request{command, std::move(args), window.label(), reply}]() mutable {
        bool handled = builder_.on_command && builder_.on_command(*this, request);
        if (!handled) request.reply->reject(command_not_found(request.command));
    });
}

void GtkApp::shell_call(GtkWin& window, const std::string& call, const nlohmann::json& args,
                        const std::shared_ptr<Reply>& reply) {
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
        if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
        return args[key].get<std::string>();
    };
    if (call == calls::listen) {
        if (!text_arg("event")) return reply->reject("the event name is missing");
        return reply->resolve("null");
    }
    if (call == calls::write_clipboard) {
        auto text = text_arg("text");
        if (!text) return reply->reject("the text is missing");
        auto status = write_clipboard(*text);
        return status ? reply->resolve("null") : reply->reject(status.error());
    }
    if (call == calls::close_window) {
        // Answer first: closing the window takes its page, and the reply channel, with it.
        reply->resolve("null");
        queue_->post([w = window.shared_from_this()] { w->close(); });
        return;
    }
    if (call == calls::start_dragging) {
        window.start_dragging();
        return reply->resolve("null");
    }
    if (call == calls::toggle_maximize) {
        window.toggle_maximize();
        return reply->resolve("null");
    }
    if (call == calls::app_version) return reply->resolve(json_string(config_.version));
    if (call == calls::resolve_directory) {
        if (text_arg("directory") != "home") return reply->reject("unknown base directory");
        return reply->resolve(json_string(home_dir().string()));
    }
    reply->reject(command_not_found(call));
}

std::shared_ptr<Window> GtkApp::window(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    for (auto& w : windows_)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkApp::windows() {
    std::lock_guard lock(windows_mutex_);
    return {windows_.begin(), windows_.end()};
}

Outcome<std::shared_ptr<Window>> GtkApp::create_window(const WindowDesc& desc) {
    return on_main([this, desc]() { return build_window(desc); });
}

Outcome<std::shared_ptr<Window>> GtkApp::build_window(const WindowDesc& desc) {
    if (desc.label.empty()) return fail(std::string("a window needs a label"));
    if (window(desc.label)) return fail("a window labelled " + desc.label + " already exists");
    auto made = std::make_shared<GtkWin>(*this, desc);
    const auto& excluded = builder_.window_state.excluded;
    made->persisted = builder_.window_state.enabled &&
                      std::find(excluded.begin(), excluded.end(), desc.label) == excluded.end();
    std::optional<SavedWindow> saved;
    if (made->persisted) {
        if (auto it = window_states_.find(desc.label); it != window_states_.end()) saved = it->second;
    }
    {
        std::lock_guard lock(windows_mutex_);
        windows_.push_back(made);
    }
    made->build(context_, saved, automation_);
    return std::shared_ptr<Window>(made);
}

void GtkApp::window_destroyed(GtkWin& window) {
    if (window.persisted) {
        if (auto saved = window.saved_state()) window_states_[window.label()] = *saved;
        save_window_states();
    }
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

void GtkApp::save_window_states() {
    if (!builder_.window_state.enabled) return;
    for (auto& w : live_windows())
        if (w->persisted && w->alive())
            if (auto saved = w->saved_state()) window_states_[w->label()] = *saved;
    auto status = write_window_states(config_dir() / builder_.window_state.file_name, window_states_);
    if (!status) std::fprintf(stderr, "pellan: %s\n", status.error().c_str());
}

Status GtkApp::emit_to(std::string_view label, std::string_view event, std::optional<std::string> payload) {
    return emit(std::string(label), event, std::move(payload));
}

Status GtkApp::emit_all(std::string_view event, std::optional<std::string> payload) {
    return emit(std::nullopt, event, std::move(payload));
}

Status GtkApp::emit(std::optional<std::string> label, std::string_view event, std::optional<std::string> payload) {
    if (payload && !nlohmann::json::accept(*payload)) return fail(std::string("the event payload is not JSON"));
    queue_->post([this, label = std::move(label), event = std::string(event), payload = std::move(payload)] {
        for (auto& w : live_windows())
            if (!label || w->label() == *label) w->deliver(event, payload);
    });
    return Ok{};
}

void GtkApp::quit_loop(int code) {
    exit_code_ = code;
    if (builder_.on_run_event) builder_.on_run_event(*this, {RunEventKind::exit_requested, code});
    if (loop_) g_main_loop_quit(loop_);
}

void GtkApp::exit(int code) {
    if (on_main_thread()) return quit_loop(code);
    queue_->post([this, code] { quit_loop(code); });
}

void GtkApp::restart() {
    restarting_ = true;
    if (on_main_thread()) finish_and_exec();
    queue_->post([this] { quit_loop(0); });
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void GtkApp::finish_and_exec() {
    // The exit handling runs as at any exit; the threads are not joined, since one of them
    // may be the caller waiting for good, and exec ends them all.
    shut_down_ = true;
    if (builder_.on_run_event) builder_.on_run_event(*this, {RunEventKind::exit, 0});
    save_window_states();
    queue_->run_pending();
    queue_->close();
    if (guard_) guard_->release();
    auto exe = executable_path();
    std::vector<char*> argv;
    for (auto& arg : args_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Nothing but the standard streams goes over: the web processes see their sockets
    // close and end, and the new program binds its own.
    ::close_range(3, ~0u, 0);
    ::execv(exe.c_str(), argv.data());
    std::fprintf(stderr, "pellan: could not restart: %s\n", std::strerror(errno));
    std::_Exit(1);
}

void GtkApp::ready() {
    for (const auto& desc : config_.windows) {
        if (!desc.create) continue;
        if (auto made = build_window(desc); !made) {
            std::fprintf(stderr, "Failed to setup app: %s\n", made.error().c_str());
            return quit_loop(1);
        }
    }
    if (builder_.on_run_event) builder_.on_run_event(*this, {RunEventKind::ready});
    if (builder_.on_setup) {
        if (auto status = builder_.on_setup(*this); !status) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         status.error().c_str());
            return quit_loop(1);
        }
    }
}

int GtkApp::run() {
    if (second_start_) return 0;
    loop_ = g_main_loop_new(nullptr, FALSE);
    // Logout, shutdown and Ctrl+C end the program the normal way, so its exit handling runs.
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        g_unix_signal_add(signal, +[](gpointer self) -> gboolean {
            static_cast<GtkApp*>(self)->quit_loop(0);
            return G_SOURCE_CONTINUE;
        }, this);
    queue_->post([this] { ready(); });
    g_main_loop_run(loop_);
    if (restarting_) finish_and_exec();
    shut_down();
    return exit_code_;
}

void GtkApp::shut_down() {
    if (shut_down_ || second_start_) return;
    shut_down_ = true;
    if (builder_.on_run_event) builder_.on_run_event(*this, {RunEventKind::exit, exit_code_});
    save_window_states();
    // Work already handed to the main thread still runs (replies, events), then the door closes.
    queue_->run_pending();
    queue_->close();
    if (requests_) requests_->stop();
    runtime_.reset();
    {
        std::map<std::string, std::unique_ptr<StatusTray>, std::less<>> trays;
        {
            std::lock_guard lock(trays_mutex_);
            trays.swap(trays_);
        }
    }
    if (about_) gtk_widget_destroy(about_);
    for (auto& w : live_windows())
        if (w->gtk_window()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
    if (guard_) guard_->release();
    if (loop_) g_main_loop_unref(loop_);
    loop_ = nullptr;
    if (context_) g_object_unref(context_);
    context_ = nullptr;
}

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

Monitor monitor_record(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                   static_cast<std::uint32_t>(area.height * scale), double(scale),
                   bool(gdk_monitor_is_primary(monitor))};
}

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

Outcome<std::optional<Monitor>> GtkApp::monitor_from_point(PhysicalPoint p) {
    auto list = monitors();
    if (!list) return fail(list.error());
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
    return std::optional<Monitor>();
}

void GtkApp::pick_folder(std::string parent_label, std::string title,
                         std::function<void(std::optional<std::filesystem::path>)> answer,
                         std::filesystem::path start_folder) {
    struct Pending {
        GtkApp* app;
        std::function<void(std::optional<std::filesystem::path>)> answer;
    };
    queue_->post([this, parent_label, title, answer = std::move(answer), start_folder]() mutable {
        auto parent = std::dynamic_pointer_cast<GtkWin>(window(parent_label));
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            title.c_str(), parent ? parent->gtk_window() : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select",
            "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // Start in a folder, not in "Recent", where a folder cannot be chosen.
        std::error_code error;
        const bool start_exists = !start_folder.empty() && std::filesystem::is_directory(start_folder, error);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                            start_exists ? start_folder.c_str() : home_dir().c_str());
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
        auto* pending = new Pending{this, std::move(answer)};
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                             std::optional<std::filesystem::path> folder;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                                     folder = name;
                                     g_free(name);
                                 }
                             }
                             g_object_unref(dialog);
                             pending->app->runtime().spawn_blocking(
                                 [answer = std::move(pending->answer), folder] { answer(folder); });
                         }),
                         pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

void GtkApp::show_message(MessageDialog dialog, std::function<void(std::size_t)> answer) {
    struct Pending {
        GtkApp* app;
        std::size_t buttons;
        std::function<void(std::size_t)> answer;
    };
    queue_->post([this, dialog = std::move(dialog), answer = std::move(answer)]() mutable {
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
        for (std::size_t i = 0; i < dialog.buttons.size(); ++i)
            gtk_dialog_add_button(GTK_DIALOG(box), dialog.buttons[i].c_str(), static_cast<gint>(i));
        gtk_dialog_set_default_response(GTK_DIALOG(box), 0);
        auto* pending = new Pending{this, dialog.buttons.size(), std::move(answer)};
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

Status GtkApp::register_hotkey(const Hotkey& hotkey) {
    return on_main([this, hotkey]() -> Status {
        if (!hotkeys_)
            hotkeys_ = X11Hotkeys::open([this](const Hotkey& pressed, KeyState state) {
                if (builder_.on_hotkey) builder_.on_hotkey(*this, pressed, state);
            });
        if (!hotkeys_) return fail(std::string("global shortcuts need an X11 display"));
        return hotkeys_->grab(hotkey);
    });
}

void GtkApp::unregister_hotkey(const Hotkey& hotkey) {
    (void)on_main([this, hotkey]() -> Status {
        if (hotkeys_) hotkeys_->ungrab(hotkey);
        return Ok{};
    });
}

// An icon that exists is kept as it is: adding it again changes nothing.
Status GtkApp::add_tray_icon(const TrayIcon& icon) {
    return on_main([this, icon]() -> Status {
        {
            std::lock_guard lock(trays_mutex_);
            if (trays_.count(icon.id)) return Ok{};
        }
        StatusTray::Handlers handlers{
            [this](std::string_view id) {
                if (builder_.on_menu_event) builder_.on_menu_event(*this, id);
            },
            [this] { show_about(); }};
        auto made = StatusTray::create(icon, std::move(handlers));
        if (!made) return fail(made.error());
        std::lock_guard lock(trays_mutex_);
        trays_[icon.id] = std::move(*made);
        return Ok{};
    });
}

void GtkApp::remove_tray_icon(std::string_view id) {
    (void)on_main([this, id = std::string(id)]() -> Status {
        std::unique_ptr<StatusTray> gone;
        std::lock_guard lock(trays_mutex_);
        auto it = trays_.find(id);
        if (it == trays_.end()) return Ok{};
        gone = std::move(it->second);
        trays_.erase(it);
        return Ok{};  // `gone` is destroyed after the lock is let go
    });
}

// Without a tray host the icon is nowhere on screen, so it counts as absent: closing the
// main window then quits instead of leaving the program with no way back.
bool GtkApp::has_tray_icon(std::string_view id) {
    std::lock_guard lock(trays_mutex_);
    auto it = trays_.find(id);
    return it != trays_.end() && it->second->shown();
}

void GtkApp::show_about() {
    if (about_) {
        gtk_window_present(GTK_WINDOW(about_));
        return;
    }
    about_ = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(about_);
    gtk_about_dialog_set_program_name(about, config_.product_name.c_str());
    gtk_about_dialog_set_version(about, config_.version.c_str());
    g_signal_connect(about_, "response",
                     G_CALLBACK(+[](GtkDialog* box, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(box)); }), nullptr);
    g_signal_connect(about_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<GtkApp*>(self)->about_ = nullptr;
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(about_));
}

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

}  // namespace

Outcome<std::unique_ptr<App>> build_gtk_app(AppBuilder builder, ShellConfig config, int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto app = std::make_unique<GtkApp>(std::move(builder), config, args);

    // The guard comes before the display: a second start needs no window to hand over.
    auto folder = InstanceGuard::default_folder();
    if (!folder) return fail(folder.error());
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec).string();
    GtkApp* self = app.get();
    auto guard = InstanceGuard::claim(*folder, config.identifier.empty() ? "pellan" : config.identifier, {args, cwd},
                                      [self](Handover handover) {
                                          self->queue()->post([self, handover = std::move(handover)]() mutable {
                                              self->handle_second(std::move(handover));
                                          });
                                      });
    if (!guard) return fail(guard.error());
    if (!(*guard)->primary()) {
        app->mark_second_start();
        return std::unique_ptr<App>(std::move(app));
    }
    app->set_guard(std::move(*guard));
    if (auto status = app->init(argc, argv); !status) return fail(status.error());
    return std::unique_ptr<App>(std::move(app));
}

}  // namespace pellan::shell
