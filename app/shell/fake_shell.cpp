// The recording shell of the backend's tests.
#include "app/shell/fake_shell.h"

#include <algorithm>

namespace pellan::shell {

// ---- ManualRuntime

struct ManualRuntime::FakeTimer final : detail::TimerControl {
    std::chrono::milliseconds due;
    std::chrono::milliseconds period;
    bool repeat;
    Task task;
    // Atomic because cancel() and active() work through the Timer handle without the runtime's
    // mutex.
    std::atomic<bool> live{true};
    void cancel() override { live = false; }
    bool active() const override { return live; }
};

void ManualRuntime::spawn(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

// With blocking_inline set the task runs before this returns, on the caller's thread and without
// the lock, so it may queue more work.
void ManualRuntime::spawn_blocking(Task task) {
    if (blocking_inline) {
        task();
        return;
    }
    std::lock_guard lock(mutex_);
    blocking_.push_back(std::move(task));
}

void ManualRuntime::run_on_main(Task task) {
    std::lock_guard lock(mutex_);
    main_.push_back(std::move(task));
}

Timer ManualRuntime::after(std::chrono::milliseconds delay, Task task) {
    auto timer = std::make_shared<FakeTimer>();
    std::lock_guard lock(mutex_);
    // Due times count from the manual clock, not real time, so a timer fires only when advance()
    // reaches it. Even a zero delay waits for that call.
    timer->due = now_ + delay;
    timer->period = delay;
    timer->repeat = false;
    timer->task = std::move(task);
    timers_.push_back(timer);
    return Timer(timer);
}

// Built on after(), so the first run comes one full period from now. The period has to be
// positive: advance() would find a zero one due again at the same instant and never finish.
Timer ManualRuntime::every(std::chrono::milliseconds period, Task task) {
    Timer timer = after(period, std::move(task));
    std::lock_guard lock(mutex_);
    timers_.back()->repeat = true;
    return timer;
}

// Takes one task from the first queue that has any, in the order main, tasks, blocking, and first
// in, first out within a queue. The task is moved out and run after the lock is released, since it
// may itself queue work or timers.
bool ManualRuntime::run_one() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        for (auto* queue : {&main_, &tasks_, &blocking_}) {
            if (!queue->empty()) {
                task = std::move(queue->front());
                queue->pop_front();
                break;
            }
        }
    }
    if (!task) return false;
    task();
    return true;
}

// Also runs what the tasks queue while they run, so a task that always queues itself again would
// keep this from returning. The count covers those too.
std::size_t ManualRuntime::run_until_idle() {
    std::size_t ran = 0;
    while (run_one()) ++ran;
    return ran;
}

// Steps the clock from one due time to the next instead of jumping. With a 10 ms repeating timer
// set at 0, advance(25) runs it at 10 and 20 and leaves the clock at 25, with the next run due at
// 30.
void ManualRuntime::advance(std::chrono::milliseconds by) {
    const auto until = now() + by;
    for (;;) {
        // Queued work goes first on every pass: it may cancel a timer or add one that falls due
        // within this same call, and whatever the last timer queued is run before the clock
        // settles.
        run_until_idle();
        std::shared_ptr<FakeTimer> next;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(timers_, [](const auto& t) { return !t->live; });
            // The strict comparison lets the timer added first win when two are due at the same
            // moment.
            for (auto& t : timers_)
                if (t->due <= until && (!next || t->due < next->due)) next = t;
            if (!next) {
                now_ = until;
                return;
            }
            // The clock is set to the due time before the task runs, so a timer started inside the
            // task counts from there and not from the end of the step.
            now_ = next->due;
            // Rescheduling or retiring comes before the task, so a one-shot timer already reads as
            // inactive inside its own task, and a repeating one can cancel itself there.
            if (next->repeat) next->due += next->period;
            else next->live = false;
        }
        next->task();
    }
}

// Counts queued tasks only; waiting timers are not included.
std::size_t ManualRuntime::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size() + blocking_.size() + main_.size();
}

std::chrono::milliseconds ManualRuntime::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// ---- FakeWindow

FakeWindow::FakeWindow(FakeShell& shell, WindowDesc d) : desc(std::move(d)), shell_(shell) {
    visible = desc.visible;
    // A window created hidden never starts with the focus, whatever its description asks for.
    focused = desc.visible && desc.focus;
}

// The common path of the window operations: log, look up a scripted failure, then change the
// state. A failed operation is still in the log but changes nothing. The mutex is held throughout
// and taken again by note(), so it has to be recursive.
Status FakeWindow::record(const std::string& op, const std::function<void()>& change) {
    std::lock_guard lock(shell_.mutex);
    if (destroyed) {
        // A closed window can still be held by a caller. Its operations are logged with a mark and
        // fail before any scripted failure is looked up.
        shell_.log.push_back(desc.label + ": " + op + " (closed)");
        return fail(std::string("the window is closed"));
    }
    if (auto error = shell_.note(desc.label + ": " + op)) return fail(*error);
    change();
    return Ok{};
}

Status FakeWindow::show() {
    return record("show", [&] { visible = true; });
}
Status FakeWindow::hide() {
    return record("hide", [&] { visible = false, focused = false; });
}
Status FakeWindow::focus() {
    // Clears the flag on every open window first, so that at most one holds the focus. No focus
    // event is sent; focus_moves_to() is the way to get those.
    return record("focus", [&] {
        for (auto& other : shell_.open_windows) other->focused = false;
        focused = true;
    });
}
Status FakeWindow::minimize() {
    // The window stays visible in the fake's terms, and unminimize() does not give the focus back.
    return record("minimize", [&] { minimized = true, focused = false; });
}
Status FakeWindow::unminimize() {
    return record("unminimize", [&] { minimized = false; });
}
Outcome<bool> FakeWindow::is_visible() {
    std::lock_guard lock(shell_.mutex);
    // Queries are logged and can be made to fail like the changes, under a key such as "main:
    // is_visible".
    if (auto error = shell_.note(desc.label + ": is_visible")) return fail(*error);
    return visible;
}
Outcome<bool> FakeWindow::is_focused() {
    std::lock_guard lock(shell_.mutex);
    if (auto error = shell_.note(desc.label + ": is_focused")) return fail(*error);
    return focused;
}
Status FakeWindow::move_to(std::int32_t x, std::int32_t y) {
    return record("move_to " + std::to_string(x) + " " + std::to_string(y), [&] { position = {x, y}; });
}
Status FakeWindow::set_always_on_top(bool on) {
    return record(std::string("always_on_top ") + (on ? "on" : "off"), [&] { desc.always_on_top = on; });
}
Status FakeWindow::set_skip_taskbar(bool skip) {
    return record(std::string("skip_taskbar ") + (skip ? "on" : "off"), [&] { desc.skip_taskbar = skip; });
}
Status FakeWindow::set_theme(std::optional<Theme> theme) {
    const char* name = !theme ? "system" : *theme == Theme::dark ? "dark" : "light";
    return record(std::string("theme ") + name, [&] { desc.theme = theme; });
}
Status FakeWindow::close() {
    auto status = record("close", [] {});
    // Takes the same road as a close by the user, so the program's handler can prevent it. The
    // status tells only whether the request was accepted, and stays a success when the window
    // remains open.
    if (status) shell_.user_closes(desc.label);
    return status;
}

// ---- FakeReply

void FakeReply::resolve(std::string value_json) {
    std::lock_guard lock(mutex);
    // The first answer is kept and later ones are only counted, across resolve and reject
    // together, so a test can see from answers that a request was answered twice.
    if (answers++ == 0) value = std::move(value_json);
}
void FakeReply::reject(std::string error_text) {
    std::lock_guard lock(mutex);
    if (answers++ == 0) error = std::move(error_text);
}
bool FakeReply::answered() const {
    std::lock_guard lock(mutex);
    return answers > 0;
}

// ---- FakeShell

FakeShell::FakeShell() { config.version = "0.0.0-test"; }

FakeShell::FakeShell(AppBuilder b, ShellConfig c) : builder(std::move(b)), config(std::move(c)) {}

// Logs the operation, then returns the error scripted for exactly that text, if there is one. The
// entry stays in failures, so the same operation fails each time until the test removes it.
std::optional<std::string> FakeShell::note(const std::string& op) {
    std::lock_guard lock(mutex);
    log.push_back(op);
    auto it = failures.find(op);
    if (it == failures.end()) return std::nullopt;
    return it->second;
}

// The configured windows come first, then the ready event, then the setup callback, which can
// therefore look its windows up. A window that cannot be made ends the start before either
// callback.
Status FakeShell::start() {
    for (const auto& desc : config.windows) {
        if (!desc.create) continue;
        auto made = create_window(desc);
        if (!made) return fail(made.error());
    }
    if (builder.on_run_event) builder.on_run_event(*this, {RunEventKind::ready});
    if (builder.on_setup) return builder.on_setup(*this);
    return Ok{};
}

std::shared_ptr<FakeReply> FakeShell::call(std::string_view window, std::string_view command, nlohmann::json args) {
    auto reply = std::make_shared<FakeReply>();
    // The reply is shared with the caller, so a command may answer after this returns, for
    // instance from a task the test runs later. Call numbers are raised before use.
    Request request{std::string(command), std::move(args), std::string(window), reply, ++calls_};
    // A missing handler and one that returns false both end in the not-found rejection; a handler
    // that returns true owns the answer.
    bool handled = builder.on_command && builder.on_command(*this, request);
    if (!handled) reply->reject(command_not_found(command));
    return reply;
}

void FakeShell::window_event(FakeWindow& window, WindowEvent& event) {
    if (builder.on_window_event) builder.on_window_event(window, event);
}

void FakeShell::remove_window(const std::string& label) {
    std::lock_guard lock(mutex);
    std::erase_if(open_windows, [&](const auto& w) { return w->label() == label; });
}

// Asks first, then marks the window closed, takes it off the list and reports it destroyed. Both
// events go out without the lock held here, and by the second one window() no longer finds the
// label. The local pointer keeps the object alive until the end.
void FakeShell::user_closes(std::string_view label) {
    auto found = std::dynamic_pointer_cast<FakeWindow>(window(label));
    if (!found) return;
    WindowEvent requested{WindowEventKind::close_requested};
    window_event(*found, requested);
    if (requested.close_prevented) return;
    {
        std::lock_guard lock(mutex);
        found->destroyed = true;
        found->visible = found->focused = false;
    }
    remove_window(found->label());
    WindowEvent destroyed{WindowEventKind::destroyed};
    window_event(*found, destroyed);
}

// A label that matches no open window stands for focus leaving the program: the old window loses
// it and none gains it. Moving to the window that already has it sends nothing.
void FakeShell::focus_moves_to(std::string_view label) {
    std::shared_ptr<FakeWindow> lost, gained;
    {
        std::lock_guard lock(mutex);
        for (auto& w : open_windows) {
            if (w->focused && w->label() != label) lost = w;
            if (w->label() == label && !w->focused) gained = w;
        }
        if (lost) lost->focused = false;
        if (gained) gained->focused = true;
    }
    // Both flags are already changed when the events go out, the loss before the gain, so a
    // handler sees the final state in either one.
    if (lost) {
        WindowEvent event{WindowEventKind::focus_changed, false};
        window_event(*lost, event);
    }
    if (gained) {
        WindowEvent event{WindowEventKind::focus_changed, true};
        window_event(*gained, event);
    }
}

void FakeShell::press_hotkey(const Hotkey& hotkey, KeyState state) {
    if (builder.on_hotkey) builder.on_hotkey(*this, hotkey, state);
}

void FakeShell::choose_menu(std::string_view id) {
    if (builder.on_menu_event) builder.on_menu_event(*this, id);
}

void FakeShell::tray_host_changes(bool present) {
    {
        std::lock_guard lock(mutex);
        tray_host = present;
    }
    if (builder.on_tray_host_changed) builder.on_tray_host_changed(*this);
}

void FakeShell::second_start(std::vector<std::string> args, std::string cwd) {
    if (builder.on_second_instance) builder.on_second_instance(*this, std::move(args), std::move(cwd));
}

void FakeShell::answer_folder_picker(std::optional<std::filesystem::path> folder) {
    answer_picker(std::move(folder));
}

void FakeShell::fail_folder_picker(std::string error) { answer_picker(fail(std::move(error))); }

// Answers the oldest open picker, and does nothing when none is waiting. The answer goes through
// the blocking queue, so unless blocking_inline is set it arrives only when the test runs the
// tasks.
void FakeShell::answer_picker(FolderPick pick) {
    PendingFolder pending;
    {
        std::lock_guard lock(mutex);
        if (folder_pickers.empty()) return;
        pending = std::move(folder_pickers.front());
        folder_pickers.pop_front();
    }
    tasks.spawn_blocking([answer = std::move(pending.answer), pick = std::move(pick)] { answer(pick); });
}

void FakeShell::answer_message(std::size_t button) {
    PendingMessage pending;
    {
        std::lock_guard lock(mutex);
        if (messages.empty()) return;
        pending = std::move(messages.front());
        messages.pop_front();
    }
    tasks.spawn_blocking([answer = std::move(pending.answer), button] {
        // A message may be shown without a callback; answering it then just takes it off the
        // queue.
        if (answer) answer(button);
    });
}

std::shared_ptr<Window> FakeShell::window(std::string_view label) {
    std::lock_guard lock(mutex);
    for (auto& w : open_windows)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> FakeShell::windows() {
    std::lock_guard lock(mutex);
    return {open_windows.begin(), open_windows.end()};
}

// A scripted failure comes before the check for a duplicate label. The description is also kept in
// created, which still holds it after the window has closed.
Outcome<std::shared_ptr<Window>> FakeShell::create_window(const WindowDesc& desc) {
    std::lock_guard lock(mutex);
    if (auto error = note("create " + desc.label)) return fail(*error);
    if (window(desc.label)) return fail("a window labelled " + desc.label + " already exists");
    auto made = std::make_shared<FakeWindow>(*this, desc);
    if (made->focused)
        for (auto& w : open_windows) w->focused = false;
    open_windows.push_back(made);
    created.push_back(desc);
    return std::shared_ptr<Window>(made);
}

Status FakeShell::emit_to(std::string_view label, std::string_view event, std::optional<std::string> payload) {
    std::lock_guard lock(mutex);
    if (auto error = note("emit " + std::string(event) + " to " + std::string(label))) return fail(*error);
    // The payload must be JSON text, not a plain string: "hi" needs its own quotes. A refused one
    // shows in the log but not in events. Whether the label names an open window is not checked.
    if (payload && !nlohmann::json::accept(*payload)) return fail(std::string("the event payload is not JSON"));
    events.push_back({std::string(label), std::string(event), std::move(payload)});
    return Ok{};
}

Status FakeShell::emit_all(std::string_view event, std::optional<std::string> payload) {
    // Recorded once under the label "*" and not once per window, so a scripted failure has to name
    // "*" as well.
    return emit_to("*", event, std::move(payload));
}

void FakeShell::exit(int code) {
    std::lock_guard lock(mutex);
    log.push_back("exit " + std::to_string(code));
    // The first code is kept, while each call is logged. Unlike the real end of a program, this
    // returns to its caller.
    if (!exit_code) exit_code = code;
}

void FakeShell::restart() {
    note("restart");
    // A restart does not return to its caller, so the fake leaves by an exception that the test
    // has to catch. A failure scripted for it is ignored.
    throw FakeRestart{};
}

Outcome<PhysicalPoint> FakeShell::cursor_position() {
    std::lock_guard lock(mutex);
    return cursor;
}

Outcome<std::vector<Monitor>> FakeShell::monitors() {
    std::lock_guard lock(mutex);
    return monitor_list;
}

Outcome<std::optional<Monitor>> FakeShell::monitor_from_point(PhysicalPoint p) {
    std::lock_guard lock(mutex);
    // A failing monitor list is an error, while a point outside all monitors is a success with an
    // empty value.
    if (!monitor_list) return fail(monitor_list.error());
    // Right and bottom edges are exclusive: for a monitor at x 0 with width 1920, 1919 is inside
    // and 1920 belongs to its neighbour. The sum is made in double, so it cannot overflow an
    // integer.
    for (const auto& m : *monitor_list)
        if (p.x >= m.x && p.y >= m.y && p.x < double(m.x) + m.width && p.y < double(m.y) + m.height)
            return std::optional<Monitor>(m);
    return std::optional<Monitor>();
}

Outcome<std::optional<Monitor>> FakeShell::primary_monitor() {
    std::lock_guard lock(mutex);
    if (!monitor_list) return fail(monitor_list.error());
    for (const auto& m : *monitor_list)
        if (m.primary) return std::optional<Monitor>(m);
    return std::optional<Monitor>();
}

void FakeShell::pick_folder(std::string parent_label, std::string title, std::function<void(FolderPick)> answer,
                            std::filesystem::path start_folder) {
    std::lock_guard lock(mutex);
    log.push_back("pick_folder " + parent_label);
    // Nothing is answered here; the request waits until answer_folder_picker() or
    // fail_folder_picker() is called.
    folder_pickers.push_back({std::move(parent_label), std::move(title), std::move(answer), std::move(start_folder)});
}

void FakeShell::show_message(MessageDialog dialog, std::function<void(std::size_t)> answer) {
    std::lock_guard lock(mutex);
    log.push_back("message " + dialog.title);
    // This copy stays for the test after the dialog is answered, and has to be made before the
    // move below.
    shown_messages.push_back(dialog);
    messages.push_back({std::move(dialog), std::move(answer)});
}

Status FakeShell::write_clipboard(std::string text) {
    std::lock_guard lock(mutex);
    if (auto error = note("clipboard")) return fail(*error);
    clipboard = std::move(text);
    return Ok{};
}

Status FakeShell::reveal_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex);
    if (auto error = note("reveal " + folder.string())) return fail(*error);
    revealed.push_back(folder);
    return Ok{};
}

Outcome<bool> FakeShell::launch_at_login_enabled() {
    std::lock_guard lock(mutex);
    if (auto error = note("launch_at_login?")) return fail(*error);
    return launch_at_login;
}

Status FakeShell::set_launch_at_login(bool enabled) {
    std::lock_guard lock(mutex);
    if (auto error = note(std::string("launch_at_login ") + (enabled ? "on" : "off"))) return fail(*error);
    launch_at_login = enabled;
    return Ok{};
}

Status FakeShell::add_tray_icon(const TrayIcon& icon) {
    std::lock_guard lock(mutex);
    if (auto error = note("tray add " + icon.id)) return fail(*error);
    // An icon with the same id is replaced. Adding works without a tray host too; has_tray_icon()
    // then reports false until one appears.
    tray_icons[icon.id] = icon;
    return Ok{};
}

void FakeShell::remove_tray_icon(std::string_view id) {
    std::lock_guard lock(mutex);
    // Logged even when there is no such icon, and a scripted failure has no effect since nothing
    // can be returned.
    note("tray remove " + std::string(id));
    tray_icons.erase(std::string(id));
}

bool FakeShell::has_tray_icon(std::string_view id) {
    std::lock_guard lock(mutex);
    return tray_host && tray_icons.count(std::string(id)) > 0;
}

Status FakeShell::register_hotkey(const Hotkey& hotkey) {
    std::lock_guard lock(mutex);
    // The log text holds only the key, so a failure scripted here hits each combination with that
    // key. held goes by the full id instead and gives the reason for one combination, as if
    // another program had taken it.
    if (auto error = note("hotkey register " + hotkey.key)) return fail(*error);
    if (auto it = held.find(hotkey.id()); it != held.end()) return fail(it->second);
    if (std::find(hotkeys.begin(), hotkeys.end(), hotkey) != hotkeys.end())
        return fail(std::string("the hotkey is already registered"));
    hotkeys.push_back(hotkey);
    return Ok{};
}

void FakeShell::unregister_hotkey(const Hotkey& hotkey) {
    std::lock_guard lock(mutex);
    note("hotkey unregister " + hotkey.key);
    std::erase(hotkeys, hotkey);
}

std::vector<Status> FakeShell::register_hotkeys(const std::vector<HotkeyBinding>& bindings) {
    {
        std::lock_guard lock(mutex);
        // Keeps the batch as it was asked for; the base class then does the registering. The lock
        // is released before that call.
        bindings_asked.push_back(bindings);
    }
    return AppHandle::register_hotkeys(bindings);
}

}  // namespace pellan::shell
