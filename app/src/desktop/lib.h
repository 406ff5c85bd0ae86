// Start-up and exit: what the program registers with the window shell, the setup hook that
// brings the backend up before any window shows, the second start and the exit save.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/shell.h"
#include "app/src/sheets/state.h"

namespace pellan {

// Passed by the launch-at-login entry; keeps the main window out of sight.
inline constexpr std::string_view autostart_argument = "--autostart";

// Whether one argument, the program's own path included, is exactly "--autostart".
bool launched_at_login(std::span<const std::string> args);

// The shell facilities and the program's callbacks, in the order they are registered.
// `args` is the process's command line, for the setup hook.
shell::AppBuilder app_builder(std::vector<std::string> args);

// The setup hook: loads the state and registers it, creates and watches the sheets folder,
// brings up the quick panel and the setting effects, then shows the main window (and the
// cheatsheet on the first run), or keeps it out of sight when launched at login or for the
// quick shortcut (`--shortcut quick`, which shows the quick panel); last, the files an
// update install left are tidied up. Fails only when the state cannot be loaded.
shell::Status setup_app(shell::AppHandle& app, std::span<const std::string> args, const AppPaths& paths);

// A second start hands over to this one, whose main window comes forward; one with
// `--shortcut show` or `--shortcut quick` is that shortcut's press.
void on_second_instance(shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

// The main page's last editor texts, handed over as it left ({"sheets": [{id, text}]}):
// they become the sheets' live texts, so the exit save writes keys no evaluate carried.
// `order` is later than every page call before it. Anything else is ignored.
void take_page_leaving_texts(shell::AppHandle& app, std::string_view window, std::string_view value_json,
                             std::uint64_t order);

// At the exit event every unsaved sheet is saved and the folder watcher stops; the
// program never vetoes an exit.
void on_run_event(shell::AppHandle& app, const shell::RunEvent& event);

}  // namespace pellan
