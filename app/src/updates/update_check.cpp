// One update check, the download it starts, and the two commands built on them.
#include "app/src/updates/update_check.h"

#include <utility>

#include "app/config/build_settings.h"
#include "app/shell/runtime.h"
#include "app/src/common/text.h"
#include "app/src/updates/install.h"
#include "app/src/updates/messages.h"
#include "app/src/updates/minisign.h"
#include "app/src/updates/update_wiring.h"

namespace pellan {

namespace {

using updater::Update;

// Both commands answer with this text as an error when the shell holds no `AppState`; the
// command's name goes between backticks.
std::string not_registered(std::string_view command) {
    return "state not managed for command `" + std::string(command) + "`";
}

// A check or a download under way always declines; a ready update declines the periodic
// checks only, so the user can still look for a newer one.
bool declines(UpdateState state, bool manual) {
    // `idle`, `up_to_date` and `error` fall through to false, so a failed check or download never
    // blocks the next one.
    return state == UpdateState::checking || state == UpdateState::downloading ||
           (state == UpdateState::ready && !manual);
}

// The answer as the status rules take it, with the update the download needs beside it.
CheckOutcome outcome_of(shell::Outcome<CheckAnswer> answer, std::optional<Update>& found) {
    // The answer has three layers, peeled from the outside in: the task itself may have thrown,
    // the updater may have returned an error, and a good answer may hold no update.
    if (!answer) {
        // An exception out of the facility: unclassified, so its own text is the user's.
        print_error_line("update check: " + answer.error());
        // The text is moved out here, so the log line above has to come first.
        return Failed{std::move(answer.error())};
    }
    if (!*answer) {
        const updater::Error& error = answer->error();
        print_error_line("update check: " + error.description);
        // An error without a user text counts as up to date and shows in the log only. A 204 from
        // the endpoint takes this path.
        if (auto text = update_error_text(error)) return Failed{std::move(*text)};
        return UpToDate{};
    }
    if (!answer->value()) return UpToDate{};
    // `found` is set on this path only. The outcome gets copies of the version and notes, because
    // the whole update is still needed for the download.
    found = std::move(*answer->value());
    return Available{found->version, found->notes};
}

void finish_check(shell::AppHandle& app, Updates& updates, const UpdateClock& clock, shell::Outcome<CheckAnswer> answer,
                  const CheckDone& done) {
    std::optional<Update> found;
    // Runs before any lock is taken, so moving the answer apart and writing the log hold nobody
    // up.
    CheckOutcome outcome = outcome_of(std::move(answer), found);
    UpdateStatus result;
    {
        // Locks are taken in the order status, then `downloaded`; `finish_download` does the same.
        // Taking them the other way round anywhere could deadlock.
        auto status = updates.status.lock();
        StatusAfterCheck next;
        {
            // `status_after_check` gets a bare pointer to the held update, so this lock must last
            // until it has returned.
            auto downloaded = updates.downloaded.lock();
            next = status_after_check(*status, downloaded->get(), std::move(outcome), epoch_millis(clock.wall_now()));
        }
        *status = std::move(next.status);
        // Sent while the status is still locked, so events leave in the order of the changes they
        // report.
        emit_update_status(app, *status);
        // Started under the status lock, so the download's own change comes after this one.
        if (next.start_download && found) {
            app.runtime().spawn([&app, update = std::move(*found)]() mutable { download_update(app, std::move(update)); });
        }
        // Copied under the lock: once it is released, the download may change the status, and the
        // caller is owed what the check itself left.
        result = *status;
    }
    done(std::move(result));
}

using DownloadAnswer = Expected<updater::VerifiedPackage, updater::Error>;

// Runs once the transfer has ended, well or badly. Success swaps in the new package and sets
// "ready"; failure sets "error" and leaves the update held before untouched.
void finish_download(shell::AppHandle& app, Update update, shell::Outcome<DownloadAnswer> answer) {
    const auto state = app.state<AppState>();
    Updates& updates = state->updates;
    // Freed after the locks: a replaced package may be large.
    std::shared_ptr<const DownloadedUpdate> replaced;
    // Declared after `replaced`, so it is destroyed first: the status is unlocked before the old
    // package is freed.
    auto status = updates.status.lock();
    if (answer && *answer) {
        // Version and notes are copied first, because the braces below move `update` away before
        // they reach the later fields.
        std::string version = update.version;
        std::optional<std::string> notes = update.notes;
        auto kept = std::make_shared<const DownloadedUpdate>(
            DownloadedUpdate{std::move(update), std::move(version), std::move(notes), std::move((*answer)->bytes)});
        // Only the pointer is exchanged. Whoever still holds the old package, such as an install,
        // keeps it whole.
        replaced = std::exchange(*updates.downloaded.lock(), std::move(kept));
        *status = ready_status(*status);
    } else {
        // An exception out of the facility (memory) ended the transfer.
        updater::Error error = answer ? std::move(answer->error())
                                      : updater::Error{updater::ErrorKind::Http, std::move(answer.error())};
        print_error_line("update download: " + error.description);
        *status = UpdateStatus{UpdateState::error, std::nullopt, std::nullopt,
                               download_error_text(error, update.version), status->checkedAt};
    }
    emit_update_status(app, *status);
}

}  // namespace

UpdateSetup program_update_setup() {
    updater::UpdaterConfig config;
    config.endpoints = {std::string(build_settings::update_endpoint)};
    // The build setting goes in as it stands and is encoded here; encoding it beforehand would
    // encode it twice.
    config.pubkey = base64_encode(build_settings::updater_public_key_file);
    config.require_signed_version = true;
    config.current_version = std::string(build_settings::version);
    return UpdateSetup{std::move(config), &check_with_updater, system_update_clock()};
}

const std::shared_ptr<const UpdateSetup>& shared_program_update_setup() {
    // A function-local static is initialised once even when threads race to it, and it lasts until
    // exit, so returning a reference to it is sound.
    static const auto program = std::make_shared<const UpdateSetup>(program_update_setup());
    return program;
}

std::shared_ptr<const UpdateSetup> update_setup(shell::AppHandle& app) {
    if (auto registered = registered_update_setup(app)) return registered;
    return shared_program_update_setup();
}

CheckAnswer check_with_updater(const updater::UpdaterConfig& config) {
    auto checker = updater::Updater::build(config);
    // A configuration the updater refuses comes back in the same form as a failed request, so
    // `outcome_of` handles both.
    if (!checker) return Unexpected<updater::Error>{std::move(checker.error())};
    return checker->check();
}

void run_update_check(shell::AppHandle& app, bool manual, CheckDone done) {
    const auto state = app.state<AppState>();
    // Read once and kept by both lambdas below, so the request and the clock that dates its answer
    // come from the same setup.
    const auto setup = update_setup(app);
    Updates& updates = state->updates;
    std::optional<UpdateStatus> declined;
    {
        // The test and the change to "checking" share one lock. Of two checks arriving together,
        // the second sees "checking" and declines.
        auto status = updates.status.lock();
        if (declines(status->state, manual)) {
            declined = *status;
        } else {
            *status = UpdateStatus{UpdateState::checking, std::nullopt, std::nullopt, std::nullopt, status->checkedAt};
            *updates.last_check.lock() = setup->clock->monotonic_now();
            emit_update_status(app, *status);
        }
    }
    if (declined) {
        done(std::move(*declined));
        return;
    }
    // No lock is held while the request is out; the answer comes back as a task.
    app.runtime().blocking_then([setup] { return setup->check(setup->updater); },
                                [&app, state, setup, done = std::move(done)](shell::Outcome<CheckAnswer> answer) {
                                    finish_check(app, state->updates, *setup->clock, std::move(answer), done);
                                });
}

void download_update(shell::AppHandle& app, Update update) {
    auto shared = std::make_shared<const Update>(std::move(update));
    // The install steps are looked up on the calling thread, as the lambda is made; the file check
    // and the transfer then run on the blocking pool.
    app.runtime().blocking_then([shared, steps = install_steps(app)]() -> DownloadAnswer {
                                    // A copy that can't replace its own file could never install it.
                                    if (auto replaceable = check_replaceable(steps); !replaceable)
                                        return Unexpected<updater::Error>{
                                            {updater::ErrorKind::NotReplaceable, std::move(replaceable.error())}};
                                    return updater::download_package(*shared);
                                },
                                [&app, shared](shell::Outcome<DownloadAnswer> answer) {
                                    // Copies the update, since the shared one is const and
                                    // `finish_download` moves out of its own.
                                    finish_download(app, *shared, std::move(answer));
                                });
}

Expected<std::string> update_status_command(shell::AppHandle& app) {
    const auto state = app.state<AppState>();
    if (!state) return unexpected(not_registered("update_status"));
    return update_status_to_json(current_update_status(state->updates));
}

void check_for_updates_command(shell::AppHandle& app, std::function<void(Expected<std::string>)> answer) {
    // Tested here because `run_update_check` uses the state without looking.
    if (!app.state<AppState>()) {
        answer(unexpected(not_registered("check_for_updates")));
        return;
    }
    // A declined check is no error: the page gets the status of the run already under way as its
    // reply.
    run_update_check(app, true, [answer = std::move(answer)](UpdateStatus status) {
        answer(update_status_to_json(status));
    });
}

}  // namespace pellan
