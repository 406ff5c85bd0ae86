// The async runtime on standalone asio: a fixed task pool, a blocking pool of threads
// started on demand, timers on the task pool's strands.
#include "app/shell/runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <asio.hpp>

namespace pellan::shell {

namespace detail {
// The text can only be had by rethrowing, since an exception_ptr gives no access to what it holds.
// `error` must not be null.
std::string exception_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}
}  // namespace detail

namespace {

// Tasks of both pools and the timers run through here. An exception that left a blocking thread's
// function would end the whole program.
void run_guarded(Task& task) {
    try {
        task();
    } catch (...) {
        std::fprintf(stderr, "pellan: a task failed: %s\n",
                     detail::exception_text(std::current_exception()).c_str());
    }
}

// Threads that start when work arrives and none is idle, and end after a while idle.
class BlockingPool {
public:
    ~BlockingPool() { stop(); }

    void post(Task task) {
        std::unique_lock lock(mutex_);
        // The dropped task takes its captures with it; for run_blocking that breaks the promise,
        // which its caller gets as an error text.
        if (stopped_) return;
        queue_.push_back(std::move(task));
        // A woken thread still counts as idle until it has the lock again, and its task stays
        // queued until then, so idle threads are weighed against the tasks queued earlier. With
        // two idle, the first two quick posts notify (2 > 0, 2 > 1) and the third (2 > 2 fails)
        // starts a thread.
        if (idle_ > queue_.size() - 1) {
            ready_.notify_one();
            return;
        }
        threads_.emplace_back([this] { work(); });
    }

    void stop() {
        // The joins happen without the mutex, which a worker needs in order to finish its task and
        // see `stopped_`. A second call finds an empty list and does nothing.
        std::list<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            queue_.clear();
            threads.swap(threads_);
        }
        ready_.notify_all();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (queue_.empty() && !stopped_) {
                ++idle_;
                // False means the time ran out with nothing queued and no stop, and the lock is
                // held again.
                bool woke = ready_.wait_for(lock, idle_limit, [this] { return !queue_.empty() || stopped_; });
                --idle_;
                if (!woke) return retire(lock);
            }
            if (stopped_) return;
            Task task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_guarded(task);
            // Destroys the captures before the lock is taken again, so a destructor among them may
            // post without deadlock.
            task = nullptr;
            lock.lock();
        }
    }

    // An idle thread cannot join itself: it detaches and touches nothing after the lock.
    void retire(std::unique_lock<std::mutex>&) {
        // The lock is held since the timed-out wait, so stop() either finds this thread to join or
        // finds it already gone from the list.
        auto self = std::find_if(threads_.begin(), threads_.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
        if (self == threads_.end()) return;
        self->detach();
        threads_.erase(self);
    }

    static constexpr std::chrono::seconds idle_limit{10};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> queue_;
    std::list<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopped_ = false;
};

// Each pending handler holds a shared pointer, which keeps the timer alive without a handle.
// `timer_` and `task_` are touched only on the strand once started; `active_` is atomic because
// other threads read and clear it.
class AsioTimer final : public detail::TimerControl, public std::enable_shared_from_this<AsioTimer> {
public:
    AsioTimer(asio::thread_pool& pool, std::chrono::milliseconds period, bool repeat, Task task)
        : strand_(asio::make_strand(pool)), timer_(strand_), period_(period), repeat_(repeat), task_(std::move(task)) {}

    // Apart from the constructor, because shared_from_this() needs an owning shared pointer first.
    void start() {
        asio::post(strand_, [self = shared_from_this()] { self->arm(); });
    }
    void cancel() override {
        // Cleared at once, ahead of the posted clean-up, so a callback not yet past its check is
        // skipped. The task is released on the strand, never while it runs.
        active_ = false;
        asio::post(strand_, [self = shared_from_this()] {
            self->timer_.cancel();
            self->task_ = nullptr;
        });
    }
    bool active() const override { return active_; }

private:
    void arm() {
        if (!active_) return;
        timer_.expires_after(period_);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
            // A wait that had already expired when cancel() came reports no error, so the flag is
            // checked too.
            if (error || !self->active_) return;
            if (!self->repeat_) self->active_ = false;
            run_guarded(self->task_);
            // The next period counts from the end of the task: 100 ms with a 30 ms task gives
            // starts about 130 ms apart. A task that cancels its own timer is stopped by the check
            // in arm().
            if (self->repeat_) self->arm();
            else self->task_ = nullptr;
        });
    }

    asio::strand<asio::thread_pool::executor_type> strand_;
    asio::steady_timer timer_;
    std::chrono::milliseconds period_;
    bool repeat_;
    Task task_;
    std::atomic<bool> active_{true};
};

class AsioRuntime final : public Runtime {
public:
    AsioRuntime(std::function<void(Task)> post_main, unsigned workers)
        : post_main_(std::move(post_main)), pool_(workers) {}

    // The blocking pool stops last, since a pool task waiting in run_blocking needs it to finish
    // before the join can return.
    ~AsioRuntime() override {
        pool_.stop();
        pool_.join();
        blocking_.stop();
    }

    void spawn(Task task) override {
        asio::post(pool_, [task = std::move(task)]() mutable { run_guarded(task); });
    }
    void spawn_blocking(Task task) override { blocking_.post(std::move(task)); }
    void run_on_main(Task task) override { post_main_(std::move(task)); }

    Timer after(std::chrono::milliseconds delay, Task task) override { return start(delay, false, std::move(task)); }
    Timer every(std::chrono::milliseconds period, Task task) override { return start(period, true, std::move(task)); }

private:
    Timer start(std::chrono::milliseconds period, bool repeat, Task task) {
        auto timer = std::make_shared<AsioTimer>(pool_, period, repeat, std::move(task));
        timer->start();
        return Timer(timer);
    }

    std::function<void(Task)> post_main_;
    asio::thread_pool pool_;
    BlockingPool blocking_;
};

}  // namespace

std::unique_ptr<Runtime> make_asio_runtime(std::function<void(Task)> post_main, unsigned workers) {
    // The core count may be reported as 0, and few cores still get four workers: 2 gives 4, 16
    // gives 16.
    if (workers == 0) workers = std::max(4u, std::thread::hardware_concurrency());
    return std::make_unique<AsioRuntime>(std::move(post_main), workers);
}

}  // namespace pellan::shell
