// The window commands, `choose_sheets_folder` and `update_settings` through the dispatcher,
// against the shell's recording fake: their answers, the events they send and the flag
// that keeps the main window up while the folder picker is open.
#include "app/src/desktop/window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/shell/fake_shell.h"
#include "app/src/common/test_support.h"
#include "app/src/desktop/dispatcher.h"
#include "app/src/desktop/folder_picker.h"
#include "app/src/desktop/shortcuts.h"
#include "app/src/sheets/folder_watcher.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/settings.h"

namespace pellan {
namespace {

using shell::FakeReply;
using shell::FakeShell;
using testing_support::TempDir;
using testing_support::read_file;
using testing_support::write_file;

// Runs the real command dispatcher against the recording shell. The constructor leaves one window,
// `main`, and a state whose sheets folder is an empty `old` inside a temporary directory. No sheet
// is current and no shortcuts are registered, so a test that needs either sets it up itself.
class WindowCommandsTest : public ::testing::Test {
protected:
    WindowCommandsTest() {
        // Both folders are on disk before the state that refers to them is built.
        std::filesystem::create_directories(dir / "config");
        std::filesystem::create_directories(old_folder);
        Settings initial = default_settings(old_folder);
        initial.checkUpdates = false;  // no update loop, so no network
        state = std::make_shared<AppState>(dir / "config", initial, false);
        shell.manage(state);
        // Calls go through the dispatcher rather than straight to the command functions, so
        // argument decoding and the exact error texts are under test too.
        shell.builder.on_command = &invoke_handler;
        shell::WindowDesc desc;
        desc.label = "main";
        desc.title = "Pellan";
        (void)shell.create_window(desc);
        // Whatever the setup logged is dropped, so a test's log starts with its own actions.
        shell.log.clear();
    }
    // The body of a destructor runs before the members are destroyed, so the watcher stops while
    // the state and the temporary folder still exist.
    ~WindowCommandsTest() override { stop_watching_sheets_folder(*state); }

    // A page call answered by its task.
    std::shared_ptr<FakeReply> run(std::string_view window, std::string_view command,
                                   nlohmann::json args = nlohmann::json::object()) {
        // The call alone does not run the command. QuickAddCarriesTheSheetCurrentWhenItRuns uses
        // `shell.call` directly to act between the two steps.
        auto reply = shell.call(window, command, std::move(args));
        // Going idle does not guarantee an answer: `choose_sheets_folder` stays unanswered until
        // the picker replies.
        shell.tasks.run_until_idle();
        return reply;
    }

    // Leaves `id` as the current sheet with a file holding `saved`. The file matters, because
    // quick add refuses a current sheet whose file is gone. One lock covers both changes to the
    // open sheets, so the sheet is never seen remembered but not yet current.
    void open_current(const std::string& id, const std::string& saved) {
        write_file(old_folder / (id + ".txt"), saved);
        auto sheets = state->open_sheets.lock();
        remember_open_sheet(*sheets, id, saved);
        set_current_sheet(*sheets, id);
    }

    // Counts instead of looking one up, so a second window with the same label shows as 2.
    std::size_t windows_labelled(std::string_view label) const {
        return static_cast<std::size_t>(std::count_if(shell.open_windows.begin(), shell.open_windows.end(),
                                                      [&](const auto& w) { return w->label() == label; }));
    }

    // Names in the order they were sent; tests compare the whole list, so an extra or reordered
    // event fails them.
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& event : shell.events) names.push_back(event.event);
        return names;
    }

    // Declared before `old_folder`, whose initialiser uses it: members are initialised in
    // declaration order.
    TempDir dir;
    const std::filesystem::path old_folder = dir / "old";
    FakeShell shell;
    std::shared_ptr<AppState> state;
};

TEST(CommandTable, HoldsEveryCommandOfThePagesOnce) {
    const std::vector<std::string_view> names = {
        "evaluate", "get_settings", "list_sheets", "initial_sheet", "current_sheet", "create_sheet",
        "rename_sheet", "delete_sheet", "open_sheet", "save_sheet", "choose_sheets_folder",
        "reveal_sheets_folder", "update_settings", "open_settings", "open_cheatsheet", "toggle_main_window",
        "hide_quick_panel", "quick_add_to_sheet", "suspend_shortcuts", "shortcut_reach", "check_for_updates",
        "install_update", "update_status",
    };
    // The names above are distinct, so an equal size together with each name being found leaves no
    // room in the table for a duplicate or an unlisted command.
    EXPECT_EQ(command_table().size(), names.size());
    for (std::string_view name : names) EXPECT_NE(find_command(command_table(), name), nullptr) << name;
}

// ---- quick_add_to_sheet ----

TEST_F(WindowCommandsTest, QuickAddSendsTheLineToTheMainWindowOnly) {
    struct Case {
        const char* what;
        std::string line;
        std::string payload;
    };
    const Case cases[] = {
        {"a calculation", "2 + 2", R"({"id":"Budget","line":"2 + 2"})"},
        {"an empty line still goes", "", R"({"id":"Budget","line":""})"},
        {"quotes, backslashes and non-ASCII kept as sent", "a \"b\" \\ €5", R"({"id":"Budget","line":"a \"b\" \\ €5"})"},
    };
    open_current("Budget", "rent 800\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the size check below would count the events of earlier cases.
        shell.events.clear();
        auto reply = run("quick", "quick_add_to_sheet", {{"line", c.line}});
        // A command that returns nothing answers JSON null on success.
        EXPECT_EQ(reply->value, "null");
        ASSERT_EQ(shell.events.size(), 1u);
        EXPECT_EQ(shell.events[0].target, "main");
        EXPECT_EQ(shell.events[0].event, "append-line");
        // Compared as text, not as parsed JSON, so the key order and the absence of spaces count
        // as well.
        EXPECT_EQ(shell.events[0].payload, c.payload);
    }
    // The backend itself neither writes the file nor touches the buffers.
    EXPECT_EQ(read_file(old_folder / "Budget.txt"), "rent 800\n");
    EXPECT_FALSE(state->open_sheets.lock()->sheets.at("Budget").live);
}

TEST_F(WindowCommandsTest, QuickAddRefusals) {
    // Nothing has been opened yet, so there is no current sheet at all.
    auto none = run("quick", "quick_add_to_sheet", {{"line", "1"}});
    EXPECT_EQ(none->error, "There's no open sheet to add to");
    EXPECT_TRUE(shell.events.empty());

    // The sheet is still current, but its file was deleted from outside: the line would
    // be lost, so it is refused as the panel's target line already hides it.
    open_current("Budget", "rent 800\n");
    // Removed behind the state's back: the state still names Budget as current, and only a look at
    // the disk can tell that it is gone.
    std::filesystem::remove(old_folder / "Budget.txt");
    auto deleted = run("quick", "quick_add_to_sheet", {{"line", "1"}});
    EXPECT_EQ(deleted->error, "There's no open sheet to add to");
    EXPECT_TRUE(shell.events.empty());
    // The refusal must not bring the deleted file back either.
    EXPECT_FALSE(std::filesystem::exists(old_folder / "Budget.txt"));

    // Writes the file again, so the command gets past the sheet check and reaches the send.
    open_current("Budget", "");
    // The key names the operation that is to fail and the value is the error it gives, which the
    // command puts after its own prefix.
    shell.failures["emit append-line to main"] = "the main window is gone";
    auto lost = run("quick", "quick_add_to_sheet", {{"line", "1"}});
    EXPECT_EQ(lost->error, "Couldn't add to the sheet: the main window is gone");

    // The send is still set to fail here, so the different message shows that a wrong argument
    // type is refused before the command gets that far.
    auto wrong = run("quick", "quick_add_to_sheet", {{"line", 1}});
    EXPECT_EQ(wrong->error,
              "invalid args `line` for command `quick_add_to_sheet`: invalid type: integer `1`, expected a string");
}

TEST_F(WindowCommandsTest, QuickAddCarriesTheSheetCurrentWhenItRuns) {
    open_current("Budget", "");
    // Called without running the tasks, so the command is still waiting when the current sheet
    // changes. The payload then names Trip: the sheet is read when the command runs, not when the
    // page calls it.
    auto reply = shell.call("quick", "quick_add_to_sheet", {{"line", "3"}});
    open_current("Trip", "");  // the main window switches before the task runs
    shell.tasks.run_until_idle();
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].payload, R"({"id":"Trip","line":"3"})");
}

// ---- the thin commands ----

TEST_F(WindowCommandsTest, OpeningAWindowTwiceGivesOneWindow) {
    struct Case {
        const char* command;
        const char* label;
        const char* failure;
    };
    const Case cases[] = {
        {"open_settings", "settings", "Couldn't open Settings: no display"},
        {"open_cheatsheet", "cheatsheet", "Couldn't open the cheatsheet: no display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Makes building this one window fail; the error follows the command's own prefix, as in
        // "Couldn't open Settings: no display".
        shell.failures["create " + std::string(c.label)] = "no display";
        EXPECT_EQ(run("main", c.command)->error, c.failure);
        // A failed attempt leaves nothing behind that the next call could mistake for an open
        // window.
        EXPECT_EQ(windows_labelled(c.label), 0u);
        shell.failures.clear();
        EXPECT_EQ(run("main", c.command)->value, "null");
        // The second call finds the window by its label and brings it forward, so it never gets to
        // building another.
        EXPECT_EQ(run("main", c.command)->value, "null");
        EXPECT_EQ(windows_labelled(c.label), 1u);
    }
}

TEST_F(WindowCommandsTest, TogglingAndHidingAnswerNullWhateverTheWindowsState) {
    auto main = std::dynamic_pointer_cast<shell::FakeWindow>(shell.window("main"));
    // With a tray icon, putting the main window away hides it. Without one it would be shown and
    // minimized instead, and the visibility check below would fail.
    shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"};
    // Toggling hides the window only if it is both visible and focused; with either false it would
    // be brought forward.
    main->visible = true;
    main->focused = true;
    EXPECT_EQ(run("main", "toggle_main_window")->value, "null");
    EXPECT_FALSE(main->visible);
    // The window is hidden now, so the same command takes the other branch and shows it.
    EXPECT_EQ(run("main", "toggle_main_window")->value, "null");
    EXPECT_TRUE(main->visible);
    // No quick panel was ever built, and no main window either.
    EXPECT_EQ(run("quick", "hide_quick_panel")->value, "null");
    shell.open_windows.clear();
    EXPECT_EQ(run("main", "toggle_main_window")->value, "null");
    EXPECT_EQ(run("quick", "hide_quick_panel")->value, "null");
}

TEST_F(WindowCommandsTest, SuspendShortcutsPassesTheRefusalThroughUnchanged) {
    // The fixture registers no shortcuts. Without this step the empty list after suspending would
    // prove nothing.
    ASSERT_TRUE(apply_shortcuts(shell, settings_snapshot(*state)));
    ASSERT_EQ(shell.hotkeys.size(), 2u);
    EXPECT_EQ(run("settings", "suspend_shortcuts", {{"suspended", true}})->value, "null");
    EXPECT_TRUE(shell.hotkeys.empty());

    const Settings settings = settings_snapshot(*state);
    const auto quick = to_hotkey(*parse_shortcut(settings.shortcutQuick));
    // Registering this hotkey now fails with the given error, as if another program owned it.
    shell.held[quick.id()] = "BadAccess";
    auto resumed = run("settings", "suspend_shortcuts", {{"suspended", false}});
    // The refusal text is the whole error, with no prefix added by the command.
    EXPECT_EQ(resumed->error, shortcut_refused(settings.shortcutQuick, "BadAccess"));

    // With nothing held any more, the error below can only come from decoding the argument.
    shell.held.clear();
    auto text = run("settings", "suspend_shortcuts", {{"suspended", "false"}});
    EXPECT_EQ(text->error,
              R"(invalid args `suspended` for command `suspend_shortcuts`: invalid type: string "false", expected a boolean)");
}

// ---- choose_sheets_folder ----

TEST_F(WindowCommandsTest, ChoosingAFolderSwitchesToItAndAnswersItsText) {
    write_file(dir / "chosen" / "Trip.txt", "flights 420\n");
    auto reply = run("settings", "choose_sheets_folder");
    // The tasks have run idle, yet the command is still waiting for the user's choice.
    EXPECT_FALSE(reply->answered());
    ASSERT_EQ(shell.folder_pickers.size(), 1u);
    EXPECT_EQ(shell.folder_pickers[0].parent, "settings");
    EXPECT_EQ(shell.folder_pickers[0].title, "Choose a Sheets Folder");
    EXPECT_EQ(shell.folder_pickers[0].start_folder, old_folder);
    // While this is set, `hide_main_after_blur` returns early. Otherwise, with `hideOnBlur` on,
    // the picker taking the focus could hide the main window.
    EXPECT_TRUE(state->folder_dialog_open.load());

    shell.answer_folder_picker(dir / "chosen");
    // The picker's answer only gives the waiting command more to do; its tasks have to run before
    // there is a reply.
    shell.tasks.run_until_idle();
    EXPECT_FALSE(state->folder_dialog_open.load());
    // The answer is a JSON string, so the expected text is dumped with its quotes and escapes.
    EXPECT_EQ(reply->value, nlohmann::json((dir / "chosen").string()).dump());
    EXPECT_EQ(reply->answers, 1);
    EXPECT_EQ(sheets_folder(*state), dir / "chosen");
    EXPECT_EQ(event_names(), (std::vector<std::string>{"settings-changed", "sheets-changed"}));
}

TEST_F(WindowCommandsTest, EveryWayOutOfThePickerClearsTheFlag) {
    // An ordinary file. A folder asked for beneath it cannot be made, which gives the "Not a
    // directory" error in the cases.
    write_file(dir / "file", "x");
    // Made as the file manager would, so the picker can offer it; as text it is "caf\uFFFD".
    std::filesystem::create_directories(dir / "caf\xFF");
    // If both `value` and `error` are empty, an error is expected but its wording is left open.
    // With `dropped` the reply is not checked at all, only the flag, the settings and the events.
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> answer;
        bool dropped;  // the shell drops the picker's answer without calling it
        std::optional<std::string> value;
        std::optional<std::string> error;
        std::optional<std::string> picker_error = std::nullopt;  // the picker's own failure
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, false, "null", std::nullopt},
        {"a folder that cannot be made", dir / "file" / "sheets", false, std::nullopt,
         "Couldn't use " + (dir / "file" / "sheets").string() + " as the sheets folder: Not a directory (os error 20)"},
        {"a relative folder is refused by the patch", std::filesystem::path("sheets"), false, std::nullopt,
         std::nullopt},
        {"the answer never comes", std::nullopt, true, std::nullopt, std::nullopt},
        {"a path that is not UTF-8", dir / "caf\xFF", false, std::nullopt,
         "Couldn't use that folder: its path isn't valid UTF-8: " + dir.path().string() + "/caf\uFFFD"},
        {"a folder with no local path", std::nullopt, false, std::nullopt,
         "Couldn't use that folder: sftp://host/sheets isn't a folder on this computer",
         "sftp://host/sheets isn't a folder on this computer"},
    };
    // Taken once for all the cases, since none of them may change a setting.
    const Settings before = settings_snapshot(*state);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell.events.clear();
        auto reply = run("settings", "choose_sheets_folder");
        // Checked in each case, so the false further down is a real change and not a flag that was
        // never set.
        ASSERT_TRUE(state->folder_dialog_open.load());
        // Destroys the waiting answer without calling it. The flag must clear here too, so
        // clearing it only when an answer arrives would not be enough.
        if (c.dropped) shell.folder_pickers.clear();
        else if (c.picker_error) shell.fail_folder_picker(*c.picker_error);
        else shell.answer_folder_picker(c.answer);
        shell.tasks.run_until_idle();
        EXPECT_FALSE(state->folder_dialog_open.load());
        if (!c.dropped) {
            EXPECT_EQ(reply->answers, 1);
            EXPECT_EQ(reply->value, c.value);
            if (c.error) {
                EXPECT_EQ(reply->error, c.error);
            } else if (!c.value) {
                EXPECT_TRUE(reply->error);
            }
        }
        EXPECT_EQ(settings_snapshot(*state), before);
        EXPECT_TRUE(shell.events.empty());
    }
    // The path as text names another folder, which must not come into being.
    EXPECT_FALSE(std::filesystem::exists(dir / "caf\uFFFD"));
}

// ---- update_settings through the dispatcher ----

TEST_F(WindowCommandsTest, UpdateSettingsAnswersTheWholeSettings) {
    // The size is already 14, so the patch changes nothing: the full settings are answered and no
    // event goes out.
    auto same = run("settings", "update_settings", {{"patch", {{"fontSize", 14}}}});
    EXPECT_EQ(same->value, settings_to_json(settings_snapshot(*state)));
    EXPECT_TRUE(shell.events.empty());

    auto changed = run("settings", "update_settings", {{"patch", {{"fontSize", 16}}}});
    ASSERT_TRUE(changed->value) << changed->error.value_or("");
    const auto answer = nlohmann::json::parse(*changed->value);
    // The patch had one key; the 25 show that the answer is the whole settings object.
    EXPECT_EQ(answer.size(), 25u);
    EXPECT_EQ(answer["fontSize"], 16);
    EXPECT_EQ(event_names(), std::vector<std::string>{"settings-changed"});
    // Sent to `*` and not to one window's label, unlike `sheets-changed`, which goes to `main`.
    EXPECT_EQ(shell.events[0].target, "*");

    EXPECT_EQ(run("settings", "update_settings", {{"patch", nullptr}})->error, "The settings patch must be an object");
}

TEST_F(WindowCommandsTest, EveryEffectAppliesInTableOrder) {
    ASSERT_TRUE(apply_shortcuts(shell, settings_snapshot(*state)));
    // Drops the registrations just made, so only the effects of the patch are looked at.
    shell.log.clear();
    // The expected order matches neither the order written here nor the sorted one nlohmann's
    // objects use, which would put `keepOnTop` first. It can therefore not come from the patch
    // itself.
    auto reply = run("settings", "update_settings",
                     {{"patch",
                       {{"theme", "dark"},
                        {"keepOnTop", true},
                        {"showIn", "menubar"},
                        {"openAtLogin", true},
                        {"shortcutQuick", "Control+Alt+K"}}}});
    ASSERT_TRUE(reply->value) << reply->error.value_or("");
    std::vector<std::string> order;
    // Keeps the exact matches in log order and passes over other entries, so a missing, repeated
    // or misplaced step fails the comparison.
    for (const auto& entry : shell.log) {
        for (const char* step : {"hotkey register k", "launch_at_login on", "main: skip_taskbar on",
                                 "main: always_on_top on", "main: theme dark"})
            if (entry == step) order.push_back(entry);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"hotkey register k", "launch_at_login on", "main: skip_taskbar on",
                                               "main: always_on_top on", "main: theme dark"}));
}

TEST_F(WindowCommandsTest, AHeldShortcutRollsBackBeforeLaunchAtLoginIsTouched) {
    const Settings before = settings_snapshot(*state);
    ASSERT_TRUE(apply_shortcuts(shell, before));
    const auto held = to_hotkey(*parse_shortcut("Control+Alt+K"));
    // The new shortcut cannot be registered. Shortcuts are applied before launch at login, so the
    // update must stop before that second effect.
    shell.held[held.id()] = "BadAccess";
    shell.log.clear();
    auto reply = run("settings", "update_settings", {{"patch", {{"shortcutQuick", "Control+Alt+K"}, {"openAtLogin", true}}}});
    EXPECT_EQ(reply->error, shortcut_refused("Control+Alt+K", "BadAccess"));
    // `rfind` with position 0 matches only at the start of the entry, so this counts switching
    // launch at login on as well as off.
    EXPECT_EQ(std::count_if(shell.log.begin(), shell.log.end(),
                            [](const std::string& entry) { return entry.rfind("launch_at_login", 0) == 0; }),
              0);
    // The old pair is registered again, and in its first order, because comparing vectors is
    // sensitive to order.
    EXPECT_EQ(shell.hotkeys, (std::vector<shell::Hotkey>{to_hotkey(*parse_shortcut(before.shortcutShow)),
                                                         to_hotkey(*parse_shortcut(before.shortcutQuick))}));
    // A failed update stores none of the patch, not even the part that had no problem of its own.
    EXPECT_EQ(settings_snapshot(*state), before);
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(WindowCommandsTest, AFolderSwitchMovesTheWatcherAndTheOpenSheet) {
    open_current("Budget", "rent 800\n");
    // The text in memory is now ahead of the file, which still says 800. The switch has to write
    // 850 to the old folder before it lets go of the sheet.
    set_live_text(*state->open_sheets.lock(), "Budget", "rent 850\n");
    const auto new_folder = dir / "new";
    write_file(new_folder / "Trip.txt", "flights 420\n");
    shell.events.clear();

    auto reply = run("settings", "update_settings", {{"patch", {{"sheetsFolder", new_folder.string()}}}});
    ASSERT_TRUE(reply->value) << reply->error.value_or("");
    EXPECT_EQ(read_file(old_folder / "Budget.txt"), "rent 850\n");
    {
        // Each block holds one lock and releases it at its closing brace, so the two are never
        // held together.
        auto watcher = state->folder_watcher.lock();
        ASSERT_TRUE(*watcher);
        EXPECT_EQ((*watcher)->folder(), new_folder);
    }
    {
        auto sheets = state->open_sheets.lock();
        // Trip is the only sheet in the new folder, and Budget is no longer kept among the open
        // sheets.
        EXPECT_EQ(sheets->current, "Trip");
        EXPECT_TRUE(sheets->sheets.empty());
    }
    ASSERT_EQ(event_names(), (std::vector<std::string>{"settings-changed", "sheets-changed"}));
    // The settings event comes first, so the page learns of the new folder before it gets that
    // folder's list of sheets.
    EXPECT_EQ(nlohmann::json::parse(*shell.events[0].payload)["sheetsFolder"], new_folder.string());
    EXPECT_EQ(shell.events[1].target, "main");
    const auto listed = nlohmann::json::parse(*shell.events[1].payload);
    // Only the new folder is listed; Budget stays behind in the old one.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "Trip");
}

}  // namespace
}  // namespace pellan
