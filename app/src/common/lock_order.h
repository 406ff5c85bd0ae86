// The one place that knows the lock order of the backend.
//
// Every lock of `AppState` is an `OrderedMutex` with a `LockRank`. Where locks nest they
// are taken in this order and never the reverse:
//
//   settings_update  ->  open_sheets  ->  settings
//
//   * settings_update (protects no data) serialises whole settings updates and shortcut
//     suspensions; it is taken with no other lock held, and never on the main thread.
//   * open_sheets may be taken inside settings_update; settings inside either or both.
//     `evaluate` takes open_sheets and settings one after the other, not nested.
//   * shortcut_state is taken alone or inside settings_update.
//   * last_sheet_list and folder_watcher are taken alone (or inside settings_update,
//     which `update_settings` holds for its whole run).
//   * The update part: update_status before update_downloaded and before
//     update_last_check; update_check_task alone; each may sit inside settings_update.
//   * packed_replies is taken alone, before and after the engine runs.
//   * No lock is held while the calculation engine runs; shortcut_state is never held
//     while hotkeys are registered or unregistered.
//
// The rule is checked on every acquisition: taking a lock while this thread holds one
// that may not enclose it, or taking a lock this thread already holds, is a programming
// error that would deadlock under contention, and ends the program with a
// "pellan: lock order violated: ..." line on standard error. Change the order here and
// only here.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

namespace pellan {

enum class LockRank : std::uint8_t {
    settings_update,
    open_sheets,
    settings,
    shortcut_state,
    last_sheet_list,
    folder_watcher,
    update_status,
    update_downloaded,
    update_last_check,
    update_check_task,
    packed_replies,
};

std::string_view lock_name(LockRank rank);

// Whether `inner` may be taken while `outer` is held.
bool may_nest(LockRank outer, LockRank inner);

// Checks and records that this thread takes / has released a lock of `rank`.
void note_lock_acquiring(LockRank rank);
void note_lock_released(LockRank rank);

// A plain mutual-exclusion lock with a rank; meets BasicLockable.
class OrderedMutex {
public:
    explicit OrderedMutex(LockRank rank) : rank_(rank) {}
    OrderedMutex(const OrderedMutex&) = delete;
    OrderedMutex& operator=(const OrderedMutex&) = delete;

    void lock() {
        note_lock_acquiring(rank_);
        mutex_.lock();
    }
    void unlock() {
        mutex_.unlock();
        note_lock_released(rank_);
    }
    LockRank rank() const { return rank_; }

private:
    std::mutex mutex_;
    LockRank rank_;
};

// Data reachable only while its lock is held:
//   auto sheets = state.open_sheets.lock();   // held until `sheets` goes out of scope
//   sheets->current = id;
// A guard stays on the thread that took it (it can be neither copied nor moved).
template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(LockRank rank, Args&&... args) : mutex_(rank), data_(std::forward<Args>(args)...) {}

    template <class U>
    class [[nodiscard]] Access {
    public:
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        ~Access() { mutex_.unlock(); }
        U& operator*() const { return data_; }
        U* operator->() const { return &data_; }

    private:
        friend class Guarded;
        Access(OrderedMutex& mutex, U& data) : mutex_(mutex), data_(data) { mutex_.lock(); }
        OrderedMutex& mutex_;
        U& data_;
    };

    Access<T> lock() { return Access<T>(mutex_, data_); }
    Access<const T> lock() const { return Access<const T>(mutex_, data_); }

private:
    mutable OrderedMutex mutex_;
    T data_;
};

}  // namespace pellan
