// Start-up, the second start and the exit against the shell's recording fake, with the
// configuration and data directories in a temporary folder.
#include "app/src/desktop/lib.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/fake_shell.h"
#include "app/src/common/test_support.h"
#include "app/src/sheets/folder_watcher.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/settings.h"

namespace pellan {
namespace {

using shell::FakeShell;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// Declared hidden, so a test that later finds this window visible knows that start-up showed it.
shell::WindowDesc declared_main() {
    shell::WindowDesc main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Pellan";
    main.visible = false;
    main.center = true;
    return main;
}

// The log entries of one window, in order.
std::vector<std::string> log_of(const FakeShell& shell, std::string_view label) {
    std::vector<std::string> entries;
    // The colon and space close the label, so a longer label beginning with the same text does not
    // match. For "main" the line "main: show" gives the entry "show".
    const std::string prefix = std::string(label) + ": ";
    for (const auto& line : shell.log)
        if (line.starts_with(prefix)) entries.push_back(line.substr(prefix.size()));
    return entries;
}

// Runs setup_app against the fake shell, with each test's files in a temporary folder of its own.
// Only the setup hook is put into the builder, so the tests call on_second_instance, on_run_event
// and take_page_leaving_texts themselves.
class StartUpTest : public ::testing::Test {
protected:
    StartUpTest() { shell.config.windows = {declared_main()}; }
    // The watcher's thread reaches the shell; it ends first.
    ~StartUpTest() override {
        // A test that never started, or whose start failed, has registered no state and so has no
        // watcher to stop.
        if (auto state = shell.state<AppState>()) stop_watching_sheets_folder(*state);
    }

    shell::Status start(std::vector<std::string> args = {"/usr/bin/pellan"}) {
        // `args` is copied into the hook, while `paths` is read through `this` when the hook runs.
        // A test can therefore change `paths` at any point before it calls start().
        shell.builder.on_setup = [this, args](shell::AppHandle& app) { return setup_app(app, args, paths); };
        return shell.start();
    }

    // A run after the first: settings.json exists.
    void not_first_run(const std::string& sheets_folder = "") {
        Settings settings = default_settings(temp / "data" / "sheets");
        // An empty argument keeps the default folder, the same `data/sheets` that a first run
        // creates.
        if (!sheets_folder.empty()) settings.sheetsFolder = sheets_folder;
        write_file(temp / "config" / "settings.json", settings_to_pretty_json(settings));
    }

    // The result is not checked for null and the reference does not keep the window alive, so use
    // it only while the shell holds a window "main".
    shell::FakeWindow& main() { return *std::dynamic_pointer_cast<shell::FakeWindow>(shell.window("main")); }
    bool cheatsheet_built() const {
        return std::any_of(shell.created.begin(), shell.created.end(), [](const auto& d) { return d.label == "cheatsheet"; });
    }

    // Must stay ahead of `paths`, which is initialised from it. Members are destroyed in reverse
    // order, so the shell is gone before the folder is.
    TempDir temp;
    AppPaths paths{temp / "config", temp / "data"};
    FakeShell shell;
};

TEST_F(StartUpTest, AFirstRunShowsTheMainWindowAndOpensTheCheatsheet) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(shell.state<AppState>());
    EXPECT_TRUE(shell.state<AppState>()->first_run);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "data" / "sheets"));
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "config" / "settings.json"));
    // The setting effects come first: taskbar button, keep on top, theme.
    EXPECT_EQ(log_of(shell, "main"), (std::vector<std::string>{"skip_taskbar off", "always_on_top off", "theme system",
                                                                "unminimize", "show", "focus"}));
    EXPECT_TRUE(main().visible);

    // The main window, the hidden quick panel, then the cheatsheet.
    ASSERT_EQ(shell.created.size(), 3u);
    EXPECT_EQ(shell.created[1].label, "quick");
    const shell::WindowDesc& cheatsheet = shell.created[2];
    EXPECT_EQ(cheatsheet.label, "cheatsheet");
    EXPECT_EQ(cheatsheet.page, "cheatsheet.html");
    EXPECT_EQ(cheatsheet.title, "Pellan Cheatsheet");
    EXPECT_EQ(std::pair(cheatsheet.width, cheatsheet.height), std::pair(760.0, 760.0));
    EXPECT_EQ(std::pair(cheatsheet.min_width, cheatsheet.min_height), std::pair(std::optional(520.0), std::optional(360.0)));
    EXPECT_TRUE(cheatsheet.center);
    EXPECT_EQ(cheatsheet.theme, std::nullopt);
    EXPECT_EQ(log_of(shell, "cheatsheet"), (std::vector<std::string>{"focus"}));
}

TEST_F(StartUpTest, ALaterRunShowsTheMainWindowOnly) {
    not_first_run();
    // The settings.json written above is what makes this a later run: the state loads with
    // `first_run` false, and setup_app skips the cheatsheet.
    ASSERT_TRUE(start());
    EXPECT_FALSE(shell.state<AppState>()->first_run);
    EXPECT_TRUE(main().visible);
    EXPECT_FALSE(cheatsheet_built());
}

TEST_F(StartUpTest, OnlyAnExactAutostartArgumentCounts) {
    EXPECT_TRUE(launched_at_login(std::vector<std::string>{"pellan", "--autostart"}));
    EXPECT_TRUE(launched_at_login(std::vector<std::string>{"pellan", "--verbose", "--autostart"}));
    // The whole span is searched, so even the first argument, normally the program's path, counts
    // when it matches.
    EXPECT_TRUE(launched_at_login(std::vector<std::string>{"--autostart"}));
    // Near misses in case, dashes, suffix, spaces and stray bytes. The entry with a zero byte
    // gives its length, 11 characters and the zero, because a string built from the pointer alone
    // would end before it and match exactly.
    for (const std::string& arg : std::vector<std::string>{"--Autostart", "-autostart", "--autostart=1", " --autostart", "--autostart ", "autostart",
                            std::string("--autostart\0", 12), "--auto", "\xff--autostart"}) {
        SCOPED_TRACE(arg);
        EXPECT_FALSE(launched_at_login(std::vector<std::string>{"pellan", arg}));
    }
}

TEST_F(StartUpTest, AFirstRunLaunchedAtLoginMinimizesTheMainWindowWithoutATrayIcon) {
    // Failures are keyed by the operation as the fake names it, and the value is the error text
    // that operation gives.
    shell.failures["tray add pellan"] = "no tray host";
    ASSERT_TRUE(start({"/usr/bin/pellan", "--from-login", "--autostart"}));
    // The hidden window is shown and then minimized, with none of the "unminimize" and "focus"
    // that bring it forward in an ordinary start.
    EXPECT_EQ(log_of(shell, "main"),
              (std::vector<std::string>{"always_on_top off", "theme system", "is_visible", "show", "minimize"}));
    EXPECT_TRUE(main().minimized);
    // `first_run` is true here as well, but setup_app looks at it only in the branch that shows
    // the main window.
    EXPECT_FALSE(cheatsheet_built());
    // The first run has written settings.json, so the cheatsheet never opens by itself.
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "config" / "settings.json"));
}

TEST_F(StartUpTest, LaunchedAtLoginWithATrayIconTheMainWindowStaysHidden) {
    // Putting the icon in place before the start is the difference from the test above: the main
    // window can stay hidden, not even minimized.
    shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"};
    ASSERT_TRUE(start({"/usr/bin/pellan", "--autostart"}));
    EXPECT_FALSE(main().visible);
    EXPECT_FALSE(main().minimized);
    EXPECT_FALSE(cheatsheet_built());
}

TEST_F(StartUpTest, AnArgumentLikeAutostartShowsTheMainWindow) {
    ASSERT_TRUE(start({"/usr/bin/pellan", "--Autostart"}));
    EXPECT_TRUE(main().visible);
    EXPECT_TRUE(cheatsheet_built());
}

TEST_F(StartUpTest, AStateThatCannotLoadStopsStartUpWithNoWindowShown) {
    // A directory can hold an error instead of a path. load_app_state then fails, and setup_app
    // returns before it registers the state or touches a folder.
    paths.config_dir = unexpected("HOME is not set");
    auto status = start();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "could not find the app config directory: HOME is not set");
    EXPECT_FALSE(shell.state<AppState>());
    EXPECT_FALSE(main().visible);
    // The one window is the declared main window; the quick panel would have been created only
    // after the state had loaded.
    EXPECT_EQ(shell.created.size(), 1u);
}

TEST_F(StartUpTest, ASheetsFolderThatCannotBeCreatedIsReportedAndStartUpGoesOn) {
    // A plain file stands where the parent directory should be, so creating the folder fails with
    // "Not a directory" whatever permissions the test runs with.
    write_file(temp / "plain file", "not a folder");
    const std::string folder = (temp / "plain file" / "sheets").string();
    not_first_run(folder);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The watcher is still started, and reports its own failure.
    EXPECT_EQ(printed, "pellan: could not create " + folder + ": Not a directory (os error 20)\n"
                       "pellan: could not watch " + folder + ": Not a directory (os error 20)\n");
    EXPECT_TRUE(shell.state<AppState>());
    EXPECT_TRUE(main().visible);
}

TEST_F(StartUpTest, ACheatsheetThatCannotOpenIsReportedAndStartUpGoesOn) {
    // There is no settings.json, so this is a first run and the cheatsheet is attempted, after the
    // main window has been shown.
    shell.failures["create cheatsheet"] = "the display went away";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pellan: Couldn't open the cheatsheet: the display went away\n");
    EXPECT_TRUE(main().visible);
}

TEST_F(StartUpTest, ASecondStartBringsTheMainWindowForward) {
    not_first_run();
    ASSERT_TRUE(start({"/usr/bin/pellan", "--autostart"}));
    shell.log.clear();
    // The second start carries "--autostart" too, but on_second_instance looks only for a
    // shortcut, so the main window comes forward all the same.
    on_second_instance(shell, {"/usr/bin/pellan", "--autostart"}, "/home/someone");
    EXPECT_EQ(log_of(shell, "main"), (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_TRUE(main().visible);
    EXPECT_FALSE(main().minimized);
}

// The desktop's own custom shortcut runs `pellan --shortcut quick` or `--shortcut show`.
TEST_F(StartUpTest, ASecondStartWithAShortcutIsThatShortcutsPress) {
    not_first_run();
    shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"};
    ASSERT_TRUE(start({"/usr/bin/pellan", "--autostart"}));
    auto& panel = *std::dynamic_pointer_cast<shell::FakeWindow>(shell.window("quick"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool main_shown, panel_shown;
    };
    // The rows run in order on one shell, and each starts from the windows the row before left.
    // The second "quick" hides the panel only because the first showed it, so a row cannot be
    // moved or dropped alone.
    const Case cases[] = {
        {"quick shows the panel, not the main window", {"pellan", "--shortcut", "quick"}, false, true},
        {"quick again hides the focused panel", {"pellan", "--shortcut", "quick"}, false, false},
        {"show toggles the main window", {"pellan", "--shortcut", "show"}, true, false},
        {"show again hides the focused main window", {"pellan", "--shortcut", "show"}, false, false},
        {"an unknown shortcut is ignored: the main window comes", {"pellan", "--shortcut", "Quick"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        on_second_instance(shell, c.args, "/home/someone");
        EXPECT_EQ(main().visible, c.main_shown);
        EXPECT_EQ(panel.visible, c.panel_shown);
    }
}

TEST_F(StartUpTest, AFirstStartForTheQuickShortcutShowsThePanelOnly) {
    not_first_run();
    shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"};
    // The shortcut takes the same branch as a launch at login, which keeps the main window back,
    // and is then pressed, which shows the panel.
    ASSERT_TRUE(start({"/usr/bin/pellan", "--shortcut", "quick"}));
    EXPECT_FALSE(main().visible);
    EXPECT_TRUE(std::dynamic_pointer_cast<shell::FakeWindow>(shell.window("quick"))->visible);
}

TEST_F(StartUpTest, TheExitEventSavesTheSheetsWhoseLiveTextDiffers) {
    not_first_run();
    ASSERT_TRUE(start());
    const auto sheet = temp / "data" / "sheets" / "Budget.txt";
    write_file(sheet, "rent 800");
    {
        // The inner block gives the lock back before on_run_event starts the save, which works on
        // the same open sheets.
        auto open = shell.state<AppState>()->open_sheets.lock();
        // The first text equals what the file holds and the second is the live text; the
        // difference between them makes the sheet unsaved.
        open->sheets["Budget"] = OpenSheet{"rent 800", "rent 850"};
    }
    // on_run_event returns at once for these two kinds, so the file keeps "rent 800" until the
    // exit event itself.
    for (auto kind : {shell::RunEventKind::ready, shell::RunEventKind::exit_requested}) {
        on_run_event(shell, {kind, 0});
        EXPECT_EQ(read_file(sheet), "rent 800");
    }
    on_run_event(shell, {shell::RunEventKind::exit, 0});
    EXPECT_EQ(read_file(sheet), "rent 850");
}

// The main page hands its editor texts over as the program quits; the exit save writes
// them even where no evaluate brought them (keys typed in the last moment).
TEST_F(StartUpTest, TextsTheMainPageHandsOverAtQuitAreWhatTheExitSaveWrites) {
    struct Case {
        const char* name;
        std::string_view window;
        std::string_view handed;
        const char* saved;
    };
    // A refused handover still ends in "rent 85", the live text set below, and not the file's
    // "rent 800". This tells an ignored handover apart from a save that did not happen.
    const Case cases[] = {
        {"the main page's text", "main", R"({"sheets":[{"id":"Budget","text":"rent 850\nfood 3"}]})",
         "rent 850\nfood 3"},
        {"another window's value", "settings", R"({"sheets":[{"id":"Budget","text":"x"}]})", "rent 85"},
        {"a sheet not open", "main", R"({"sheets":[{"id":"Other","text":"x"}]})", "rent 85"},
        {"not JSON", "main", R"({"sheets":[)", "rent 85"},
        {"entries of the wrong form", "main", R"({"sheets":[1,{"id":2,"text":"x"},{"id":"Budget"}]})", "rent 85"},
        {"no sheets", "main", "null", "rent 85"},
    };
    not_first_run();
    ASSERT_TRUE(start());
    const auto sheet = temp / "data" / "sheets" / "Budget.txt";
    for (const Case& c : cases) {
        write_file(sheet, "rent 800");
        {
            // Each case gets new open sheets, so neither an earlier save nor an earlier handover,
            // which had the same order 7, affects it.
            auto open = shell.state<AppState>()->open_sheets.lock();
            *open = OpenSheets{};
            open->sheets["Budget"] = OpenSheet{"rent 800", "rent 85"};
        }
        take_page_leaving_texts(shell, c.window, c.handed, 7);
        save_all_on_exit(shell);
        EXPECT_EQ(read_file(sheet), c.saved) << c.name;
    }
    // Once the exit save ran, a late handover changes nothing.
    take_page_leaving_texts(shell, "main", R"({"sheets":[{"id":"Budget","text":"late"}]})", 9);
    // The late handover has order 9, above the earlier 7, so it is not ignored for being older.
    // The file keeps what the last case saved.
    save_all_on_exit(shell);
    EXPECT_EQ(read_file(sheet), "rent 85");
}

TEST(AppBuilder, RegistersTheFacilitiesAndRoutesTheCallbacks) {
    TempDir temp;
    // The builder's own setup hook takes its directories from app_paths(), not from the test, so
    // the environment has to point into the temporary folder before the shell starts.
    ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").string());
    ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
    FakeShell shell(app_builder({"/usr/bin/pellan"}), shell::ShellConfig{.windows = {declared_main()}});
    shell.failures["tray add pellan"] = "no tray host";

    const auto& window_state = shell.builder.window_state;
    EXPECT_TRUE(window_state.enabled);
    EXPECT_EQ(window_state.excluded, (std::vector<std::string>{"quick", "settings"}));
    EXPECT_EQ(window_state.file_name, ".window-state.json");
    EXPECT_EQ(shell.builder.launch_at_login_args, (std::vector<std::string>{"--autostart"}));
    EXPECT_TRUE(shell.builder.on_page_left);

    // Before the state is loaded the commands say so.
    EXPECT_EQ(shell.call("main", "get_settings")->error, "state not managed for command `get_settings`");

    ASSERT_TRUE(shell.start());
    EXPECT_TRUE(std::filesystem::is_directory(temp / "data" / "app.pellan.pellan" / "sheets"));
    EXPECT_TRUE(shell.call("main", "get_settings")->value);

    // A tray host that goes away reaches the taskbar button: a hidden main window is
    // shown minimized.
    (void)shell.window("main")->hide();
    // Goes through the builder's `on_tray_host_changed`, which shows that follow_tray_host is
    // connected.
    shell.tray_host_changes(false);
    EXPECT_TRUE(std::dynamic_pointer_cast<shell::FakeWindow>(shell.window("main"))->minimized);

    // Closing the main window without a tray icon quits, and the window is kept.
    shell.user_closes("main");
    EXPECT_EQ(shell.exit_code, 0);
    EXPECT_TRUE(shell.window("main"));

    // After the exit event the windows' last events reach nothing: the settings window
    // closing with the shortcuts suspended starts no resumption.
    shell.call("main", "open_settings");
    shell.tasks.run_until_idle();
    ASSERT_TRUE(shell.window("settings"));
    // A suspended state is what would make the closing settings window start a resumption; without
    // it the final check would prove nothing.
    shell.state<AppState>()->shortcut_state.lock()->suspended = true;
    // With inline running off, blocking work that gets started stays queued, where pending() can
    // count it.
    shell.tasks.blocking_inline = false;
    // Runs the exit save, stops the folder watcher, then clears the application pointer, so the
    // window callback returns without handling the close below.
    shell.builder.on_run_event(shell, {shell::RunEventKind::exit, 0});
    shell.user_closes("settings");
    EXPECT_EQ(shell.tasks.pending(), 0u);
}

}  // namespace
}  // namespace pellan
