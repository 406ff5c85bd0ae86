// The folder watcher: one thread per watched folder that waits on the inotify descriptor
// (or on the next pass of the polling back end) and on an eventfd that asks it to stop,
// and that watches the folder again when it comes back after going away.
#include "app/src/sheets/folder_watcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "app/shell/shell.h"
#include "app/src/common/json_text.h"
#include "app/src/common/text.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/sheet_commands.h"
#include "app/src/sheets/sheet_store.h"

namespace pellan {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every change of an entry of the folder, and the folder itself going away. IN_MODIFY as
// well as IN_CLOSE_WRITE, so a writer that keeps its file open is still noticed.
constexpr std::uint32_t watched_events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The watch no longer follows the folder at its path: deleted, moved away, unmounted.
constexpr std::uint32_t folder_gone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

class Batch {
public:
    void add(const inotify_event& event, const fs::path& folder) {
        if ((event.mask & folder_gone) != 0) {
            folder_gone_ = true;
            change_.unknown_files = true;
            return;
        }
        if ((event.mask & IN_Q_OVERFLOW) != 0 || event.len == 0) {
            change_.unknown_files = true;
            return;
        }
        add(folder / std::string(event.name));  // NUL-padded to `len`
    }
    void add(fs::path path) {
        if (seen_.insert(path.native()).second) change_.paths.push_back(std::move(path));
    }
    void add_unknown_files() { change_.unknown_files = true; }
    // Whether an event said the folder went away, once.
    bool take_folder_gone() { return std::exchange(folder_gone_, false); }
    FolderChange take() {
        seen_.clear();
        return std::exchange(change_, FolderChange{});
    }

private:
    FolderChange change_;
    std::set<std::string> seen_;
    bool folder_gone_ = false;
};

// Reads every queued event into the batch. True when at least one was read.
Expected<bool> read_events(int fd, const fs::path& folder, Batch& batch) {
    alignas(inotify_event) char buffer[64 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return any;
            return unexpected(os_error_text(errno));
        }
        if (got == 0) return any;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            batch.add(*event, folder);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        any = true;
    }
}

// Which folder a path leads to: a folder deleted and made again, or one mounted over the
// path, is another folder.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

Expected<FolderIdentity> identify_folder(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return unexpected(os_error_text(errno));
    if (!S_ISDIR(status.st_mode)) return unexpected(os_error_text(ENOTDIR));
    return FolderIdentity{status.st_dev, status.st_ino};
}

// What the polling back end compares of an entry. Dot-files are left out, as the
// receiver ignores them anyway.
struct EntryMark {
    off_t size = -1;  // -1: a subfolder, or an entry that could not be looked at (a broken link)
    std::int64_t modified_ns = 0;
    friend bool operator==(const EntryMark&, const EntryMark&) = default;
};
using FolderEntries = std::map<std::string, EntryMark>;

Expected<FolderEntries> list_folder_entries(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return unexpected(os_error_text(errno));
    FolderEntries entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const int error_number = errno;
            ::closedir(dir);
            if (error_number != 0) return unexpected(os_error_text(error_number));
            return entries;
        }
        if (entry->d_name[0] == '.') continue;
        EntryMark mark;
        struct stat status {};
        // Links are followed, as by the inotify back end's readers. A subfolder counts only
        // by its name: what happens inside it is not the folder's change.
        if (::fstatat(::dirfd(dir), entry->d_name, &status, 0) == 0 && !S_ISDIR(status.st_mode)) {
            mark.size = status.st_size;
            mark.modified_ns = std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        }
        entries.emplace(entry->d_name, mark);
    }
}

// Adds the entries that were added, removed or changed between two passes, as paths.
// True when there was any.
bool add_changed_entries(const fs::path& folder, const FolderEntries& before, const FolderEntries& after,
                         Batch& batch) {
    bool any = false;
    const auto add = [&](const std::string& name) {
        batch.add(folder / name);
        any = true;
    };
    for (const auto& [name, mark] : after) {
        const auto old = before.find(name);
        if (old == before.end() || old->second != mark) add(name);
    }
    for (const auto& [name, mark] : before) {
        if (!after.contains(name)) add(name);
    }
    return any;
}

// A fingerprint of a regular file's content (a link is not followed, a FIFO not opened);
// none when it cannot be read.
std::optional<std::size_t> content_fingerprint(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::string bytes;
    bool whole = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[65536];
    while (whole) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!whole) return std::nullopt;
    return std::hash<std::string>{}(bytes);
}

// One way of watching the folder: an inotify watch, or the last pass of the polling back
// end; with the identity of the folder it watches.
struct Watch {
    WatchBackend backend = WatchBackend::inotify;
    FolderIdentity identity;
    int inotify_fd = -1;
    FolderEntries entries;

    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    Watch(Watch&& other) noexcept { *this = std::move(other); }
    Watch& operator=(Watch&& other) noexcept {
        if (this != &other) {
            close();
            backend = other.backend;
            identity = other.identity;
            inotify_fd = std::exchange(other.inotify_fd, -1);
            entries = std::move(other.entries);
        }
        return *this;
    }
    ~Watch() { close(); }
    void close() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        inotify_fd = -1;
    }
};

Expected<Watch> open_watch(const fs::path& folder, WatchBackend requested) {
    // Looked at before the watch is made: a folder replaced in between shows as another
    // at the next check and is watched again, never missed.
    auto identity = identify_folder(folder);
    if (!identity) return unexpected(std::move(identity).error());
    Watch watch;
    watch.identity = *identity;
    watch.backend = requested == WatchBackend::automatic ? backend_for_folder(folder) : requested;
    if (watch.backend == WatchBackend::polling) {
        auto entries = list_folder_entries(folder);
        if (!entries) return unexpected(std::move(entries).error());
        watch.entries = std::move(*entries);
        return watch;
    }
    watch.inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.inotify_fd < 0) return unexpected(os_error_text(errno));
    if (::inotify_add_watch(watch.inotify_fd, folder.c_str(), watched_events) < 0) {
        return unexpected(os_error_text(errno));
    }
    return watch;
}

std::string watch_failure_line(const fs::path& folder, std::string_view error) {
    return "could not watch " + path_text(folder) + ": " + std::string(error);
}

std::atomic<WatchBackend> sheets_folder_backend{WatchBackend::automatic};

}  // namespace

bool inotify_misses_remote_changes(std::int64_t file_system_type) {
    // Not all of these are in every kernel's headers, so the numbers are spelled out.
    constexpr std::int64_t remote[] = {
        NFS_SUPER_MAGIC,   // 0x6969
        SMB_SUPER_MAGIC,   // 0x517b
        0xFF534D42,        // CIFS
        0xFE534D42,        // SMB2
        0x65735546,        // FUSE (sshfs, rclone, most synchronisation clients)
        V9FS_MAGIC,        // 0x01021997, 9p
        AFS_SUPER_MAGIC,   // 0x5346414f
        0x6B414653,        // kAFS
        CEPH_SUPER_MAGIC,  // 0x00c36400
        CODA_SUPER_MAGIC,  // 0x73757245
        0x564C,            // NCP
        0x01161970,        // GFS2
        0x7461636F,        // OCFS2
        0x0BD00BD0,        // Lustre
        0x47504653,        // GPFS
        0x13661366,        // OrangeFS
        0x786F4256,        // VirtualBox shared folders
    };
    return std::find(std::begin(remote), std::end(remote), file_system_type) != std::end(remote);
}

WatchBackend backend_for_folder(const fs::path& folder) {
    struct statfs about {};
    if (::statfs(folder.c_str(), &about) != 0) return WatchBackend::inotify;
    return inotify_misses_remote_changes(static_cast<std::int64_t>(about.f_type)) ? WatchBackend::polling
                                                                                   : WatchBackend::inotify;
}

struct FolderWatcher::Core {
    fs::path folder;
    Handler handler;
    WatchSettings settings;
    Watch watch;  // the thread's; closed while the folder is gone
    std::map<std::string, std::size_t> fingerprints;  // of the compared files, at the last pass
    int wake_fd = -1;
    std::atomic<bool> stopping{false};

    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core() {
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void deliver(FolderDelivery delivery) {
        if (stopping.load()) return;
        try {
            handler(std::move(delivery));
        } catch (const std::exception& error) {
            print_error_line("could not handle a change of " + path_text(folder) + ": " + error.what());
        }
    }
};

Expected<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const fs::path& folder, Handler handler,
                                                              WatchSettings settings) {
    auto core = std::make_shared<Core>();
    core->folder = folder;
    core->handler = std::move(handler);
    core->settings = settings;
    auto watch = open_watch(folder, settings.backend);
    if (!watch) return unexpected(std::move(watch).error());
    const WatchBackend backend = watch->backend;
    core->watch = std::move(*watch);
    core->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->wake_fd < 0) return unexpected(os_error_text(errno));
    try {
        return std::unique_ptr<FolderWatcher>(new FolderWatcher(folder, backend, std::move(core)));
    } catch (const std::system_error& error) {
        return unexpected(os_error_text(error.code().value()));
    }
}

FolderWatcher::FolderWatcher(fs::path folder, WatchBackend backend, std::shared_ptr<Core> core)
    : folder_(std::move(folder)), backend_(backend), core_(std::move(core)), thread_([core = core_] { run(core); }) {}

FolderWatcher::~FolderWatcher() {
    core_->stopping.store(true);
    const std::uint64_t one = 1;
    if (::write(core_->wake_fd, &one, sizeof one) < 0) {
        // Cannot fail: only a counter near overflow refuses, and it is written once.
    }
    // Dropped by its own handler, the thread cannot wait for itself; it holds the core
    // and leaves at its next look at `stopping`.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

namespace {

// Adds the compared files whose content changed since the last pass. True when any did.
bool compare_contents(const WatchSettings& settings, std::map<std::string, std::size_t>& fingerprints,
                      Batch& batch) {
    if (!settings.compared_files) return false;
    bool any = false;
    std::map<std::string, std::size_t> now;
    for (const fs::path& path : settings.compared_files()) {
        const auto fingerprint = content_fingerprint(path);
        if (!fingerprint) continue;
        now.emplace(path.native(), *fingerprint);
        const auto before = fingerprints.find(path.native());
        if (before != fingerprints.end() && before->second != *fingerprint) {
            batch.add(path);
            any = true;
        }
    }
    fingerprints = std::move(now);
    return any;
}

}  // namespace

void FolderWatcher::run(const std::shared_ptr<Core>& core) {
    const WatchSettings& settings = core->settings;
    Batch batch;
    bool pending = false;           // the batch holds changes
    Clock::time_point first, last;  // of the changes in the batch
    const auto due = [&] { return std::min(last + settings.debounce, first + settings.longest_delay); };
    const auto changed = [&](Clock::time_point now) {
        if (!pending) first = now;
        pending = true;
        last = now;
    };

    bool watching = true;   // false while the folder is gone
    bool reported = false;  // the loss has been written to standard error
    std::optional<Clock::time_point> lost_at;  // the last loss of the folder
    Clock::time_point next_check = Clock::now() + settings.recheck;
    Clock::time_point next_pass = Clock::now() + settings.poll_interval;
    // The first pass compares the contents with these.
    if (core->watch.backend == WatchBackend::polling) (void)compare_contents(settings, core->fingerprints, batch);

    const auto try_again = [&](Clock::time_point now) {
        auto watch = open_watch(core->folder, settings.backend);
        if (!watch) {
            if (!std::exchange(reported, true)) print_error_line(watch_failure_line(core->folder, watch.error()));
            next_check = now + settings.recheck;
            return;
        }
        core->watch = std::move(*watch);
        watching = true;
        reported = false;
        next_check = now + settings.recheck;
        next_pass = now + settings.poll_interval;
        // What changed while the folder was away is not known.
        batch.add_unknown_files();
        changed(now);
    };
    // The list must show that the folder is gone, and the folder is looked for at once
    // (a folder put back in one step is there already), unless it was lost only just
    // before: a watch that keeps failing is tried again once per `recheck`.
    const auto lose_folder = [&](Clock::time_point now) {
        core->watch.close();
        watching = false;
        batch.add_unknown_files();
        changed(now);
        const bool lost_just_now = lost_at && now - *lost_at < settings.recheck;
        lost_at = now;
        if (lost_just_now) next_check = now + settings.recheck;
        else try_again(now);
    };

    for (;;) {
        auto wake_at = next_check;
        if (watching && core->watch.backend == WatchBackend::polling) wake_at = std::min(wake_at, next_pass);
        if (pending) wake_at = std::min(wake_at, due());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_at - Clock::now()).count();
        const int timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));

        const bool inotify = watching && core->watch.inotify_fd >= 0;
        pollfd fds[2] = {{core->wake_fd, POLLIN, 0}, {inotify ? core->watch.inotify_fd : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (core->stopping.load()) return;
        auto now = Clock::now();
        if (ready < 0 && errno != EINTR) {
            if (watching) lose_folder(now);
        } else if (ready > 0 && inotify) {
            if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                lose_folder(now);
            } else if ((fds[1].revents & POLLIN) != 0) {
                auto read = read_events(core->watch.inotify_fd, core->folder, batch);
                if (read && *read) changed(now);
                const bool gone = batch.take_folder_gone();
                if (!read || gone) lose_folder(now);
            }
        }

        now = Clock::now();
        if (now >= next_check) {
            if (!watching) {
                try_again(now);
            } else {
                // The path may lead elsewhere without any event: a file system mounted over
                // the folder, a parent folder moved or deleted.
                auto identity = identify_folder(core->folder);
                if (!identity || *identity != core->watch.identity) lose_folder(now);
                else next_check = now + settings.recheck;
            }
        }
        if (watching && core->watch.backend == WatchBackend::polling && now >= next_pass) {
            next_pass = now + settings.poll_interval;
            auto entries = list_folder_entries(core->folder);
            if (!entries) {
                lose_folder(now);
            } else {
                if (add_changed_entries(core->folder, core->watch.entries, *entries, batch)) changed(now);
                core->watch.entries = std::move(*entries);
                if (compare_contents(settings, core->fingerprints, batch)) changed(now);
            }
        }
        // Checked after every wake-up, not only on a timeout: under a steady stream of
        // events poll never times out, and the longest delay must still hold.
        if (pending && Clock::now() >= due()) {
            pending = false;
            core->deliver(batch.take());
        }
    }
}

void watch_sheets_folder(shell::AppHandle& app, AppState& state, const std::filesystem::path& folder) {
    auto slot = state.folder_watcher.lock();
    // The old watcher's thread is joined here, so the two never run side by side. Its
    // handler takes no lock that may enclose this one, so the join cannot deadlock.
    slot->reset();
    WatchSettings settings;
    settings.backend = sheets_folder_backend.load();
    settings.compared_files = [&state] {
        std::vector<std::filesystem::path> files;
        auto sheets = state.open_sheets.lock();
        if (sheets->current) {
            if (auto path = sheet_path(sheets_folder(state), *sheets->current)) files.push_back(std::move(*path));
        }
        return files;
    };
    auto watcher = FolderWatcher::start(
        folder, [&app, &state](FolderDelivery delivery) { handle_folder_change(app, state, delivery); }, settings);
    if (!watcher) {
        print_error_line(watch_failure_line(folder, watcher.error()));
        return;
    }
    *slot = std::move(*watcher);
}

void set_sheets_folder_backend(WatchBackend backend) { sheets_folder_backend.store(backend); }

void stop_watching_sheets_folder(AppState& state) { state.folder_watcher.lock()->reset(); }

bool folder_change_counts(const FolderChange& change) {
    if (change.unknown_files) return true;
    return std::any_of(change.paths.begin(), change.paths.end(), [](const std::filesystem::path& path) {
        const std::string name = path.filename().string();
        return name.empty() || !is_valid_utf8(name) || name.front() != '.';
    });
}

std::string sheet_text_payload_json(std::string_view id, std::string_view text) {
    Json payload = Json::object();
    payload["id"] = std::string(id);
    payload["text"] = std::string(text);
    return to_compact_json(payload);
}

std::string sheet_file_problem_json(std::string_view id, SheetFileState problem) {
    Json payload = Json::object();
    payload["id"] = std::string(id);
    payload["problem"] = problem == SheetFileState::gone ? "gone" : "not-text";
    return to_compact_json(payload);
}

void handle_folder_change(shell::AppHandle& app, AppState& state, const FolderDelivery& delivery) {
    if (!delivery || !folder_change_counts(*delivery)) return;
    refresh_sheet_list(app, state, false);

    std::string id;
    std::string text;
    std::optional<SheetFileState> problem;
    {
        auto sheets = state.open_sheets.lock();
        if (!sheets->current) return;
        id = *sheets->current;
        const auto entry = sheets->sheets.find(id);
        auto read = read_sheet_bytes(sheets_folder(state), id);
        SheetFileState found = SheetFileState::text;
        if (!read) {
            if (read.error().kind != StoreErrorKind::not_found) return;
            found = SheetFileState::gone;
        } else if (!is_valid_utf8(*read)) {
            found = SheetFileState::not_text;
        }
        const bool was_readable = entry == sheets->sheets.end() || entry->second.file == SheetFileState::text;
        if (entry != sheets->sheets.end()) entry->second.file = found;
        if (found != SheetFileState::text) {
            // Said once, at once: the page keeps the sheet and what is typed into it.
            if (entry == sheets->sheets.end() || !was_readable) return;
            problem = found;
        } else {
            text = std::move(*read);
            // The program's own writes set the saved text under this same lock, so they
            // never look like an outside change here. A file that is back is news anyway.
            if (!merge_disk_text(*sheets, id, text) && was_readable) return;
        }
    }
    if (problem) (void)app.emit_to("main", "sheet-file-problem", sheet_file_problem_json(id, *problem));
    else (void)app.emit_to("main", "sheet-changed-on-disk", sheet_text_payload_json(id, text));
}

}  // namespace pellan
