// "Check for Updates…" in the tray menu: a manual check, a wait while another check is
// still running, one dialog with the outcome, and the answer to its "Restart".
#pragma once

#include <chrono>
#include <string_view>

#include "app/shell/shell.h"

namespace pellan {

inline constexpr std::chrono::milliseconds menu_check_step{250};
// The wait goes on while the whole seconds since the check returned are 59 or fewer.
inline constexpr std::chrono::seconds menu_check_limit{60};
inline constexpr std::string_view restart_button = "Restart";
inline constexpr std::string_view later_button = "Later";

// The menu's task: `run_update_check` as a manual check; while the status says "checking"
// (a check started elsewhere) it looks again every 250 ms, for about a minute, on the
// runtime's timer, holding no thread meanwhile. Then it shows the dialog of
// `update_dialog_text`, none for "idle" and a check still running, with "Restart" and
// "Later" for a ready update; it does not wait for the answer.
void check_updates_from_menu(shell::AppHandle& app);

// The ready dialog's answer, on the dialog's thread: "Restart" starts the install on the
// blocking pool and returns at once; anything else changes nothing.
void confirm_restart(shell::AppHandle& app, bool accepted);

}  // namespace pellan
