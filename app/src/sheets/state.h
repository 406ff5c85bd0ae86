// The application state `AppState`, built once at start-up by `load_app_state`, and the
// application directories. Lock order: lock_order.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/common/expected.h"
#include "app/src/common/lock_order.h"
#include "app/src/common/shortcut.h"
#include "app/src/sheets/settings.h"

namespace pellan {

struct PackedLines;

// ---- directories ----

// The application identifier, after which both directories are named.
inline constexpr std::string_view app_identifier = "app.pellan.pellan";

// The per-user directories, resolved from the environment when `app_paths` is called:
// $XDG_CONFIG_HOME/app.pellan.pellan (default ~/.config/app.pellan.pellan) and
// $XDG_DATA_HOME/app.pellan.pellan (default ~/.local/share/app.pellan.pellan). An empty or
// relative XDG value is ignored, so both are always absolute. Each is the path or the
// reason it could not be found.
struct AppPaths {
    Expected<std::filesystem::path> config_dir;
    Expected<std::filesystem::path> data_dir;
};
AppPaths app_paths();

// ---- records held by AppState ----

// One sheet of the sheets folder as the pages see it (sheet_store.h).
struct SheetEntry {
    std::string id;
    std::string name;  // always equal to id
    std::uint64_t lines = 0;
    std::uint64_t modified = 0;  // milliseconds since the Unix epoch
    friend bool operator==(const SheetEntry&, const SheetEntry&) = default;
};

// What the watcher last found of an open sheet's file.
enum class SheetFileState : std::uint8_t { text, gone, not_text };

// The buffers of one open sheet.
struct OpenSheet {
    std::string saved;                // what the program last read from or wrote to the file
    std::optional<std::string> live;  // the latest editor text seen through `evaluate`
    std::uint64_t live_order = 0;     // the page call that brought `live` (Request::order)
    // `saved` came from another program and the editor has not shown it: a save of another
    // text keeps it as a conflict copy first.
    bool outside_unshown = false;
    SheetFileState file = SheetFileState::text;
    friend bool operator==(const OpenSheet&, const OpenSheet&) = default;
};

// The open-sheet buffers, under the open_sheets lock; their operations and the saves
// built on them are in open_sheets.h.
struct OpenSheets {
    std::optional<std::string> current;                    // the id of the sheet the main window shows
    std::map<std::string, OpenSheet, std::less<>> sheets;  // by id, in byte order of the id
    bool closed = false;                                   // set by the first exit save, never cleared
};

// The shortcut bookkeeping of the global shortcuts.
struct ShortcutState {
    std::vector<Shortcut> registered;  // registered with the system, in registration order
    std::optional<std::pair<Shortcut, std::string>> show_shortcut;   // parsed shortcutShow and its text
    std::optional<std::pair<Shortcut, std::string>> quick_shortcut;  // parsed shortcutQuick and its text
    bool suspended = false;
};

// The running folder watcher and the update part's downloaded update and check task:
// defined by those parts; here only held.
struct FolderWatcher;
struct DownloadedUpdate;
struct UpdateCheckTask;

enum class UpdateState : std::uint8_t { idle, checking, up_to_date, downloading, ready, error };

// "idle", "checking", "up-to-date", "downloading", "ready", "error".
std::string_view to_text(UpdateState state);

// What the update status commands answer and `update-status` carries.
struct UpdateStatus {
    UpdateState state = UpdateState::idle;
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<std::string> error;
    std::optional<std::uint64_t> checkedAt;  // milliseconds since the Unix epoch
    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// The update part of AppState (app/src/updates), in its initial state: no downloaded
// update, no check task, status idle, no last check, not installing. The status lock comes
// before the downloaded-update and the last-check locks; the check-task lock is taken alone.
struct Updates {
    Guarded<UpdateStatus> status{LockRank::update_status};
    // Shared, so an install keeps the package it took while a later download replaces it.
    Guarded<std::shared_ptr<const DownloadedUpdate>> downloaded{LockRank::update_downloaded};
    // The start of the last check that went ahead, on the monotonic clock: the periodic
    // checks count from it, so changes of the wall clock never move them.
    Guarded<std::optional<std::chrono::steady_clock::time_point>> last_check{LockRank::update_last_check};
    // The running periodic loop, cancelled through it; none while periodic checks are off.
    Guarded<std::shared_ptr<UpdateCheckTask>> check_task{LockRank::update_check_task};
    std::atomic<bool> installing{false};
};

// ---- the application state ----

// The last packed evaluate replies each window was sent, newest last, by their numbers: a
// window's next evaluate names the newest it has, and its reply then holds only the lines
// whose result changed. Numbers go on over all windows.
// A reply whose lines would take more room than `largest_kept` goes unnumbered and unkept: a
// sheet that long is rare, and three copies of its results would be many megabytes.
struct PackedReplies {
    static constexpr std::size_t kept_per_window = 3;
    static constexpr std::size_t largest_kept = std::size_t{8} << 20;
    std::uint64_t last = 0;
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::shared_ptr<const PackedLines>>>, std::less<>>
        windows;
};

// The one record of shared backend state, for the life of the program. Each field that
// changes has its own lock.
struct AppState {
    AppState(std::filesystem::path config_dir, Settings initial_settings, bool first_run);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const std::filesystem::path config_dir;  // holds settings.json and state.json
    Guarded<Settings> settings;
    Guarded<OpenSheets> open_sheets{LockRank::open_sheets};
    Guarded<std::optional<std::vector<SheetEntry>>> last_sheet_list{LockRank::last_sheet_list};
    Guarded<std::shared_ptr<FolderWatcher>> folder_watcher{LockRank::folder_watcher};
    Guarded<ShortcutState> shortcut_state{LockRank::shortcut_state};
    Updates updates;
    Guarded<PackedReplies> packed_replies{LockRank::packed_replies};
    OrderedMutex settings_update_lock{LockRank::settings_update};  // protects no data
    const bool first_run;                                          // settings.json was missing at start
    std::atomic<bool> folder_dialog_open{false};                   // the sheets-folder picker is open
};

// Builds the state: the defaults (with the data directory's "sheets" as the folder), then
// settings.json, the first-run migration and the saving of the defaults. Fails only when a
// directory is not found: "could not find the app config directory: {error}" or "could not
// find the app data directory: {error}". Everything else goes to standard error.
Expected<std::unique_ptr<AppState>> load_app_state(const AppPaths& paths);

// `sheetsFolder` of the current settings, under the settings lock. Callers may hold the
// open_sheets lock.
std::filesystem::path sheets_folder(const AppState& state);

// A copy of the current settings, under the settings lock.
Settings settings_snapshot(const AppState& state);

// Renames "default.txt" in `folder` to "Scratch.txt" when the first is a regular file and
// the second cannot be looked up. True when it renamed; the error of the rename.
Expected<bool> migrate_default_sheet(const std::filesystem::path& folder);

}  // namespace pellan
