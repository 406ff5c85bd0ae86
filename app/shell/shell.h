// The webview window shell as the backend sees it: the application handle, windows
// and what the program describes to the shell when it builds the application. No GTK here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/result.h"

namespace pellan::shell {

class Runtime;

// Success without a value, or one error text.
struct Ok {};
using Status = Result<Ok, std::string>;
template <class T>
using Outcome = Result<T, std::string>;

enum class Theme { light, dark };

// The folder picker's answer: the chosen folder, none when cancelled, or an error text.
using FolderPick = Outcome<std::optional<std::filesystem::path>>;

// What the program asks for when it builds a window. Sizes are logical pixels.
struct WindowDesc {
    std::string label{};
    std::string page{};  // a key into the embedded assets, such as "index.html"
    std::string title{};
    double width = 800;
    double height = 600;
    std::optional<double> min_width{};
    std::optional<double> min_height{};
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool visible = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool focus = true;
    bool all_workspaces = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool center = false;
    std::optional<Theme> theme{};  // none: follow the system
    bool title_from_page = false;  // the title follows the page's document title once it has one
    // Its page loads a moment after the first page of the program has loaded, or at once when
    // the window is shown before that, so that it takes nothing from the first page's start.
    bool page_later = false;
    bool create = true;          // in the configuration: the shell builds it when ready
};

struct PhysicalPoint {
    double x = 0;
    double y = 0;
};

struct Monitor {
    std::int32_t x = 0;  // physical pixels, top-left corner
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1;  // physical pixels per logical pixel
    bool primary = false;
};

// A native window hosting one page. Every operation may be called from any thread;
// the ones that change the window run on the main thread and wait for it.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status focus() = 0;
    virtual Status minimize() = 0;
    virtual Status unminimize() = 0;
    virtual Outcome<bool> is_visible() = 0;
    virtual Outcome<bool> is_focused() = 0;
    virtual Status move_to(std::int32_t x, std::int32_t y) = 0;  // physical pixels
    virtual Status set_always_on_top(bool on) = 0;
    virtual Status set_skip_taskbar(bool skip) = 0;
    virtual Status set_theme(std::optional<Theme> theme) = 0;
    virtual Status close() = 0;  // as if the user closed it: the close can be prevented
};

enum class WindowEventKind { close_requested, focus_changed, destroyed };

struct WindowEvent {
    WindowEventKind kind{};
    bool focused = false;          // for focus_changed
    bool close_prevented = false;  // for close_requested: the handler sets it to keep the window
};

enum class RunEventKind { ready, exit_requested, exit };

struct RunEvent {
    RunEventKind kind{};
    int exit_code = 0;
};

// The reply channel of one page call. Answers exactly once, from any thread; a reply
// dropped unanswered rejects the call so the page never waits forever.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void resolve(std::string value_json) = 0;
    virtual void reject(std::string error_text) = 0;
};

// One call of a page to a backend command.
struct Request {
    std::string command{};
    nlohmann::json args{};         // the object of named arguments
    std::string window{};          // the calling window's label, from the shell, never from the page
    std::shared_ptr<Reply> reply{};
    // The calls numbered from 1 as the shell receives them, over all windows: a later
    // number was sent later, whichever call's task runs first.
    std::uint64_t order = 0;
};

enum class DialogKind { info, warning, error };

struct MessageDialog {
    std::string title{};
    std::string message{};
    DialogKind kind = DialogKind::info;
    std::vector<std::string> buttons{};  // one or two; empty means one "OK"
    std::string parent{};                // window label, or empty
};

// A key combination for the global-hotkey facility.
struct Hotkey {
    enum Modifier : std::uint32_t { shift = 1, control = 2, alt = 4, super = 8 };
    std::uint32_t modifiers = 0;
    std::string key{};  // an X keysym name such as "space", "F5" or "a"
    std::uint64_t id() const;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

enum class KeyState { pressed, released };

// One global shortcut as the program names it to the desktop: an id of its own, a text
// saying what it does, and the keys it would like.
struct HotkeyBinding {
    std::string id{};
    std::string description{};
    Hotkey hotkey{};
};

// Where the global-hotkey facility's shortcuts work.
enum class HotkeyReach {
    everywhere,
    // A Wayland session without the desktop portal's global shortcuts: XWayland hands the
    // program keys only while one of its windows has the focus.
    own_windows,
};

struct TrayMenuEntry {
    enum class Kind { item, separator, about };
    Kind kind = Kind::item;
    std::string id{};
    std::string text{};
};

struct TrayIcon {
    std::string id{};
    std::string tooltip{};
    std::string png{};  // the image's bytes
    std::vector<TrayMenuEntry> menu{};
};

// The application handle: usable from any thread, valid for the life of the program.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Shared state, one value per type.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mutex_);
        state_[typeid(T)] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(state_mutex_);
        auto it = state_.find(typeid(T));
        return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;  // in creation order
    virtual Outcome<std::shared_ptr<Window>> create_window(const WindowDesc& desc) = 0;

    // Fire and forget: queued for the main thread, never waits for it. The payload is
    // JSON text (none for events without one); the error is for a payload that is not JSON.
    virtual Status emit_to(std::string_view label, std::string_view event,
                           std::optional<std::string> payload_json = std::nullopt) = 0;
    virtual Status emit_all(std::string_view event,
                            std::optional<std::string> payload_json = std::nullopt) = 0;

    virtual void exit(int code) = 0;
    // Ends the event loop, runs the exit handling and starts the program again with the
    // same arguments. Never returns.
    [[noreturn]] virtual void restart() = 0;

    virtual std::string version() const = 0;
    virtual std::filesystem::path config_dir() const = 0;
    virtual std::filesystem::path data_dir() const = 0;
    virtual std::filesystem::path home_dir() const = 0;

    virtual Outcome<PhysicalPoint> cursor_position() = 0;
    virtual Outcome<std::vector<Monitor>> monitors() = 0;
    virtual Outcome<std::optional<Monitor>> monitor_from_point(PhysicalPoint point) = 0;
    virtual Outcome<std::optional<Monitor>> primary_monitor() = 0;

    virtual Runtime& runtime() = 0;

    // Dialogs run on the main thread; their answers arrive on a thread of the blocking
    // pool, never on the main thread. The picker opens in `start_folder` when that is a
    // folder, else in the home folder; it answers the chosen folder, none when cancelled,
    // or why the choice cannot be used (a folder with no local path).
    virtual void pick_folder(std::string parent_label, std::string title, std::function<void(FolderPick)> answer,
                             std::filesystem::path start_folder = {}) = 0;
    // The answer is the index of the button chosen; closing the dialog answers the last one.
    virtual void show_message(MessageDialog dialog, std::function<void(std::size_t)> answer) = 0;

    virtual Status write_clipboard(std::string text) = 0;
    virtual Status reveal_folder(const std::filesystem::path& folder) = 0;

    virtual Outcome<bool> launch_at_login_enabled() = 0;
    virtual Status set_launch_at_login(bool enabled) = 0;

    // Tray icon and global hotkeys: the facility may not be available everywhere, and says so.
    virtual Status add_tray_icon(const TrayIcon& icon) = 0;
    virtual void remove_tray_icon(std::string_view id) = 0;
    // An icon no tray host shows counts as absent.
    virtual bool has_tray_icon(std::string_view id) = 0;
    virtual Status register_hotkey(const Hotkey& hotkey) = 0;
    virtual void unregister_hotkey(const Hotkey& hotkey) = 0;
    // Registers the bindings in order, one outcome each. Where the desktop binds a program's
    // shortcuts together (its portal), they go in one request.
    virtual std::vector<Status> register_hotkeys(const std::vector<HotkeyBinding>& bindings);
    virtual HotkeyReach hotkey_reach() { return HotkeyReach::everywhere; }

private:
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_{};
};

// The names of the page-side calls the shell itself answers (the rest are the program's).
namespace calls {
inline constexpr std::string_view listen = "plugin:event|listen";
inline constexpr std::string_view write_clipboard = "plugin:clipboard|write_text";
inline constexpr std::string_view close_window = "plugin:window|close";
inline constexpr std::string_view start_dragging = "plugin:window|start_dragging";
inline constexpr std::string_view toggle_maximize = "plugin:window|toggle_maximize";
inline constexpr std::string_view app_version = "plugin:app|version";
inline constexpr std::string_view resolve_directory = "plugin:path|resolve_directory";
inline constexpr std::string_view prefix = "plugin:";
}  // namespace calls

// What the permission check is told about one page call.
struct CallContext {
    std::string_view window{};  // the calling window's label
    std::string_view call{};    // the full name the page sent
    bool shell_call = false;  // one of `calls`, or any other "plugin:" name
    bool local = true;        // the page was loaded from the program's own origin
};

// The fixed description of the program that the shell starts from.
struct ShellConfig {
    std::string product_name{};
    std::string version{};
    std::string identifier{};  // names the configuration and data folders
    std::vector<WindowDesc> windows{};
    // The Content-Security-Policy of every HTML page; script-src is extended by the page's hashes.
    std::string content_security_policy{};
    std::function<std::vector<std::string>(std::string_view page_key)> page_script_hashes{};
    // The decompressed bytes of an embedded file by key ("/index.html"), or none.
    std::function<std::optional<std::string>(std::string_view key)> asset{};
    // Refusal text for a call the window may not make, or none. Unset: the program's own
    // pages may make every call and other origins none.
    std::function<std::optional<std::string>(const CallContext&)> check_call{};
    std::vector<std::string> window_icons{};  // the windows' icon as PNG images, one per size; may be empty
};

// The facilities and callbacks registered before the application is built.
struct AppBuilder {
    // A later start's command line; the shell hands the window shown meanwhile the start's
    // activation token, so that it takes the focus.
    std::function<void(AppHandle&, std::vector<std::string> args, std::string cwd)> on_second_instance{};
    struct WindowStateSettings {
        bool enabled = true;
        std::vector<std::string> excluded{};
        std::string file_name = ".window-state.json";
    } window_state;
    std::vector<std::string> launch_at_login_args{};
    std::function<void(AppHandle&, const Hotkey&, KeyState)> on_hotkey{};
    std::function<void(Window&, WindowEvent&)> on_window_event{};
    std::function<void(AppHandle&, std::string_view menu_id)> on_menu_event{};
    // A tray host started or went away, so whether the tray icon is on screen changed;
    // on the main thread.
    std::function<void(AppHandle&)> on_tray_host_changed{};
    std::function<Status(AppHandle&)> on_setup{};
    // Returns whether the command was handled; an unhandled one is refused by the shell.
    std::function<bool(AppHandle&, Request&)> on_command{};
    std::function<void(AppHandle&, const RunEvent&)> on_run_event{};
    // What a page handed over as it left (its window closing, the program quitting): the
    // window's label, the page's value as JSON text, and a call number later than every
    // page call received before it. On the main thread, before the exit event.
    std::function<void(AppHandle&, std::string_view window, std::string_view value_json, std::uint64_t order)>
        on_page_left{};
};

// The application the platform backend builds; `run` returns the exit code.
class App {
public:
    virtual ~App() = default;
    virtual AppHandle& handle() = 0;
    virtual int run() = 0;
};

// Texts the shell answers with.
std::string command_not_found(std::string_view command);
std::string command_not_allowed(std::string_view command);

}  // namespace pellan::shell
