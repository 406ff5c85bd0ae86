// The tray menu's update check: a chain of runtime callbacks, the check, then timer waits
// with a look at the stored status after each, then the dialog.
#include "app/src/updates/menu_check.h"

#include <memory>
#include <utility>

#include "app/shell/runtime.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/install.h"
#include "app/src/updates/update_check.h"
#include "app/src/updates/update_dialog.h"
#include "app/src/updates/update_state.h"

namespace pellan {

namespace {

using std::chrono::steady_clock;

void show_outcome(shell::AppHandle& app, const UpdateStatus& status) {
    auto text = update_dialog_text(status, app.version());
    if (!text) return;
    shell::MessageDialog dialog{std::move(text->title), std::move(text->message),
                                text->is_error ? shell::DialogKind::error : shell::DialogKind::info, {}, {}};
    if (!text->ask_restart) {
        app.show_message(std::move(dialog), [](std::size_t) {});
        return;
    }
    dialog.buttons = {std::string(restart_button), std::string(later_button)};
    // The first button is the affirmative one; closing the dialog answers the last.
    app.show_message(std::move(dialog), [&app](std::size_t chosen) { confirm_restart(app, chosen == 0); });
}

bool limit_reached(const UpdateClock& clock, steady_clock::time_point start) {
    const auto now = clock.monotonic_now();
    const auto elapsed = now < start ? steady_clock::duration::zero() : now - start;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= menu_check_limit;
}

// It reads the stored status rather than listening to `update-status`: a check that ends
// between two looks is seen at the next one.
void wait_while_checking(shell::AppHandle& app, std::shared_ptr<const UpdateSetup> setup,
                         steady_clock::time_point start, UpdateStatus status) {
    if (status.state != UpdateState::checking) return show_outcome(app, status);
    if (limit_reached(*setup->clock, start)) return;
    app.runtime().after(menu_check_step, [&app, setup = std::move(setup), start]() mutable {
        UpdateStatus now = current_update_status(app.state<AppState>()->updates);
        wait_while_checking(app, std::move(setup), start, std::move(now));
    });
}

}  // namespace

void check_updates_from_menu(shell::AppHandle& app) {
    run_update_check(app, true, [&app](UpdateStatus status) {
        auto setup = update_setup(app);
        const auto start = setup->clock->monotonic_now();
        wait_while_checking(app, std::move(setup), start, std::move(status));
    });
}

void confirm_restart(shell::AppHandle& app, bool accepted) {
    if (!accepted) return;
    app.runtime().spawn_blocking([&app] { install_update_or_report(app); });
}

}  // namespace pellan
