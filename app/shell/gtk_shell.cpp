// The shell on GTK 3 and WebKitGTK 4.1 (X11): the app's life from the single-instance
// claim and the web context to the main loop, the window list, exit and restart.
#include "app/shell/gtk_shell.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/shell/gtk_app.h"

namespace pellan::shell {

namespace gtk {

// Without a home folder the program still runs, its files under the root's names.
std::filesystem::path xdg_folder(const char* variable, const char* fallback) {
    return xdg_base_folder(variable, fallback).value_or(std::filesystem::path("/") / fallback);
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

namespace {

std::string no_display_text() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return "cannot open the X11 display " + std::string(display);
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland != '\0')
        return "no X11 display: DISPLAY is not set, and this Wayland session runs no XWayland";
    return "no X11 display: DISPLAY is not set";
}

}  // namespace

Status GtkApp::init(int argc, char** argv) {
#ifdef PELLAN_AUTOMATION
    for (const auto& arg : args_) automation_ = automation_ || arg == "--automation";
#else
    // Nothing outside the program drives its pages in a release build.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
    // The pages' web processes take it from here. JavaScriptCore's generational collector
    // can go on with young collections alone for as long as one types, never a full one, and
    // then keeps every superseded reply of a long sheet: the web process grew by about 1 MB a
    // keystroke in a 10,000-line sheet. The pages' heaps are small: a full collection of one
    // takes a few milliseconds more than a young one. A value set by the user stays.
    g_setenv("JSC_useGenerationalGC", "0", FALSE);
    // Nor do they use JavaScriptCore's optimizing compilers: what those build and keep as
    // one types took the main page's process 10 to 20 MB more within the first minutes, in a
    // short sheet as in a long one, while a keystroke's code runs as fast on the baseline
    // compiler up to a thousand lines and about 10 ms slower at ten thousand.
    g_setenv("JSC_useDFGJIT", "0", FALSE);
    // X11 also in a Wayland session, through XWayland: global shortcuts, the quick panel's
    // place, keep-on-top and the taskbar button all need it.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) return fail(no_display_text());
    g_set_prgname(config_.identifier.c_str());
    // The windows' class, which the desktop entry's StartupWMClass names, whatever the
    // program file is called (GTK would take it from argv[0]).
    if (!config_.product_name.empty()) gdk_set_program_class(config_.product_name.c_str());
    watch_desktop_appearance();
    if (!config_.product_name.empty()) g_set_application_name(config_.product_name.c_str());
    load_icons();

    auto data = data_dir();
    auto cache = xdg_folder("XDG_CACHE_HOME", ".cache") / config_.identifier;
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", (data / "webkit").c_str(), "base-cache-directory", (cache / "webkit").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // No memory cache. A small one lets the pages share their fonts and styles, 1 MB less at
    // start, but typing for minutes in a long sheet then ends higher than that.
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

void GtkApp::load_icons() {
    GList* icons = nullptr;
    for (const auto& png : config_.window_icons) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr))
            icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
        else
            gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
    if (!icons) return;
    // Every window of the process takes it, the boxes and the picker included.
    gtk_window_set_default_icon_list(icons);
    // The About box draws its logo at the size it is given; GNOME's boxes show 128 px.
    constexpr int logo_size = 128;
    GdkPixbuf* largest = nullptr;
    for (GList* it = icons; it; it = it->next)
        if (!largest || gdk_pixbuf_get_width(GDK_PIXBUF(it->data)) > gdk_pixbuf_get_width(largest))
            largest = GDK_PIXBUF(it->data);
    about_logo_ = gdk_pixbuf_get_width(largest) > logo_size
                      ? gdk_pixbuf_scale_simple(largest, logo_size, logo_size, GDK_INTERP_HYPER)
                      : GDK_PIXBUF(g_object_ref(largest));
    g_list_free_full(icons, g_object_unref);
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

// The later pages wait this long after the first page has loaded: its first frame with its
// sheet's results comes a few hundred milliseconds after the load, and the pages share one
// web process, so a page loaded meanwhile would delay it.
constexpr guint later_pages_ms = 1000;

void GtkApp::first_page_loaded() {
    if (later_pages_due_) return;
    later_pages_due_ = true;
    later_pages_timer_ = g_timeout_add(later_pages_ms, +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkApp*>(data);
        self->later_pages_timer_ = 0;
        for (auto& w : self->live_windows()) w->load_page();
        return G_SOURCE_REMOVE;
    }, this);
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

void GtkApp::quit_loop(int code) {
    exit_code_ = code;
    if (builder_.on_run_event) builder_.on_run_event(*this, {RunEventKind::exit_requested, code});
    if (quitting_) return;
    quitting_ = true;
    // Input already on its way (keys typed just before a signal) reaches the pages first:
    // the round trip to the display brings it in, and the flush starts behind its events.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer self) -> gboolean {
            static_cast<GtkApp*>(self)->flush_pages_and_quit();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkApp::flush_pages_and_quit() {
    // The pages hand over what they still hold (a setting being typed, a sheet's pending
    // save) while the program can take it; each page has a bounded time for it.
    auto windows = live_windows();
    if (windows.empty()) {
        if (loop_) g_main_loop_quit(loop_);
        return;
    }
    auto left = std::make_shared<std::size_t>(windows.size());
    for (auto& w : windows)
        w->flush_page([this, left] {
            if (--*left == 0 && loop_) g_main_loop_quit(loop_);
        });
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

void GtkApp::handle_second(Handover handover) {
    activation_token_ = std::move(handover.activation_token);
    if (builder_.on_second_instance) builder_.on_second_instance(*this, std::move(handover.args), std::move(handover.cwd));
    // A start that showed nothing (its shortcut hid a window) still ends the launch feedback.
    if (!activation_token_.empty()) gdk_notify_startup_complete_with_id(activation_token_.c_str());
    activation_token_.clear();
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
    if (later_pages_timer_) g_source_remove(later_pages_timer_);
    later_pages_timer_ = 0;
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
    stop_watching_desktop_appearance();
    if (about_) gtk_widget_destroy(about_);
    if (about_logo_) g_object_unref(about_logo_);
    about_logo_ = nullptr;
    for (auto& w : live_windows())
        if (w->gtk_window()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
    if (guard_) guard_->release();
    if (loop_) g_main_loop_unref(loop_);
    loop_ = nullptr;
    if (context_) g_object_unref(context_);
    context_ = nullptr;
}

}  // namespace gtk

Outcome<std::unique_ptr<App>> build_gtk_app(AppBuilder builder, ShellConfig config, int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto app = std::make_unique<gtk::GtkApp>(std::move(builder), config, args);

    // The guard comes before the display: a second start needs no window to hand over.
    auto folder = InstanceGuard::default_folder();
    if (!folder) return fail(folder.error());
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec).string();
    gtk::GtkApp* self = app.get();
    const Handover mine{args, cwd, InstanceGuard::launch_token()};
    auto guard = InstanceGuard::claim(*folder, config.identifier.empty() ? "pellan" : config.identifier, mine,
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
