// The GTK backend's own classes, shared by its files and by nothing else: it includes
// GTK and WebKit, so no header of the program may include it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/shell/runtime.h"
#include "app/shell/shell.h"
#include "app/shell/portal_shortcuts.h"
#include "app/shell/single_instance.h"
#include "app/shell/tray.h"
#include "app/shell/window_state.h"
#include "app/shell/x11_hotkeys.h"
#include "app/shell/xdg_folders.h"

namespace pellan::shell::gtk {

inline constexpr const char* scheme = "pellan";
inline constexpr std::string_view origin = "pellan://app";
inline constexpr const char* channel = "pellan";
inline const std::string shutting_down = "the application is shutting down";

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

std::filesystem::path xdg_folder(const char* variable, const char* fallback);
std::string executable_path();
std::string json_string(std::string_view text);
bool valid_utf8(std::string_view text);
std::string utf8_valid(std::string_view text);
// True for a page of ours: the origin itself or a path below it.
bool own_origin(const char* uri);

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
    void apply_theme();
    void start_dragging();
    std::optional<SavedWindow> saved_state() const;
    // Lets the page do what it does on leaving (its `pagehide`) and waits, bounded, for the
    // calls that sends and for what it hands over (to the program's on_page_left); then
    // `done` runs. Without a page `done` runs at once.
    void flush_page(std::function<void()> done);
    // Loads the page unless it is loaded or loading already.
    void load_page();
    bool kept_above() const { return kept_above_; }
    bool alive() const { return window_ != nullptr; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    bool persisted = false;

private:
    template <class F>
    auto on_main(F f) -> decltype(f());
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_active(GObject*, GParamSpec*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static void on_title(WebKitWebView*, GParamSpec*, gpointer self);
    static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer);

    // Where the desktop falls short: a page whose web process ended is loaded again, and a
    // transparent window on a screen without a compositor is cut to what its page paints.
    void watch_page_process();
    static void on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    bool needs_shape() const;
    void follow_compositing();
    void follow_shape_need();
    void take_shape();
    void drop_fallbacks();

    GtkApp& app_;
    WindowDesc desc_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string page_uri_;
    bool page_asked_ = false;  // its page has been asked to load
    std::deque<gint64> page_endings_;  // monotonic times of the last ends of the page's process
    bool rgba_ = false;                // drawn with an alpha channel, which only a compositor honours
    gulong composited_handler_ = 0;
    guint shape_timer_ = 0;
    bool shape_pending_ = false;
    bool shape_failure_told_ = false;
    cairo_region_t* shape_ = nullptr;  // the region last applied, none while unshaped
    std::optional<Theme> theme_;
    bool kept_above_ = false;
    bool closing_ = false;  // the page is flushing before the window goes
    std::uint64_t keys_given_ = 0;  // key presses passed to the page since it was loaded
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
    // The window the second start brings forward takes the focus with the start's token.
    void handle_second(Handover handover);
    // The launcher's or the desktop's token while a later start or a portal shortcut is
    // handled, for the window it shows; empty otherwise.
    const std::string& activation_token() const { return activation_token_; }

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
    std::filesystem::path home_dir() const override { return home_folder().value_or("/"); }
    Outcome<PhysicalPoint> cursor_position() override;
    Outcome<std::vector<Monitor>> monitors() override;
    Outcome<std::optional<Monitor>> monitor_from_point(PhysicalPoint point) override;
    Outcome<std::optional<Monitor>> primary_monitor() override;
    Runtime& runtime() override { return *runtime_; }
    void pick_folder(std::string parent_label, std::string title, std::function<void(FolderPick)> answer,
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
    std::vector<Status> register_hotkeys(const std::vector<HotkeyBinding>& bindings) override;
    HotkeyReach hotkey_reach() override;

    // Used by the windows, on the main thread.
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    const std::shared_ptr<MainQueue>& queue() const { return queue_; }
    void window_event(GtkWin& window, WindowEvent& event) {
        if (builder_.on_window_event) builder_.on_window_event(window, event);
    }
    void window_destroyed(GtkWin& window);
    // A page of a window that loads its own at once has loaded: the later pages follow soon.
    void first_page_loaded();
    void page_left(const GtkWin& window, std::string_view handed_json) {
        if (builder_.on_page_left) builder_.on_page_left(*this, window.label(), handed_json, ++page_calls_);
    }
    void page_call(GtkWin& window, JSCValue* message, WebKitScriptMessageReply* reply);
    const ShellConfig& config() const { return config_; }
    // A box of ours stands above the window it belongs to while that window is kept on top;
    // one without a parent, while any window of ours on screen is.
    void keep_dialog_above(GtkWindow* dialog, const std::shared_ptr<GtkWin>& parent);
    // GTK's one dark preference for the whole process: a window's own theme, or for none
    // the desktop's (its colour scheme where the portal tells it, else GTK's own settings).
    void prefer_dark(std::optional<Theme> theme);
    // The page of another live window, whose web process a new page joins; none for the first.
    WebKitWebView* shared_process_view(const GtkWin& joining) {
        for (auto& w : live_windows())
            if (w.get() != &joining && w->alive() && w->view()) return w->view();
        return nullptr;
    }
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
    guint later_pages_timer_ = 0;
    bool later_pages_due_ = false;
    void serve(WebKitURISchemeRequest* request);
    Status emit(std::optional<std::string> label, std::string_view event, std::optional<std::string> payload);
    void shell_call(GtkWin& window, const std::string& call, const nlohmann::json& args,
                    const std::shared_ptr<Reply>& reply);
    Outcome<std::shared_ptr<Window>> build_window(const WindowDesc& desc);
    void ready();
    void load_icons();
    void quit_loop(int code);
    void flush_pages_and_quit();
    void save_window_states();
    void shut_down();
    [[noreturn]] void finish_and_exec();
    void show_about();
    void choose_hotkeys();
    void watch_desktop_appearance();
    void desktop_colour_scheme(GVariant* value);
    void stop_watching_desktop_appearance();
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
    std::uint64_t page_calls_ = 0;  // numbers the page calls, on the main thread
    std::unique_ptr<InstanceGuard> guard_;
    WebKitWebContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex windows_mutex_;
    std::vector<std::shared_ptr<GtkWin>> windows_;
    WindowStates window_states_;
    bool automation_ = false;
    // The desktop portal's colour scheme: dark, light, or none when it states no preference
    // or there is no portal; then GTK's own settings tell.
    std::optional<bool> portal_dark_;
    GDBusConnection* session_bus_ = nullptr;
    guint appearance_signal_ = 0;
    GCancellable* appearance_read_ = nullptr;
    bool second_start_ = false;
    bool shut_down_ = false;
    bool quitting_ = false;  // the pages are flushing before the loop ends
    std::atomic<bool> restarting_{false};
    int exit_code_ = 0;
    // The global-hotkey facility, chosen at the first registration; main thread only.
    bool hotkeys_chosen_ = false;
    std::unique_ptr<PortalShortcuts> portal_hotkeys_;
    std::unique_ptr<X11Hotkeys> hotkeys_;
    std::string activation_token_;
    // Changed on the main thread; the lock lets any thread ask whether an icon is shown.
    std::mutex trays_mutex_;
    std::map<std::string, std::unique_ptr<StatusTray>, std::less<>> trays_;
    GtkWidget* about_ = nullptr;
    GdkPixbuf* about_logo_ = nullptr;
};

}  // namespace pellan::shell::gtk
