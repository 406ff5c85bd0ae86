// The install of a downloaded update: the one-at-a-time guard, the saves before and after,
// the replacement of the program's own file with the previous one kept beside it, the
// restart into the new version and the tidying up at the next start.
#include "app/src/updates/install.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "app/shell/runtime.h"
#include "app/src/common/text.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/elf_check.h"
#include "app/src/updates/minisign.h"
#include "app/src/updates/update_wiring.h"

namespace pellan {

namespace {

constexpr std::string_view deleted_mark = " (deleted)";
constexpr std::string_view fresh_suffix = ".update";
constexpr std::size_t max_note_bytes = 4096;

// The signature is checked again at the last moment: whatever put the package in memory,
// nothing unverified becomes the program.
Expected<void> check_package(const updater::Update& update, std::span<const std::uint8_t> bytes) {
    auto key = updater::decode_public_key(update.pubkey);
    auto signature = updater::decode_signature(update.signature);
    if (!key || !signature || !updater::verify_signature(*key, *signature, bytes) ||
        !updater::check_signed_version(signature->trusted_comment, update.version, update.require_signed_version))
        return unexpected("the package failed its signature check");
    return updater::runs_here(bytes);
}

// A hidden file beside the program: ".{name}{suffix}".
std::filesystem::path beside(const std::filesystem::path& executable, std::string_view suffix) {
    return executable.parent_path() / ("." + executable.filename().string() + std::string(suffix));
}

Expected<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(os_error_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Expected<void> copy_all(int from, int to) {
    std::array<std::uint8_t, 1 << 16> buffer;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unexpected(os_error_text(errno));
        if (n == 0) return {};
        auto written = write_all(to, std::span(buffer.data(), static_cast<std::size_t>(n)));
        if (!written) return written;
    }
}

// A new file, complete and on disk before it can take the executable's place: created
// exclusively and never through a link, filled by `fill`, made 0755 and flushed.
Expected<void> write_new_file(const std::filesystem::path& path, const std::function<Expected<void>(int)>& fill,
                              const InstallSteps& steps) {
    const int fd = steps.open_file(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return unexpected("can't write to " + path_text(path.parent_path()) + ": " + os_error_text(errno));
    Expected<void> written = fill(fd);
    if (written && ::fchmod(fd, 0755) != 0) written = unexpected(os_error_text(errno));
    if (written && ::fsync(fd) != 0) written = unexpected(os_error_text(errno));
    if (::close(fd) != 0 && written) written = unexpected(os_error_text(errno));
    if (!written) {
        ::unlink(path.c_str());  // ours: the open above created it
        return unexpected("can't write " + path_text(path) + ": " + written.error());
    }
    return {};
}

// The previous program beside the new one, as a second name of the same file; where the
// file system has no such names, or the file is someone else's, as a copy.
Expected<void> keep_previous(const std::filesystem::path& executable, const std::filesystem::path& kept,
                             const InstallSteps& steps) {
    const auto cannot = [&](const std::string& why) {
        return unexpected("can't keep the previous program as " + path_text(kept) + ": " + why);
    };
    // One that an interrupted install left goes first.
    if (::unlink(kept.c_str()) != 0 && errno != ENOENT) return cannot(os_error_text(errno));
    if (steps.link_file(executable.c_str(), kept.c_str()) == 0) return {};
    const int from = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return cannot(os_error_text(errno));
    auto copied = write_new_file(kept, [from](int to) { return copy_all(from, to); }, steps);
    ::close(from);
    if (!copied) return cannot(copied.error());
    return {};
}

// The rename itself is durable once the folder is.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void remove_left_over(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        print_error_line("could not remove " + path_text(path) + ": " + os_error_text(errno));
}

// The process that wrote a new file ".{name}.{pid}-{n}.update" is gone, or it is this one
// before anything of it could write: this start runs in the process of a restart.
bool written_by_an_ended_process(std::string_view file, std::string_view prefix) {
    if (!file.starts_with(prefix) || !file.ends_with(fresh_suffix)) return false;
    file = file.substr(prefix.size(), file.size() - prefix.size() - fresh_suffix.size());
    const auto dash = file.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == file.size()) return false;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(file.data(), file.data() + dash, pid);
    if (error != std::errc() || end != file.data() + dash || pid <= 0) return false;
    if (file.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos) return false;
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
}

void remove_interrupted_writes(const std::filesystem::path& executable) {
    const std::string prefix = "." + executable.filename().string() + ".";
    std::error_code error;
    for (std::filesystem::directory_iterator it(executable.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (written_by_an_ended_process(it->path().filename().native(), prefix)) remove_left_over(it->path());
    }
}

// The note a failed restart left, once: removed as it is read.
std::optional<std::string> take_note(const std::filesystem::path& note) {
    // Never through a link, and never waiting on something that is not a file.
    const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text(max_note_bytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    remove_left_over(note);
    text.resize(size);
    if (text.empty() || text.size() > max_note_bytes || !is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string state_missing() { return "state not managed for command `install_update`"; }

// Clears the guard on every way out but the restart.
class InstallingFlag {
public:
    explicit InstallingFlag(std::atomic<bool>& flag) : flag_(flag) {}
    ~InstallingFlag() {
        if (!kept_) flag_ = false;
    }
    InstallingFlag(const InstallingFlag&) = delete;
    InstallingFlag& operator=(const InstallingFlag&) = delete;
    void keep() { kept_ = true; }

private:
    std::atomic<bool>& flag_;
    bool kept_ = false;
};

// The file an install replaces: the one the steps name, else the running program's.
Expected<std::filesystem::path> install_target(const InstallSteps& steps) {
    if (!steps.executable.empty()) return steps.executable;
    return running_executable();
}

// A new file beside the program, ".{name}.{pid}-{n}.update": a start after an interrupted
// install removes it.
std::filesystem::path fresh_file(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return beside(target, "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
                              std::string(fresh_suffix));
}

}  // namespace

InstallSteps program_install_steps() {
    return InstallSteps{{},
                        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
                        [](const char* from, const char* to) { return ::rename(from, to); },
                        [](const char* from, const char* to) { return ::link(from, to); },
                        &start_restart_watch};
}

InstallSteps install_steps(shell::AppHandle& app) {
    if (auto registered = registered_install_steps(app)) return *registered;
    return program_install_steps();
}

Expected<std::filesystem::path> running_executable() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return unexpected("the program's own file is unknown: " + os_error_text(error.value()));
    // The file this process started from was replaced or removed meanwhile.
    if (path.ends_with(deleted_mark)) return unexpected("the program's own file " + path_text(path) + " is gone");
    return std::filesystem::path(std::move(path));
}

std::filesystem::path kept_program(const std::filesystem::path& executable) { return beside(executable, ".previous"); }

std::filesystem::path failed_install_note(const std::filesystem::path& executable) {
    return beside(executable, ".update-failed");
}

Expected<void> check_replaceable(const InstallSteps& steps) {
    auto target = install_target(steps);
    if (!target) return unexpected(std::move(target.error()));
    const std::filesystem::path probe = fresh_file(*target);
    const int fd = steps.open_file(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        return unexpected(path_text(target->parent_path()) +
                          " can't be written to, so this copy of Pellan can't replace itself: " + os_error_text(error));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

Expected<void> replace_executable(const updater::Update& update, std::span<const std::uint8_t> bytes,
                                  std::string failure, const InstallSteps& steps) {
    if (auto checked = check_package(update, bytes); !checked) return checked;
    auto running = install_target(steps);
    if (!running) return unexpected(std::move(running.error()));
    const std::filesystem::path target = std::move(*running);
    const std::filesystem::path fresh = fresh_file(target);
    // A failed exclusive open leaves a file that is not ours where it is.
    if (auto written = write_new_file(fresh, [bytes](int fd) { return write_all(fd, bytes); }, steps); !written)
        return written;
    const RestartWatch watch{target, kept_program(target), failed_install_note(target), std::move(failure)};
    auto undo = [&] {
        ::unlink(fresh.c_str());
        ::unlink(watch.kept.c_str());  // a watch already started ends once it is gone
    };
    if (auto kept = keep_previous(target, watch.kept, steps); !kept) {
        ::unlink(fresh.c_str());
        return kept;
    }
    if (auto watching = steps.watch_restart(watch); !watching) {
        undo();
        return watching;
    }
    if (steps.rename_file(fresh.c_str(), target.c_str()) != 0) {
        const int error = errno;
        undo();
        if (error == EXDEV)
            return unexpected(path_text(target) + " is on another file system than its folder, so it can't be replaced");
        return unexpected("can't replace " + path_text(target) + ": " + os_error_text(error));
    }
    sync_folder(target.parent_path());
    return {};
}

void finish_install_at_start(shell::AppHandle& app) {
    std::filesystem::path executable = install_steps(app).executable;
    if (executable.empty()) {
        auto running = running_executable();
        if (!running) return;
        executable = std::move(*running);
    }
    remove_left_over(kept_program(executable));
    remove_interrupted_writes(executable);
    if (auto failure = take_note(failed_install_note(executable))) {
        app.show_message(shell::MessageDialog{std::string(install_failed_title), std::move(*failure),
                                              shell::DialogKind::error, {}, {}},
                         [](std::size_t) {});
    }
}

Expected<void> install_downloaded_update(shell::AppHandle& app) {
    const auto state = app.state<AppState>();
    if (!state) return unexpected(state_missing());
    Updates& updates = state->updates;

    // Our own reference: a download that replaces `downloaded` meanwhile frees nothing of it.
    std::shared_ptr<const DownloadedUpdate> update;
    {
        auto status = updates.status.lock();
        auto downloaded = updates.downloaded.lock();
        if (!*downloaded || status->state != UpdateState::ready) return unexpected(std::string(nothing_to_install));
        update = *downloaded;
    }

    if (updates.installing.exchange(true)) return {};
    InstallingFlag installing(updates.installing);

    if (auto saved = save_all_for_update(*state); !saved)
        return unexpected(std::move(saved.error()) + ", so the update wasn't installed");
    const std::string failed = "Couldn't install Pellan " + update->version + ": ";
    // What the previous program shows if the new one does not start.
    std::string not_started = failed + "it stopped before it had started, so Pellan " + app.version() + " was put back";
    if (auto installed = replace_executable(update->update, update->bytes, std::move(not_started), install_steps(app));
        !installed)
        return unexpected(failed + installed.error());

    // The new program is in place: what changed since the first save, then the restart,
    // whose own exit save finds the sheets closed.
    save_all_on_exit(state.get());
    installing.keep();
    app.restart();
    std::abort();  // the shell's restart never comes back
}

Expected<void> install_update_blocking(shell::AppHandle& app) { return install_downloaded_update(app); }

void install_update_command(shell::AppHandle& app, std::function<void(Expected<std::string>)> answer) {
    if (!app.state<AppState>()) {
        answer(unexpected(state_missing()));
        return;
    }
    // The worker waits for nothing: the outcome comes back as a task of its own.
    app.runtime().blocking_then([&app] { return install_update_blocking(app); },
                                [answer = std::move(answer)](shell::Outcome<Expected<void>> outcome) {
                                    if (!outcome) answer(unexpected("Couldn't install the update: " + outcome.error()));
                                    else if (!*outcome) answer(unexpected(std::move(outcome->error())));
                                    else answer(std::string("null"));
                                });
}

void install_update_or_report(shell::AppHandle& app) {
    auto installed = install_downloaded_update(app);
    if (installed) return;
    app.show_message(shell::MessageDialog{std::string(install_failed_title), std::move(installed.error()),
                                          shell::DialogKind::error, {}, {}},
                     [](std::size_t) {});
}

}  // namespace pellan
