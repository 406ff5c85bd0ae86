// The asio runtime: blocking work never starves, timers cancel, outcomes carry failures.
#include "app/shell/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace pellan::shell;
using namespace std::chrono_literals;

namespace {

// Runs the real asio runtime with threads and real time, covering blocking work, outcomes, timers,
// failing tasks and the hand-off to the main thread. Most tests build it here with a main-thread
// hook that runs the task in place; the last one passes its own queue. Work finishes on other
// threads, so results are kept in atomics or behind a mutex and awaited with eventually, not
// assumed to be there.
std::unique_ptr<Runtime> runtime(unsigned workers = 2) {
    return make_asio_runtime([](Task task) { task(); }, workers);
}

// Polls about every millisecond and returns as soon as the predicate holds. The predicate is
// tested before the deadline, so it gets one more try after the last sleep.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(Runtime, BlockingPoolGrowsSoOneLongWaitDoesNotStarveOtherWork) {
    auto rt = runtime();
    // Far more simultaneous waits than task workers: each gets a thread of its own.
    constexpr int waits = 16;
    // No wait returns before release opens, so this latch reaches zero only when all 16 run at
    // once. A pool with fewer threads would stay stuck and the poll would time out.
    std::latch all_started(waits);
    std::latch release(1);
    std::atomic<int> done = 0;
    for (int i = 0; i < waits; ++i)
        rt->spawn_blocking([&] {
            all_started.count_down();
            release.wait();
            ++done;
        });
    EXPECT_TRUE(eventually([&] { return all_started.try_wait(); }));
    // The blocked calls are still waiting here, so this task runs only if they do not occupy the
    // task workers.
    std::atomic<bool> task_ran = false;
    rt->spawn([&] { task_ran = true; });
    EXPECT_TRUE(eventually([&] { return task_ran.load(); }));
    release.count_down();
    EXPECT_TRUE(eventually([&] { return done == waits; }));
}

TEST(Runtime, BlockingThenDeliversTheOutcomeOrTheFailureText) {
    auto rt = runtime();
    // The two callbacks may run on different threads, so both of them and the polling below take
    // the lock.
    std::mutex mutex;
    std::vector<std::string> seen;
    rt->blocking_then([] { return 42; },
                      [&](Outcome<int> out) {
                          std::lock_guard lock(mutex);
                          seen.push_back(out ? std::to_string(*out) : out.error());
                      });
    rt->blocking_then([]() -> int { throw std::runtime_error("disk full"); },
                      [&](Outcome<int> out) {
                          std::lock_guard lock(mutex);
                          seen.push_back(out ? std::to_string(*out) : out.error());
                      });
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 2;
    }));
    // Either call may finish first; sorting puts "42" before "disk full" whatever the order was.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"42", "disk full"}));

    auto answer = rt->run_blocking([] { return std::string("ok"); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "ok");
    auto nothing = rt->run_blocking([] {});
    EXPECT_TRUE(nothing);
}

TEST(Runtime, ACancelledTimerNeverFires) {
    auto rt = runtime();
    // The different amounts show which timer fired: 1 is the kept one alone, 101 would be both.
    std::atomic<int> fired = 0;
    Timer cancelled = rt->after(50ms, [&] { fired += 100; });
    Timer kept = rt->after(10ms, [&] { fired += 1; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.active());
    EXPECT_TRUE(eventually([&] { return fired == 1; }));
    // Waits past the 50 ms mark, where a cancelled timer that still ran would show.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(kept.active());
}

TEST(Runtime, PeriodicTimerRepeatsUntilCancelled) {
    auto rt = runtime();
    std::atomic<int> ticks = 0;
    Timer timer = rt->every(5ms, [&] { ++ticks; });
    EXPECT_TRUE(eventually([&] { return ticks >= 3; }));
    timer.cancel();
    // Gives a tick already under way time to finish before the count is taken.
    std::this_thread::sleep_for(30ms);
    int after_cancel = ticks;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks, after_cancel);
}

TEST(Runtime, AThrowingTaskDoesNotTakeTheWorkerDown) {
    // With a single worker, the second task can run only if that worker outlives the exception of
    // the first.
    auto rt = runtime(1);
    std::atomic<bool> later = false;
    testing::internal::CaptureStderr();
    rt->spawn([] { throw std::runtime_error("boom"); });
    rt->spawn([&] { later = true; });
    EXPECT_TRUE(eventually([&] { return later.load(); }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("pellan: a task failed: boom"), std::string::npos);
}

TEST(Runtime, MainThreadHandOffGoesThroughTheGivenQueue) {
    std::vector<Task> queued;
    auto rt = make_asio_runtime([&](Task task) { queued.push_back(std::move(task)); }, 1);
    int ran = 0;
    rt->run_on_main([&] { ++ran; });
    // The task must sit in the queue untouched until the queue's owner calls it.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(ran, 0);
    queued[0]();
    EXPECT_EQ(ran, 1);
}
