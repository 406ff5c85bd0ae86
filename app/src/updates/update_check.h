// One update check from start to end, the download it may start, and the bodies of the
// `update_status` and `check_for_updates` commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/update_state.h"
#include "app/src/updates/updater.h"

namespace pellan {

using CheckAnswer = Expected<std::optional<updater::Update>, updater::Error>;

// What the checks are wired to: the updater's configuration, the manifest request and the
// clocks. The program's own comes from the build settings; in test programs a test may
// register another with the shell (`app.manage`), aimed at a local server and a virtual
// clock.
struct UpdateSetup {
    updater::UpdaterConfig updater;
    // Builds an updater from the configuration and asks it; blocks.
    std::function<CheckAnswer(const updater::UpdaterConfig&)> check;
    std::shared_ptr<const UpdateClock> clock;
};

// The build's endpoint and public key, this program's version, the facility's check, the
// system's clocks.
UpdateSetup program_update_setup();

// The program's setup, built once.
const std::shared_ptr<const UpdateSetup>& shared_program_update_setup();

// The program's setup; in test programs the one a test registered, if any.
std::shared_ptr<const UpdateSetup> update_setup(shell::AppHandle& app);

// The facility's check: a fresh updater for each call, dropped once it has answered.
CheckAnswer check_with_updater(const updater::UpdaterConfig& config);

using CheckDone = std::function<void(UpdateStatus)>;

// One update check; `manual` is false for the periodic ones. It declines at once, with a
// copy of the status and no request or event, while a check or a download is under way, and
// while an update is ready unless `manual`. Otherwise it sets "checking", records the start
// in `last_check`, asks the updater on the blocking pool, applies the answer, and starts
// the download when that asks for one. `done` gets the status the run left, always exactly
// once and with no lock held. A check once started is never cancelled: an abandoned one
// would leave "checking" stored and make every later check decline.
void run_update_check(shell::AppHandle& app, bool manual, CheckDone done);

// Downloads and verifies `update`, keeps it as the downloaded update and sets "ready", or
// sets "error" with the user's text; one `update-status` at the end either way. Started by
// the check, which neither waits for it nor cancels it.
void download_update(shell::AppHandle& app, updater::Update update);

// ---- command bodies; both ignore whatever arguments the page sent ----

// `update_status`: the current status as its JSON reply, without waiting for a check.
Expected<std::string> update_status_command(shell::AppHandle& app);

// `check_for_updates`: one manual check; `answer` gets the JSON reply once the manifest
// request has ended, never waiting for a download it started.
void check_for_updates_command(shell::AppHandle& app, std::function<void(Expected<std::string>)> answer);

}  // namespace pellan
