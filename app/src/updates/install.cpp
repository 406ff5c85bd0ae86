// The install of a downloaded update: the one-at-a-time guard, the saves before and after,
// the replacement of the program's own file and the restart into the new version.
#include "app/src/updates/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "app/shell/runtime.h"
#include "app/src/common/text.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/elf_check.h"
#include "app/src/updates/minisign.h"

namespace pellan {

namespace {

constexpr std::string_view deleted_mark = " (deleted)";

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

// The new file, complete and on disk before it can take the executable's place.
Expected<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              const InstallSteps& steps) {
    const int fd = steps.open_file(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return unexpected("can't write to " + path_text(path.parent_path()) + ": " + os_error_text(errno));
    Expected<void> written = write_all(fd, bytes);
    if (written && ::fchmod(fd, 0755) != 0) written = unexpected(os_error_text(errno));
    if (written && ::fsync(fd) != 0) written = unexpected(os_error_text(errno));
    if (::close(fd) != 0 && written) written = unexpected(os_error_text(errno));
    if (!written) {
        ::unlink(path.c_str());  // ours: the open above created it
        return unexpected("can't write " + path_text(path) + ": " + written.error());
    }
    return {};
}

// The rename itself is durable once the folder is.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

}  // namespace

InstallSteps program_install_steps() {
    return InstallSteps{{}, [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
                        [](const char* from, const char* to) { return ::rename(from, to); }};
}

Expected<std::filesystem::path> running_executable() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return unexpected("the program's own file is unknown: " + os_error_text(error.value()));
    // The file this process started from was replaced or removed meanwhile.
    if (path.ends_with(deleted_mark)) return unexpected("the program's own file " + path_text(path) + " is gone");
    return std::filesystem::path(std::move(path));
}

Expected<void> replace_executable(const updater::Update& update, std::span<const std::uint8_t> bytes,
                                  const InstallSteps& steps) {
    if (auto checked = check_package(update, bytes); !checked) return checked;
    std::filesystem::path target = steps.executable;
    if (target.empty()) {
        auto running = running_executable();
        if (!running) return unexpected(std::move(running.error()));
        target = std::move(*running);
    }
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path fresh =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1)) + ".update");
    // A failed exclusive open leaves a file that is not ours where it is.
    if (auto written = write_new_file(fresh, bytes, steps); !written) return written;
    if (steps.rename_file(fresh.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(fresh.c_str());
        if (error == EXDEV)
            return unexpected(path_text(target) + " is on another file system than its folder, so it can't be replaced");
        return unexpected("can't replace " + path_text(target) + ": " + os_error_text(error));
    }
    sync_folder(target.parent_path());
    return {};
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
    if (auto installed = replace_executable(update->update, update->bytes, install_steps(app)); !installed)
        return unexpected("Couldn't install Pellan " + update->version + ": " + installed.error());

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
