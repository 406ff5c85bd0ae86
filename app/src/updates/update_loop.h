// The periodic update checks: one loop task while `checkUpdates` is on, a background check
// six hours after the start of the last check of any kind, the first at the earliest 10 s
// after the loop starts.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "app/shell/runtime.h"
#include "app/shell/shell.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/update_check.h"
#include "app/src/updates/update_state.h"

namespace pellan {

inline constexpr std::chrono::seconds check_interval{21600};
inline constexpr std::chrono::seconds shortest_wait{10};

// The handle of a running loop, kept in `check_task`. Cancelling abandons the loop's pending
// wait, or stops it once the check it waits for has ended; that check is never cut short.
struct UpdateCheckTask {
    void cancel();
    bool cancelled() const;
    // Sleeps on the runtime's timer, then runs `wake`; nothing when cancelled already.
    void sleep(shell::Runtime& runtime, std::chrono::nanoseconds wait, shell::Task wake);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    shell::Timer timer_;
};

// Starts the loop when `wanted` and none runs, cancels it when not `wanted`; a repeated
// value changes nothing, so a running loop keeps its current wait. Callers: the setting
// effect of `checkUpdates`, at start-up and on every change or roll-back.
void schedule_update_checks(shell::AppHandle& app, bool wanted);

// The monotonic time since the last check started, none before the first; zero, never
// negative, when the clock reads earlier than the stored start.
std::optional<std::chrono::nanoseconds> time_since_last_check(Updates& updates, const UpdateClock& clock);

// The wait before the loop looks again: until six hours after the last start, never less
// than 10 s, and 10 s when no check has started yet.
std::chrono::nanoseconds wait_before_check(std::optional<std::chrono::nanoseconds> since_last);

// A background check is due with no check started yet or six hours (exactly counts) since.
bool check_is_due(std::optional<std::chrono::nanoseconds> since_last);

// One periodic check: `run_update_check` as a check the user did not ask for.
void background_update_check(shell::AppHandle& app, CheckDone done);

// The loop's body: wait, look, maybe check, for ever, until `task` is cancelled.
void update_check_loop(shell::AppHandle& app, std::shared_ptr<UpdateCheckTask> task);

}  // namespace pellan
