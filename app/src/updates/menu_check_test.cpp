// The tray menu's update check on the fake runtime's clock: the dialog for each outcome,
// the wait for a check started elsewhere and its one-minute limit, and the answers to the
// ready dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/src/common/test_support.h"
#include "app/src/updates/install.h"
#include "app/src/updates/menu_check.h"
#include "app/src/updates/test/update_fixture.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::UpdateFixture;
using testing_support::UpdateRig;
using updater::testing::ScriptedAnswer;

constexpr auto none = std::nullopt;
const UpdateStatus checking{UpdateState::checking, none, none, none, none};

class MenuCheck : public UpdateFixture {
public:
    MenuCheck() {
        shell.config.version = running_version;
        // A Restart that got through would replace this file, never the test program.
        testing_support::write_file(dir / "pellan", "the running program");
        shell.manage(testing_support::recording_install_steps(dir / "pellan", watches));
        state->settings.lock()->sheetsFolder = (dir / "sheets").string();
    }

    // The dialogs shown so far, as "kind|title|message|buttons".
    std::vector<std::string> dialogs() const {
        std::vector<std::string> shown;
        for (const auto& d : shell.shown_messages) {
            std::string line = d.kind == shell::DialogKind::error ? "error" : "info";
            line += "|" + d.title + "|" + d.message + "|";
            for (const auto& b : d.buttons) line += "[" + b + "]";
            EXPECT_EQ(d.parent, "");
            shown.push_back(line);
        }
        return shown;
    }

    void hold_ready_update() {
        hold_downloaded("1.3.0");
        set_status({UpdateState::ready, "1.3.0", "Held notes.", none, 1});
        publish("1.3.0");
    }

    TempDir dir;
    std::shared_ptr<std::vector<RestartWatch>> watches = std::make_shared<std::vector<RestartWatch>>();
};

struct OutcomeCase {
    const char* name;
    std::function<void(UpdateRig&)> arrange;
    std::string dialog;
};
// A failing row is named in the test log, not shown as raw bytes.
void PrintTo(const OutcomeCase& row, std::ostream* out) { *out << row.name; }

class MenuCheckOutcome : public MenuCheck, public ::testing::WithParamInterface<OutcomeCase> {};

// No wait follows a check that ran: the dialog comes as the check returns.
TEST_P(MenuCheckOutcome, ShowsOneDialogAsTheCheckReturns) {
    GetParam().arrange(*this);
    ::testing::internal::CaptureStderr();
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialogs(), std::vector<std::string>{GetParam().dialog});
    EXPECT_EQ(shell.tasks.now(), 0ms);
    shell.tasks.advance(2min);  // nothing waits on: no second dialog
    EXPECT_EQ(dialogs().size(), 1u);
}

const OutcomeCase outcome_cases[] = {
    {"UpToDate", [](UpdateRig& f) { f.publish(UpdateRig::running_version); },
     "info|You're up to date.|Pellan 1.2.0 is the newest version.|"},
    {"NewerVersionDownloads", [](UpdateRig& f) { f.publish("1.3.0"); },
     "info|Pellan 1.3.0 is downloading…|When it's ready, “Update ready” appears at the top of the Pellan window.|"},
    {"FailedCheck",
     [](UpdateRig& f) { f.server.answer(UpdateRig::manifest_path, ScriptedAnswer::status_only(500)); },
     "error|Couldn't check for updates|Can't reach the update server|"},
    // A held update does not stop a manual check; the check leaves it ready.
    {"ReadyUpdateAsksToRestart",
     [](UpdateRig& f) { static_cast<MenuCheck&>(f).hold_ready_update(); },
     "info|Pellan 1.3.0 is ready|Restart now to update? Your sheets are saved first.|[Restart][Later]"},
    // Checks are off as far as the settings go; the menu checks all the same.
    {"ChecksTurnedOff",
     [](UpdateRig& f) {
         f.state->settings.lock()->checkUpdates = false;
         f.publish(UpdateRig::running_version);
     },
     "info|You're up to date.|Pellan 1.2.0 is the newest version.|"},
};

INSTANTIATE_TEST_SUITE_P(Menu, MenuCheckOutcome, ::testing::ValuesIn(outcome_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuCheck, DuringADownloadTellsAtOnceWithoutChecking) {
    set_status({UpdateState::downloading, "1.3.0", none, none, none});
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    EXPECT_EQ(dialogs(), std::vector<std::string>{"info|Pellan 1.3.0 is downloading…|When it's ready, “Update ready” "
                                                  "appears at the top of the Pellan window.|"});
    EXPECT_EQ(manifest_requests(), 0u);
}

TEST_F(MenuCheck, WaitsForACheckStartedElsewhereAndReportsItsResult) {
    set_status(checking);
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    shell.tasks.advance(59'750ms);
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(manifest_requests(), 0u);  // no second check

    // Seen at the next look, the last one within the minute.
    set_status({UpdateState::up_to_date, none, none, none, 7});
    shell.tasks.advance(249ms);
    EXPECT_TRUE(dialogs().empty());
    shell.tasks.advance(1ms);
    EXPECT_EQ(dialogs(), std::vector<std::string>{"info|You're up to date.|Pellan 1.2.0 is the newest version.|"});
    shell.tasks.advance(1min);
    EXPECT_EQ(dialogs().size(), 1u);
}

TEST_F(MenuCheck, GivesUpWithoutADialogWhenTheOtherCheckOutlastsAMinute) {
    set_status(checking);
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    shell.tasks.advance(60s);
    set_status({UpdateState::up_to_date, none, none, none, 7});
    shell.tasks.advance(1s);
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(MenuCheck, EachChoiceOfTheItemShowsItsOwnDialog) {
    set_status(checking);
    check_updates_from_menu(shell);
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    shell.tasks.advance(250ms);
    set_status({UpdateState::error, none, none, none, none});
    shell.tasks.advance(250ms);
    EXPECT_EQ(dialogs(), std::vector<std::string>(2, "error|Couldn't check for updates|Something went wrong.|"));
}

// ---- the answers to the ready dialog ----

TEST_F(MenuCheck, LaterOrClosingTheDialogChangesNothing) {
    hold_ready_update();
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    const UpdateStatus before = status();
    const std::size_t events = update_events().size();

    ::testing::internal::CaptureStderr();
    shell.answer_message(1);  // "Later", also the answer of the close box and Escape
    shell.tasks.run_until_idle();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status(), before);
    EXPECT_EQ(update_events().size(), events);
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(testing_support::read_file(dir / "pellan"), "the running program");
}

TEST_F(MenuCheck, RestartInstallsAndAFailedInstallIsReportedInADialog) {
    hold_ready_update();  // its package carries no valid signature
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    shell.answer_message(0);
    shell.tasks.run_until_idle();
    ASSERT_EQ(dialogs().size(), 2u);
    EXPECT_EQ(dialogs()[1],
              "error|Couldn't install the update|Couldn't install Pellan 1.3.0: the package failed its signature check|");
    EXPECT_EQ(testing_support::read_file(dir / "pellan"), "the running program");
}

TEST_F(MenuCheck, RestartAfterTheUpdateStoppedBeingReadyReportsTheRefusal) {
    hold_ready_update();
    check_updates_from_menu(shell);
    shell.tasks.run_until_idle();
    set_status(checking);
    shell.answer_message(0);
    shell.tasks.run_until_idle();
    ASSERT_EQ(dialogs().size(), 2u);
    EXPECT_EQ(dialogs()[1], "error|Couldn't install the update|There's no downloaded update to install|");
}

TEST_F(MenuCheck, ConfirmRestartStartsOneBlockingJobAndDoesNotWaitForIt) {
    shell.tasks.blocking_inline = false;
    confirm_restart(shell, false);
    EXPECT_EQ(shell.tasks.pending(), 0u);
    confirm_restart(shell, true);
    EXPECT_EQ(shell.tasks.pending(), 1u);
    EXPECT_TRUE(dialogs().empty());
    shell.tasks.run_until_idle();
    EXPECT_EQ(dialogs(), std::vector<std::string>{
                             "error|Couldn't install the update|There's no downloaded update to install|"});
}

}  // namespace
}  // namespace pellan
