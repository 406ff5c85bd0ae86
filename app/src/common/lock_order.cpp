/*
 * Checks lock nesting with one bit mask per thread and one fixed mask per rank. Before a lock is
 * taken, the ranks already held are compared with those allowed around the new one; any other rank
 * ends the program. A rank that passes is recorded at once and cleared again on release, so every
 * acquisition needs its matching release on the same thread.
 */
#include "app/src/common/lock_order.h"

#include <cstdlib>
#include <string>

#include "app/src/common/text.h"

namespace pellan {

namespace {

// The rank's number is its bit position, so a 32-bit mask has room for ranks 0 to 31; `settings`
// is rank 2 and gives 4.
constexpr std::uint32_t bit(LockRank rank) { return std::uint32_t{1} << static_cast<unsigned>(rank); }

// The locks that may be held while a lock of each rank is taken.
constexpr std::uint32_t allowed_outer(LockRank rank) {
    switch (rank) {
        case LockRank::settings_update:
        case LockRank::packed_replies: return 0;
        case LockRank::open_sheets: return bit(LockRank::settings_update);
        case LockRank::settings: return bit(LockRank::settings_update) | bit(LockRank::open_sheets);
        case LockRank::shortcut_state:
        case LockRank::last_sheet_list:
        case LockRank::folder_watcher:
        case LockRank::update_status:
        case LockRank::update_check_task: return bit(LockRank::settings_update);
        // Nothing is derived from the other cases: settings_update has to be named here even
        // though update_status already allows it.
        case LockRank::update_downloaded:
        case LockRank::update_last_check: return bit(LockRank::settings_update) | bit(LockRank::update_status);
    }
    return 0;
}

// The locks this thread holds, one bit per rank.
thread_local std::uint32_t held_locks = 0;

}  // namespace

std::string_view lock_name(LockRank rank) {
    switch (rank) {
        case LockRank::settings_update: return "settings-update";
        case LockRank::open_sheets: return "open_sheets";
        case LockRank::settings: return "settings";
        case LockRank::shortcut_state: return "shortcut_state";
        case LockRank::last_sheet_list: return "last_sheet_list";
        case LockRank::folder_watcher: return "folder_watcher";
        case LockRank::update_status: return "update status";
        case LockRank::update_downloaded: return "downloaded-update";
        case LockRank::update_last_check: return "last-check";
        case LockRank::update_check_task: return "check-task";
        case LockRank::packed_replies: return "packed_replies";
    }
    return "unknown";
}

// The order of the arguments matters: open_sheets may enclose settings, but not the reverse.
bool may_nest(LockRank outer, LockRank inner) { return (allowed_outer(inner) & bit(outer)) != 0; }

// OrderedMutex calls this before it locks, so a wrong order is reported instead of blocking.
void note_lock_acquiring(LockRank rank) {
    // With settings held (4), taking open_sheets allows only settings_update (1), so 4 remains and
    // is wrong. No rank allows itself, so locking the same rank twice is caught too.
    const std::uint32_t wrong = held_locks & ~allowed_outer(rank);
    if (wrong != 0) {
        for (unsigned r = 0; r < 32; ++r) {
            if ((wrong & (std::uint32_t{1} << r)) == 0) continue;
            print_error_line("lock order violated: taking the " + std::string(lock_name(rank)) +
                             " lock while holding the " + std::string(lock_name(static_cast<LockRank>(r))) + " lock");
            // Only the lowest offending rank is named, even when several are held.
            break;
        }
        std::abort();
    }
    held_locks |= bit(rank);
}

void note_lock_released(LockRank rank) { held_locks &= ~bit(rank); }

}  // namespace pellan
