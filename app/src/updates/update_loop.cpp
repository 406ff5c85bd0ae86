// The periodic check loop and its schedule. The loop is a chain of runtime callbacks: a
// timer wait, a look at `last_check`, and a background check task it waits for.
#include "app/src/updates/update_loop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace pellan {

namespace {

void wait_then_look(shell::AppHandle& app, const std::shared_ptr<UpdateCheckTask>& task);

std::optional<std::chrono::nanoseconds> since_last_check(shell::AppHandle& app) {
    return time_since_last_check(app.state<AppState>()->updates, *update_setup(app)->clock);
}

void look(shell::AppHandle& app, const std::shared_ptr<UpdateCheckTask>& task) {
    if (task->cancelled()) return;
    // A check that started during the wait (a manual one) moves the next one back.
    if (!check_is_due(since_last_check(app))) return wait_then_look(app, task);

    // Resumes the loop once, whichever way the check task ends; a cancelled loop stays put.
    auto resumed = std::make_shared<std::atomic<bool>>(false);
    auto resume = [&app, task, resumed](const UpdateStatus&) {
        if (!resumed->exchange(true) && !task->cancelled()) wait_then_look(app, task);
    };
    app.runtime().spawn([&app, resume] {
        try {
            background_update_check(app, resume);
        } catch (...) {
            resume(UpdateStatus{});
        }
    });
}

void wait_then_look(shell::AppHandle& app, const std::shared_ptr<UpdateCheckTask>& task) {
    const auto wait = wait_before_check(since_last_check(app));
    // Only the stored handle keeps a waiting loop alive: once schedule drops it, it is gone.
    task->sleep(app.runtime(), wait, [&app, weak = std::weak_ptr<UpdateCheckTask>(task)] {
        if (auto task = weak.lock()) look(app, task);
    });
}

}  // namespace

void UpdateCheckTask::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    timer_.cancel();
}

bool UpdateCheckTask::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void UpdateCheckTask::sleep(shell::Runtime& runtime, std::chrono::nanoseconds wait, shell::Task wake) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    // Rounded up, so the wait never ends before its deadline.
    timer_ = runtime.after(std::chrono::ceil<std::chrono::milliseconds>(wait), std::move(wake));
}

void schedule_update_checks(shell::AppHandle& app, bool wanted) {
    const auto state = app.state<AppState>();
    auto held = state->updates.check_task.lock();
    if (*held && !wanted) {
        std::shared_ptr<UpdateCheckTask> task = std::move(*held);
        held->reset();
        task->cancel();
    } else if (!*held && wanted) {
        auto task = std::make_shared<UpdateCheckTask>();
        *held = task;
        app.runtime().spawn([&app, task] { update_check_loop(app, task); });
    }
}

std::optional<std::chrono::nanoseconds> time_since_last_check(Updates& updates, const UpdateClock& clock) {
    auto last = updates.last_check.lock();
    if (!*last) return std::nullopt;
    const auto now = clock.monotonic_now();
    if (now < **last) return std::chrono::nanoseconds{0};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - **last);
}

std::chrono::nanoseconds wait_before_check(std::optional<std::chrono::nanoseconds> since_last) {
    if (!since_last || *since_last >= check_interval) return shortest_wait;
    return std::max<std::chrono::nanoseconds>(check_interval - *since_last, shortest_wait);
}

bool check_is_due(std::optional<std::chrono::nanoseconds> since_last) {
    return !since_last || *since_last >= check_interval;
}

void background_update_check(shell::AppHandle& app, CheckDone done) { run_update_check(app, false, std::move(done)); }

void update_check_loop(shell::AppHandle& app, std::shared_ptr<UpdateCheckTask> task) {
    if (!task->cancelled()) wait_then_look(app, task);
}

}  // namespace pellan
