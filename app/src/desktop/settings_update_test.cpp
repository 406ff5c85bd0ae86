// The settings update and the setting effects against the shell's recording fake: the
// effects in order, the roll-backs, the failed save and the sheets-folder switch.
#include "app/src/desktop/settings_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/shell/fake_shell.h"
#include "app/src/common/test_support.h"
#include "app/src/desktop/effects.h"
#include "app/src/sheets/atomic_write.h"
#include "app/src/sheets/folder_watcher.h"
#include "app/src/sheets/open_sheets.h"

namespace pellan {
namespace {

using shell::FakeShell;
using testing_support::TempDir;

// Runs the settings update against a temporary folder and a fake shell that records window, login
// and event calls. The fixture starts from known settings with one main window, and each test
// sends a patch and compares the result, the stored settings, the recorded calls, the events and
// the files. Calls made to fail are named by the text they have in the log. The table covers
// effects and roll-backs, and the later tests cover unchanged, invalid and folder-changing
// patches.
class SettingsUpdateTest : public ::testing::Test {
protected:
    SettingsUpdateTest() {
        std::filesystem::create_directories(dir / "config");
        std::filesystem::create_directories(dir / "old");
        Settings initial;
        initial.sheetsFolder = (dir / "old").string();
        initial.checkUpdates = false;  // no update loop, so no network
        state = std::make_shared<AppState>(dir / "config", initial, false);
        shell.manage(state);
        shell::WindowDesc desc;
        desc.label = "main";
        (void)shell.create_window(desc);
        // Creating the window is part of the set-up, so its calls must not count in a test's log.
        shell.log.clear();
    }
    // The destructor body runs before the members go, so the watcher that a folder switch started
    // is stopped while the state, the shell and the folder still exist.
    ~SettingsUpdateTest() override { stop_watching_sheets_folder(*state); }

    // Leaves out the events and the main window's state queries, so the lists compared hold only
    // calls that belong to an effect. An rfind from position 0 tests for a prefix.
    std::vector<std::string> effect_calls() const {
        std::vector<std::string> calls;
        for (const auto& entry : shell.log)
            if (entry.rfind("emit ", 0) != 0 && entry.rfind("main: is_", 0) != 0) calls.push_back(entry);
        return calls;
    }
    // "Notes" shown in the old folder as "1", typed into as "1 + 2" and not saved yet.
    void open_notes_typed_into() {
        testing_support::write_file(dir / "old" / "Notes.txt", "1");
        auto sheets = state->open_sheets.lock();
        // The remembered text equals the file's while the live text differs, and this difference
        // is what makes the sheet unsaved.
        remember_open_sheet(*sheets, "Notes", "1");
        set_current_sheet(*sheets, "Notes");
        set_live_text(*sheets, "Notes", "1 + 2");
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& event : shell.events) names.push_back(event.event);
        return names;
    }

    // Declared first and therefore destroyed last, after the state and the shell that work with
    // paths inside it.
    TempDir dir;
    FakeShell shell;
    std::shared_ptr<AppState> state;
};

TEST_F(SettingsUpdateTest, OutcomesWithoutAFolderChange) {
    struct Case {
        const char* what;
        nlohmann::json patch;
        // Maps a call, written as the log shows it, to the error text it returns.
        std::map<std::string, std::string> failures;
        bool unwritable_file;
        std::vector<std::string> calls;
        // The full error text, or "save" where the test only asks for a failure. Empty means that
        // the update succeeds.
        std::optional<std::string> error;
    };
    // The failing effect is rolled back along with the ones before it. With the theme failing,
    // `skip_taskbar on` succeeds and `theme light` fails, then `theme system` and `skip_taskbar
    // off` undo both in reverse. Effects after the failing one never appear in the log.
    const std::vector<Case> cases = {
        {"only the font size: no effect", {{"fontSize", 16}}, {}, false, {}, std::nullopt},
        {"keep on top and theme in table order", {{"keepOnTop", true}, {"theme", "dark"}}, {}, false,
         {"main: always_on_top on", "main: theme dark"}, std::nullopt},
        {"keep on top fails: rolled back, theme never touched",
         {{"keepOnTop", true}, {"theme", "dark"}},
         {{"main: always_on_top on", "no window manager"}},
         false,
         {"main: always_on_top on", "main: always_on_top off"},
         "Couldn't change Keep on Top: no window manager"},
        {"theme fails: both rolled back in reverse order",
         {{"showIn", "menubar"}, {"theme", "light"}},
         {{"main: theme light", "gone"}},
         false,
         {"main: skip_taskbar on", "main: theme light", "main: theme system", "main: skip_taskbar off"},
         "Couldn't change the theme: gone"},
        {"launch at login already as wanted: only asked", {{"openAtLogin", false}, {"fontSize", 18}}, {}, false, {},
         std::nullopt},
        {"launch at login changed", {{"openAtLogin", true}}, {}, false,
         {"launch_at_login?", "launch_at_login on"}, std::nullopt},
        {"launch at login cannot be changed",
         {{"openAtLogin", true}},
         {{"launch_at_login on", "read-only"}},
         false,
         {"launch_at_login?", "launch_at_login on", "launch_at_login off"},
         "Couldn't change Open at Login: read-only"},
        {"the save fails: the theme re-applied with the old value", {{"theme", "dark"}}, {}, true,
         {"main: theme dark", "main: theme system"}, "save"},
    };
    // As start-up leaves it with `showIn` both.
    shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell.log.clear();
        shell.events.clear();
        shell.failures = c.failures;
        // The fake's login entry starts out absent in each case, so what one case left there
        // cannot decide whether the next one has to change it.
        shell.launch_at_login = false;
        const Settings before = settings_snapshot(*state);
        // A write that cannot reach the disk, as on a full one.
        if (c.unwritable_file) inject_atomic_write_fault(AtomicWriteFault::fsync_fails);
        auto result = update_settings_command(shell, *state, c.patch);
        // Cleared straight after the call, because the reset at the end of the loop must be able
        // to write the settings file.
        inject_atomic_write_fault(AtomicWriteFault::none);
        EXPECT_EQ(effect_calls(), c.calls);
        if (c.error) {
            ASSERT_FALSE(result);
            if (*c.error != "save") {
                EXPECT_EQ(result.error(), *c.error);
            }
            // Whether an effect or the save failed, the stored settings must equal those from
            // before and no page may be told of a change.
            EXPECT_EQ(settings_snapshot(*state), before);
            EXPECT_TRUE(shell.events.empty());
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(settings_snapshot(*state), *result);
            // One event is expected even when the patch changes several settings, and its payload
            // is the complete new settings.
            EXPECT_EQ(event_names(), std::vector<std::string>{"settings-changed"});
            EXPECT_EQ(shell.events[0].payload, settings_to_json(*result));
        }
        // Back to the first settings for the next case.
        shell.failures.clear();
        // The reset goes through the command itself, so the effects return to their first values
        // as well as the settings. It lists the five fields the cases touch, and its own calls
        // vanish when the next case clears the log.
        auto reset = update_settings_command(shell, *state,
                                             {{"keepOnTop", false}, {"theme", "system"}, {"showIn", "both"},
                                              {"openAtLogin", false}, {"fontSize", 14}});
        ASSERT_TRUE(reset) << reset.error();
    }
}

// An entry of ours that runs another copy of the program (an older build folder) reads as
// not ours to the facility, yet starts Pellan at login: off removes it all the same.
TEST_F(SettingsUpdateTest, TurningOpenAtLoginOffRemovesTheEntryWhateverItRuns) {
    ASSERT_TRUE(update_settings_command(shell, *state, {{"openAtLogin", true}}));
    // The settings still say on while the facility now answers no, which is how an entry for
    // another copy of the program looks.
    shell.launch_at_login = false;
    shell.log.clear();
    ASSERT_TRUE(update_settings_command(shell, *state, {{"openAtLogin", false}}));
    // The missing `launch_at_login?` shows that turning it off does not ask first. An answer of no
    // would otherwise end the effect early and leave the entry in place.
    EXPECT_EQ(effect_calls(), std::vector<std::string>{"launch_at_login off"});
}

TEST_F(SettingsUpdateTest, APatchEqualToTheCurrentValuesSendsNothing) {
    // Both values equal the ones in force, so the patch is valid and the update returns before its
    // save.
    auto result = update_settings_command(shell, *state, {{"fontSize", 14}, {"theme", "system"}});
    ASSERT_TRUE(result);
    EXPECT_TRUE(shell.events.empty());
    // No earlier step writes this file, so its absence proves that the save was skipped.
    EXPECT_FALSE(std::filesystem::exists(dir / "config" / "settings.json"));
}

TEST_F(SettingsUpdateTest, AnInvalidPatchChangesNothing) {
    auto result = update_settings_command(shell, *state, {{"fontSize", "big"}});
    EXPECT_FALSE(result);
    EXPECT_TRUE(shell.events.empty());
    // The patch is refused before the first effect, so the shell sees no call at all.
    EXPECT_TRUE(shell.log.empty());
}

TEST_F(SettingsUpdateTest, AFolderThatCannotBeCreatedLeavesEverythingAsBefore) {
    testing_support::write_file(dir / "file", "x");
    // The parent is a regular file, so no directory can be made below it.
    const auto folder = dir / "file" / "sheets";
    auto result = update_settings_command(shell, *state, {{"sheetsFolder", folder.string()}, {"theme", "dark"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn't use " + folder.string() + " as the sheets folder: Not a directory (os error 20)");
    // The patch also asks for the dark theme. An empty log shows that the folder is tried before
    // the effects, so there is nothing to undo.
    EXPECT_TRUE(shell.log.empty());
    EXPECT_EQ(settings_snapshot(*state).theme, Theme::system);
}

TEST_F(SettingsUpdateTest, AFolderSwitchSavesIntoTheOldFolderAndMovesTheOpenSheet) {
    open_notes_typed_into();
    std::filesystem::remove(dir / "old" / "Notes.txt");  // deleted meanwhile: written again
    // Neither level exists yet, so the update has to create the parent as well.
    const auto new_folder = dir / "new" / "deeper";
    auto result = update_settings_command(shell, *state, {{"sheetsFolder", new_folder.string()}});
    ASSERT_TRUE(result) << result.error();
    // The typed text must land in the old folder although its file was deleted, and it must be
    // there before the buffers are emptied.
    EXPECT_EQ(testing_support::read_file(dir / "old" / "Notes.txt"), "1 + 2");
    EXPECT_TRUE(std::filesystem::is_directory(new_folder));
    EXPECT_EQ(sheets_folder(*state), new_folder);
    // The new folder was empty: its initial sheet may announce itself before the settings.
    auto names = event_names();
    ASSERT_GE(names.size(), 2u);
    const auto settings_at = std::find(names.begin(), names.end(), "settings-changed");
    ASSERT_NE(settings_at, names.end());
    EXPECT_EQ(names.back(), "sheets-changed");
    // Other events may come before the settings event, so only the order is checked: the sheet
    // list is announced last, after the settings.
    EXPECT_LT(settings_at, names.end() - 1);
    auto sheets = state->open_sheets.lock();
    ASSERT_TRUE(sheets->current);
    EXPECT_TRUE(std::filesystem::exists(new_folder / (*sheets->current + ".txt")));
    // The old folder's buffer must be gone, or its text could later be saved into the new folder
    // under the same name.
    EXPECT_EQ(sheets->sheets.count("Notes"), 0u);
}

// The fault: the switch wrote the unsaved text over whatever the file held, so another
// program's version written meanwhile was gone.
TEST_F(SettingsUpdateTest, AFolderSwitchKeepsAnOutsideVersionOfTheOldFolderAsAConflictCopy) {
    open_notes_typed_into();
    // The sheet was opened as "1", so this text counts as a change made by someone else since
    // then.
    testing_support::write_file(dir / "old" / "Notes.txt", "from the other computer");
    ::testing::internal::CaptureStderr();
    auto result = update_settings_command(shell, *state, {{"sheetsFolder", (dir / "new").string()}});
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(testing_support::read_file(dir / "old" / "Notes.txt"), "1 + 2");
    std::vector<std::string> kept;
    // The copy's full name is not fixed, so it is found by its content and only the start of its
    // name is checked.
    for (const auto& name : testing_support::names_in(dir / "old"))
        if (testing_support::read_file(dir / "old" / name) == "from the other computer") kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("Notes (conflict ")) << kept[0];
}

TEST_F(SettingsUpdateTest, ATrailingSeparatorIsNoFolderChange) {
    EXPECT_FALSE(sheets_folder_changed("/a/b", "/a/b/"));
    EXPECT_FALSE(sheets_folder_changed("/a//b", "/a/b"));
    EXPECT_TRUE(sheets_folder_changed("/a/b", "/a/B"));
    // The setting's text does change, so the update is stored and announced. No folder switch
    // runs, which is why no sheets event follows.
    auto result = update_settings_command(shell, *state, {{"sheetsFolder", (dir / "old").string() + "/"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(event_names(), std::vector<std::string>{"settings-changed"});
}

}  // namespace
}  // namespace pellan
