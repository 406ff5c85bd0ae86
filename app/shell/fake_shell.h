// A shell without a display for the backend's tests: it records what the backend asks
// of it, answers dialogs as the test says, and runs tasks only when the test says so.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/shell/runtime.h"
#include "app/shell/shell.h"

namespace pellan::shell {

// Tasks, blocking work, main-thread hand-offs and timers, each queued until the test runs
// them. Blocking work runs at once by default, so `run_blocking` never waits on the test.
class ManualRuntime final : public Runtime {
public:
    void spawn(Task task) override;
    void spawn_blocking(Task task) override;
    void run_on_main(Task task) override;
    Timer after(std::chrono::milliseconds delay, Task task) override;
    Timer every(std::chrono::milliseconds period, Task task) override;

    bool blocking_inline = true;

    // Runs queued tasks, blocking work and main-thread work, including what they queue,
    // until none is left; returns how many ran.
    std::size_t run_until_idle();
    // Moves the fake clock on, firing due timers in time order (and what they queue).
    void advance(std::chrono::milliseconds by);
    std::size_t pending() const;
    std::chrono::milliseconds now() const;

private:
    struct FakeTimer;
    bool run_one();

    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    std::deque<Task> blocking_;
    std::deque<Task> main_;
    std::vector<std::shared_ptr<FakeTimer>> timers_;
    std::chrono::milliseconds now_{0};
};

class FakeShell;

class FakeWindow final : public Window {
public:
    FakeWindow(FakeShell& shell, WindowDesc desc);
    const std::string& label() const override { return desc.label; }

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

    // The window as it stands; read under the shell's lock or when no other thread runs.
    WindowDesc desc;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool destroyed = false;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;

private:
    Status record(const std::string& op, const std::function<void()>& change);
    FakeShell& shell_;
};

struct EmittedEvent {
    std::string target;  // a window label, or "*" for every window
    std::string event;
    std::optional<std::string> payload;
};

struct FakeReply final : Reply {
    void resolve(std::string value_json) override;
    void reject(std::string error_text) override;
    bool answered() const;
    std::optional<std::string> value;  // JSON text on success
    std::optional<std::string> error;  // the text on failure
    int answers = 0;
    mutable std::mutex mutex;
};

struct FakeRestart {};  // thrown by restart(), which must not return

class FakeShell final : public AppHandle {
public:
    FakeShell();
    explicit FakeShell(AppBuilder builder, ShellConfig config = {});

    // The shell's start: the configured windows, then the setup hook.
    Status start();
    // A page of `window` calls `command`; the reply records the answer.
    std::shared_ptr<FakeReply> call(std::string_view window, std::string_view command,
                                    nlohmann::json args = nlohmann::json::object());
    // The user closes a window: close requested (may be prevented), then destroyed.
    void user_closes(std::string_view label);
    // Focus moves to `label` (or away from every window of the program with an empty label).
    void focus_moves_to(std::string_view label);
    void press_hotkey(const Hotkey& hotkey, KeyState state = KeyState::pressed);
    void choose_menu(std::string_view id);
    // A tray host starts (true) or goes away (false): the icons are shown or not.
    void tray_host_changes(bool present);
    void second_start(std::vector<std::string> args, std::string cwd = "/");
    void answer_folder_picker(std::optional<std::filesystem::path> folder);
    // The picker answers that the choice cannot be used.
    void fail_folder_picker(std::string error);
    void answer_message(std::size_t button);

    // AppHandle
    std::shared_ptr<Window> window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    Outcome<std::shared_ptr<Window>> create_window(const WindowDesc& desc) override;
    Status emit_to(std::string_view label, std::string_view event, std::optional<std::string> payload) override;
    Status emit_all(std::string_view event, std::optional<std::string> payload) override;
    void exit(int code) override;
    [[noreturn]] void restart() override;
    std::string version() const override { return config.version; }
    std::filesystem::path config_dir() const override { return config_folder; }
    std::filesystem::path data_dir() const override { return data_folder; }
    std::filesystem::path home_dir() const override { return home_folder; }
    Outcome<PhysicalPoint> cursor_position() override;
    Outcome<std::vector<Monitor>> monitors() override;
    Outcome<std::optional<Monitor>> monitor_from_point(PhysicalPoint point) override;
    Outcome<std::optional<Monitor>> primary_monitor() override;
    Runtime& runtime() override { return tasks; }
    void pick_folder(std::string parent_label, std::string title, std::function<void(FolderPick)> answer,
                     std::filesystem::path start_folder = {}) override;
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
    HotkeyReach hotkey_reach() override { return reach; }

    // Everything below is the test's to read and to set. Lock `mutex` when other threads run.
    AppBuilder builder;
    ShellConfig config;
    std::filesystem::path config_folder = "/fake/config";
    std::filesystem::path data_folder = "/fake/data";
    std::filesystem::path home_folder = "/fake/home";
    ManualRuntime tasks;

    mutable std::recursive_mutex mutex;
    std::vector<std::string> log;  // "main: show", "clipboard: text", ...
    std::map<std::string, std::string> failures;  // "main: show" -> error text, for every call
    std::vector<std::shared_ptr<FakeWindow>> open_windows;
    std::vector<WindowDesc> created;  // every window built, in order
    std::vector<EmittedEvent> events;
    std::optional<int> exit_code;
    Outcome<PhysicalPoint> cursor = PhysicalPoint{};
    Outcome<std::vector<Monitor>> monitor_list = std::vector<Monitor>{{0, 0, 1920, 1080, 1.0, true}};
    std::string clipboard;
    std::vector<std::filesystem::path> revealed;
    Outcome<bool> launch_at_login = false;
    std::map<std::string, TrayIcon> tray_icons;
    bool tray_host = true;  // without one, an icon the program holds is not shown
    std::vector<Hotkey> hotkeys;                 // registered now, in order
    std::map<std::uint64_t, std::string> held;   // hotkey id -> refusal text
    std::vector<std::vector<HotkeyBinding>> bindings_asked;  // each register_hotkeys call's list
    HotkeyReach reach = HotkeyReach::everywhere;
    struct PendingFolder {
        std::string parent, title;
        std::function<void(FolderPick)> answer;
        std::filesystem::path start_folder;
    };
    struct PendingMessage {
        MessageDialog dialog;
        std::function<void(std::size_t)> answer;
    };
    std::deque<PendingFolder> folder_pickers;
    std::deque<PendingMessage> messages;
    std::vector<MessageDialog> shown_messages;

    // The failure set for `op` ("main: show"), if any; records the op in the log.
    std::optional<std::string> note(const std::string& op);

private:
    friend class FakeWindow;
    void window_event(FakeWindow& window, WindowEvent& event);
    std::atomic<std::uint64_t> calls_{0};
    void remove_window(const std::string& label);
    void answer_picker(FolderPick pick);
};

}  // namespace pellan::shell
