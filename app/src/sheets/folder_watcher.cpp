// The folder watcher on inotify: one thread per watched folder that waits on the inotify
// descriptor and on an eventfd that asks it to stop.
#include "app/src/sheets/folder_watcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/shell/shell.h"
#include "app/src/common/json_text.h"
#include "app/src/common/text.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/sheet_commands.h"
#include "app/src/sheets/sheet_store.h"

namespace pellan {

namespace {

// Every change of an entry of the folder, and the folder itself going away. IN_MODIFY as
// well as IN_CLOSE_WRITE, so a writer that keeps its file open is still noticed.
constexpr std::uint32_t watched_events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Events that leave the watcher unable to say which files changed.
constexpr std::uint32_t lost_track = IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

class Batch {
public:
    void add(const inotify_event& event, const std::filesystem::path& folder) {
        if ((event.mask & lost_track) != 0 || event.len == 0) {
            change_.unknown_files = true;
            return;
        }
        std::string name(event.name);  // NUL-padded to `len`
        if (seen_.insert(name).second) change_.paths.push_back(folder / name);
    }
    FolderChange take() {
        seen_.clear();
        return std::exchange(change_, FolderChange{});
    }

private:
    FolderChange change_;
    std::set<std::string> seen_;
};

// Reads every queued event into the batch. True when at least one was read.
Expected<bool> read_events(int fd, const std::filesystem::path& folder, Batch& batch) {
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

}  // namespace

struct FolderWatcher::Core {
    std::filesystem::path folder;
    Handler handler;
    WatchTiming timing;
    int inotify_fd = -1;
    int wake_fd = -1;
    std::atomic<bool> stopping{false};

    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core() {
        if (inotify_fd >= 0) ::close(inotify_fd);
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

Expected<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const std::filesystem::path& folder, Handler handler,
                                                              WatchTiming timing) {
    auto core = std::make_shared<Core>();
    core->folder = folder;
    core->handler = std::move(handler);
    core->timing = timing;
    core->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (core->inotify_fd < 0) return unexpected(os_error_text(errno));
    if (::inotify_add_watch(core->inotify_fd, folder.c_str(), watched_events) < 0) {
        return unexpected(os_error_text(errno));
    }
    core->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->wake_fd < 0) return unexpected(os_error_text(errno));
    try {
        return std::unique_ptr<FolderWatcher>(new FolderWatcher(folder, std::move(core)));
    } catch (const std::system_error& error) {
        return unexpected(os_error_text(error.code().value()));
    }
}

FolderWatcher::FolderWatcher(std::filesystem::path folder, std::shared_ptr<Core> core)
    : folder_(std::move(folder)), core_(std::move(core)), thread_([core = core_] { run(core); }) {}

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

void FolderWatcher::run(const std::shared_ptr<Core>& core) {
    using Clock = std::chrono::steady_clock;
    Batch batch;
    bool pending = false;  // the batch holds changes
    Clock::time_point first, last;  // of the changes in the batch
    const auto due = [&] { return std::min(last + core->timing.debounce, first + core->timing.longest_delay); };
    for (;;) {
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due() - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        pollfd fds[2] = {{core->inotify_fd, POLLIN, 0}, {core->wake_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (core->stopping.load()) return;
        if (ready < 0) {
            if (errno == EINTR) continue;
            core->deliver(unexpected(os_error_text(errno)));
            return;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            core->deliver(unexpected(std::string("the folder's change notifications failed")));
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            auto read = read_events(core->inotify_fd, core->folder, batch);
            if (!read) {
                core->deliver(unexpected(std::move(read).error()));
                return;
            }
            if (*read) {
                const auto now = Clock::now();
                if (!pending) first = now;
                pending = true;
                last = now;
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
    auto watcher = FolderWatcher::start(
        folder, [&app, &state](FolderDelivery delivery) { handle_folder_change(app, state, delivery); });
    if (!watcher) {
        print_error_line("could not watch " + path_text(folder) + ": " + watcher.error());
        return;
    }
    *slot = std::move(*watcher);
}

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

void handle_folder_change(shell::AppHandle& app, AppState& state, const FolderDelivery& delivery) {
    if (!delivery || !folder_change_counts(*delivery)) return;
    refresh_sheet_list(app, state, false);

    std::string id;
    std::string text;
    {
        auto sheets = state.open_sheets.lock();
        if (!sheets->current) return;
        id = *sheets->current;
        auto read = read_sheet_text(sheets_folder(state), id);
        if (!read) return;
        text = std::move(*read);
        // The program's own writes set the saved text under this same lock, so they
        // never look like an outside change here.
        if (!merge_disk_text(*sheets, id, text)) return;
    }
    (void)app.emit_to("main", "sheet-changed-on-disk", sheet_text_payload_json(id, text));
}

}  // namespace pellan
