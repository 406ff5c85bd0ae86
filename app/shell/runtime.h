// The async runtime: a task pool, a pool of blocking threads that grows on demand,
// cancellable timers and a hand-off onto the main thread.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "app/shell/shell.h"

namespace pellan::shell {

using Task = std::function<void()>;

namespace detail {
struct TimerControl {
    virtual ~TimerControl() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
};
std::string exception_text(std::exception_ptr error);
}  // namespace detail

// A started timer. Dropping the handle leaves the timer running; cancel() stops it from
// any thread, and a callback that has not begun by then never runs.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerControl> control) : control_(std::move(control)) {}
    void cancel() {
        if (control_) control_->cancel();
    }
    bool active() const { return control_ && control_->active(); }

private:
    std::shared_ptr<detail::TimerControl> control_;
};

class Runtime {
public:
    virtual ~Runtime() = default;

    virtual void spawn(Task task) = 0;
    // For work that blocks (files, dialogs, installs): a thread of its own when none is idle,
    // so a long wait never starves the task pool or the other blocking work.
    virtual void spawn_blocking(Task task) = 0;
    virtual void run_on_main(Task task) = 0;
    virtual Timer after(std::chrono::milliseconds delay, Task task) = 0;
    virtual Timer every(std::chrono::milliseconds period, Task task) = 0;

    // Runs `work` on the blocking pool, then hands its outcome to `then` as a task, so no
    // worker waits meanwhile. An exception out of `work` becomes the outcome's error text.
    template <class Work, class Then>
    void blocking_then(Work work, Then then) {
        using R = std::invoke_result_t<Work&>;
        using Out = Outcome<std::conditional_t<std::is_void_v<R>, Ok, R>>;
        spawn_blocking([this, work = std::move(work), then = std::move(then)]() mutable {
            auto out = std::make_shared<Out>(capture(work));
            spawn([out, then = std::move(then)]() mutable { then(std::move(*out)); });
        });
    }

    // Runs `work` on the blocking pool and waits for its outcome; for callers that may block.
    template <class Work>
    auto run_blocking(Work work) {
        using R = std::invoke_result_t<Work&>;
        using Out = Outcome<std::conditional_t<std::is_void_v<R>, Ok, R>>;
        auto promise = std::make_shared<std::promise<Out>>();
        auto future = promise->get_future();
        spawn_blocking([promise, work = std::move(work)]() mutable { promise->set_value(capture(work)); });
        try {
            return future.get();
        } catch (const std::future_error&) {
            return Out(fail(std::string("the task was dropped before it ran")));
        }
    }

private:
    template <class Work>
    static auto capture(Work& work) {
        using R = std::invoke_result_t<Work&>;
        using Out = Outcome<std::conditional_t<std::is_void_v<R>, Ok, R>>;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                return Out(Ok{});
            } else {
                return Out(work());
            }
        } catch (...) {
            return Out(fail(detail::exception_text(std::current_exception())));
        }
    }
};

// The runtime on standalone asio. `post_main` queues a task for the main thread.
// Destroying it stops the pools: queued tasks are dropped, running ones finish.
std::unique_ptr<Runtime> make_asio_runtime(std::function<void(Task)> post_main, unsigned workers = 0);

}  // namespace pellan::shell
