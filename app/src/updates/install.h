// Installing the downloaded update: the program replaces its own executable file with the
// verified package, keeping the previous one until the new one has started, saves the
// sheets and starts again as the new version; the `install_update` command and the install
// after the tray dialog's "Restart".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/updates/restart_watch.h"
#include "app/src/updates/update_state.h"

namespace pellan {

inline constexpr std::string_view nothing_to_install = "There's no downloaded update to install";
inline constexpr std::string_view install_failed_title = "Couldn't install the update";

// The file steps of an install. The program's own replace its executable through the
// system and start the restart watch; test programs register others with the shell
// (`app.manage`) to aim at a file of their own, to fail a step as a read-only folder or
// another file system would, or to record the watch instead of starting it.
struct InstallSteps {
    std::filesystem::path executable;  // empty: the running program's own file
    std::function<int(const char* path, int flags, mode_t mode)> open_file;  // as open(2)
    std::function<int(const char* from, const char* to)> rename_file;       // as rename(2)
    std::function<int(const char* from, const char* to)> link_file;         // as link(2)
    std::function<Expected<void>(const RestartWatch& watch)> watch_restart;
};

// The system's steps on the running program's file.
InstallSteps program_install_steps();

// The program's steps; in test programs the ones a test registered, if any.
InstallSteps install_steps(shell::AppHandle& app);

// The running program's own file, as /proc names it (links resolved).
Expected<std::filesystem::path> running_executable();

// Whether an install could replace the program's file: a new file can be made beside it.
// A system-wide copy's folder is not the user's; the error then names that folder.
Expected<void> check_replaceable(const InstallSteps& steps);

// The files of an install, hidden beside the program's file: the previous program kept
// until the new one has started, and the note a failed restart leaves for the next start.
std::filesystem::path kept_program(const std::filesystem::path& executable);
std::filesystem::path failed_install_note(const std::filesystem::path& executable);

// The facility's install on Linux. Checks the package's signature once more (only verified
// bytes may become the program) and that it is a program this computer runs, writes it
// into a new file beside `steps.executable` (created exclusively and never through a link,
// flushed to disk, made 0755), keeps the previous program beside it, starts the restart
// watch with `failure` for its note, and renames the new file over the executable. On
// failure the executable is as it was, the new file and the kept copy gone; the error is
// the description for the user's message.
Expected<void> replace_executable(const updater::Update& update, std::span<const std::uint8_t> bytes,
                                  std::string failure, const InstallSteps& steps);

// Once the program's start-up has finished: the program has started, so the kept copy of
// the previous one goes, with the temporary files of an install that was cut short; the
// note of a failed restart is shown as the install's error dialog, then removed.
void finish_install_at_start(shell::AppHandle& app);

// Saves the unsaved sheets, installs the ready update and restarts the program as the new
// version; for a thread of the blocking pool. It does not return when the install goes
// ahead. Succeeds at once, doing nothing, while another install is under way. Never changes
// the status or the downloaded update, so a failed install can be asked for again.
Expected<void> install_downloaded_update(shell::AppHandle& app);

// The blocking body of `install_update`.
Expected<void> install_update_blocking(shell::AppHandle& app);

// `install_update`: the install on the blocking pool; `answer` gets null, the install's
// failure text, or "Couldn't install the update: {error}" when the blocking task ended
// without a result. An install that goes ahead never answers.
void install_update_command(shell::AppHandle& app, std::function<void(Expected<std::string>)> answer);

// The install after the tray dialog's "Restart": a failure shows an error dialog and
// nothing else.
void install_update_or_report(shell::AppHandle& app);

}  // namespace pellan
