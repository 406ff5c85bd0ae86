// The folder watcher: an inotify watch of the sheets folder (or, on a network folder, a
// comparison of its entries at intervals) on a thread of its own that folds bursts of
// changes into batches, and the handler that keeps the sheet list and the open sheet in
// step with what other programs write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/src/common/expected.h"
#include "app/src/sheets/state.h"

namespace pellan::shell {
class AppHandle;
}

namespace pellan {

// One delivery: the changed paths, each once, in the order first seen. `unknown_files`
// says that changes were lost track of (the kernel's event queue overflowed, or the folder
// itself was moved, deleted or unmounted), so the receiver must look at everything.
struct FolderChange {
    std::vector<std::filesystem::path> paths;
    bool unknown_files = false;
};
using FolderDelivery = Expected<FolderChange>;

// How a folder is watched. inotify sees only the changes made through this machine's
// kernel, so on a network, cluster or FUSE file system the folder is compared with itself
// at intervals instead.
enum class WatchBackend : std::uint8_t { automatic, inotify, polling };

struct WatchSettings {
    // A batch is delivered once no change has come for this long...
    std::chrono::milliseconds debounce{300};
    // ...or at the latest this long after its first change, so a steady trickle of
    // changes (a synchronisation client at work) cannot hold the news back forever.
    std::chrono::milliseconds longest_delay{2000};
    // While the folder is gone (deleted, moved away, unmounted) it is looked for again
    // this often; while it is watched, this often the path is checked to still lead to
    // it, since a file system mounted over it or a parent moved sends no event.
    std::chrono::milliseconds recheck{2000};
    // The polling back end compares the folder's entries with the last pass this often.
    std::chrono::milliseconds poll_interval{30000};
    WatchBackend backend = WatchBackend::automatic;
    // The files whose content the polling back end compares at each pass beside their
    // size and time (the open sheet): a rewrite of the same size within the file system's
    // time granularity changes neither.
    std::function<std::vector<std::filesystem::path>()> compared_files{};
};

// Whether inotify misses the changes other machines make on a file system of this
// `statfs` type: NFS, SMB/CIFS, FUSE, 9p, AFS, Ceph and the like.
bool inotify_misses_remote_changes(std::int64_t file_system_type);

// The back end for a folder: polling where inotify misses remote changes, else inotify
// (also when the file system cannot be told).
WatchBackend backend_for_folder(const std::filesystem::path& folder);

// A watch of one folder: its entries, not its subfolders' (a link to the folder is
// followed). The handler runs on the watcher's own thread, one delivery at a time.
// Destroying the watcher stops the thread and joins it; a delivery under way finishes
// first, changes not yet delivered are dropped.
//
// The watcher outlives its folder: when the folder goes away or the watch fails, it says
// so once on standard error ("pellan: could not watch {folder}: {error}"), looks for the
// folder again every `recheck`, and once it watches it again delivers a change of unknown
// files, so the receiver looks at everything.
struct FolderWatcher {
    using Handler = std::function<void(FolderDelivery)>;

    // The error is the system's text for creating the inotify instance or for watching
    // or listing the folder (missing, not a folder, no access).
    static Expected<std::unique_ptr<FolderWatcher>> start(const std::filesystem::path& folder, Handler handler,
                                                          WatchSettings settings = {});
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // The back end chosen at the start (a folder that comes back may get another).
    WatchBackend backend() const { return backend_; }

private:
    struct Core;  // what the thread shares with the handle
    FolderWatcher(std::filesystem::path folder, WatchBackend backend, std::shared_ptr<Core> core);
    static void run(const std::shared_ptr<Core>& core);
    std::filesystem::path folder_;
    WatchBackend backend_;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

// Watches `folder` in place of the folder watched so far: the old watcher is stopped
// (its thread joined) before the new one starts, so at most one runs. A failure writes
// "pellan: could not watch {folder}: {error}" and leaves no watcher. Takes the
// folder_watcher lock, so the caller may hold the settings-update lock but no other.
void watch_sheets_folder(shell::AppHandle& app, AppState& state, const std::filesystem::path& folder);

// The back end `watch_sheets_folder` asks for: automatic, unless the rig's program forces
// the polling one to check it on a local folder.
void set_sheets_folder_backend(WatchBackend backend);

// Stops the running watcher and joins its thread; for the program's exit, before the
// application handle goes away.
void stop_watching_sheets_folder(AppState& state);

// Whether a delivery can concern a sheet: some path does not end in a name that begins
// with "." (the temporary files of the atomic writer do), or changes were lost track of.
bool folder_change_counts(const FolderChange& change);

// One delivery of the sheets folder's watcher: refreshes the sheet list, then takes the
// open sheet's file text in as its saved text and, when the page should hear of it, sends
// `sheet-changed-on-disk` {id, text} to the main window; a file that went or stopped being
// text is `sheet-file-problem` instead, and one that comes back is news again. Error
// deliveries are dropped.
void handle_folder_change(shell::AppHandle& app, AppState& state, const FolderDelivery& delivery);

// The payload of `sheet-file-problem`, sent once when the open sheet's file is gone or
// no longer reads as text: {"id":…,"problem":"gone"|"not-text"}.
std::string sheet_file_problem_json(std::string_view id, SheetFileState problem);

// The payload of `sheet-changed-on-disk`: {"id":…,"text":…}, compact.
std::string sheet_text_payload_json(std::string_view id, std::string_view text);

}  // namespace pellan
