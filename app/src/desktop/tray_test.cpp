// The tray icon and its menu against the shell's recording fake: what the shell is given,
// when the icon is added or removed, and what each menu choice does.
#include "app/src/desktop/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/fake_shell.h"
#include "app/src/desktop/effects.h"
#include "app/src/desktop/lib.h"
#include "app/src/desktop/windows.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/state.h"

namespace pellan {
namespace {

using shell::FakeShell;
using shell::FakeWindow;
using Kind = shell::TrayMenuEntry::Kind;

class TrayTest : public ::testing::Test {
protected:
    // The handlers are connected by hand, so these tests do not depend on the program's own
    // builder; the last test checks that one. The log is cleared at the end because creating the
    // two windows writes to it.
    TrayTest() {
        shell.config.product_name = "Pellan";
        shell.config.version = "0.2.0";
        shell.builder.on_menu_event = &handle_menu_event;
        shell.builder.on_tray_host_changed = &follow_tray_host;
        main = add_window("main");
        quick = add_window("quick");
        shell.log.clear();
    }

    // The window starts hidden and without focus, so whatever a test finds shown or focused was
    // made so by the code under test. The cast to the fake's type opens fields such as `visible`
    // and `desc` to the tests.
    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        shell::WindowDesc desc;
        desc.label = label;
        desc.visible = false;
        desc.focus = false;
        return std::dynamic_pointer_cast<FakeWindow>(*shell.create_window(desc));
    }

    // Writes straight into the fake's table, so it leaves no "tray add" line in the log and cannot
    // meet an injected failure.
    void with_tray_icon() { shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"}; }

    FakeShell shell;
    std::shared_ptr<FakeWindow> main;
    std::shared_ptr<FakeWindow> quick;
};

TEST_F(TrayTest, TheShellIsGivenTheWholeIcon) {
    ASSERT_TRUE(set_tray_icon(shell, true));
    ASSERT_EQ(shell.tray_icons.count("pellan"), 1u);
    const auto& icon = shell.tray_icons["pellan"];
    EXPECT_EQ(icon.tooltip, "Pellan");

    // A PNG whose header says 32 x 32, 8 bits per channel, RGBA.
    ASSERT_GE(icon.png.size(), 26u);
    // A PNG starts with an 8-byte signature, then a 4-byte chunk length, so the chunk type is at
    // 12. Width and height follow at 16 and 20, depth and colour type at 24 and 25, which is why
    // 26 bytes are required above.
    EXPECT_EQ(icon.png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(icon.png.substr(12, 4), "IHDR");
    // The lengths are given because a C string would end at its first zero byte and leave an empty
    // string here. The numbers are big-endian: 0x20 in the last byte is 32.
    EXPECT_EQ(icon.png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));
    EXPECT_EQ(icon.png.substr(24, 2), std::string("\x08\x06", 2));

    const std::vector<std::tuple<Kind, std::string, std::string>> menu{
        {Kind::item, "show", "Show Pellan"},
        {Kind::item, "quick", "Quick Calc"},
        {Kind::item, "new-sheet", "New Sheet"},
        {Kind::separator, "", ""},
        {Kind::item, "cheatsheet", "Cheatsheet"},
        {Kind::item, "settings", "Settings\xE2\x80\xA6"},
        {Kind::item, "check-updates", "Check for Updates\xE2\x80\xA6"},
        {Kind::about, "", "About Pellan"},
        {Kind::separator, "", ""},
        {Kind::item, "quit", "Quit Pellan"},
    };
    std::vector<std::tuple<Kind, std::string, std::string>> given;
    for (const auto& entry : icon.menu) given.emplace_back(entry.kind, entry.id, entry.text);
    EXPECT_EQ(given, menu);
}

TEST_F(TrayTest, AddingAndRemovingTheIcon) {
    struct Case {
        const char* name;
        bool had_icon;
        bool present;
        const char* failure;  // of the shell's add, or null
        std::vector<std::string> log;
        bool icon_after;
        const char* error;  // the answer's, or null
    };
    // In the last case the log still has the add, because the fake records the attempt even when
    // it refuses. The second case expects an empty log: has_tray_icon ends the call before a
    // description is built.
    const Case cases[] = {
        {"absent and wanted: added", false, true, nullptr, {"tray add pellan"}, true, nullptr},
        {"present and wanted: never rebuilt", true, true, nullptr, {}, true, nullptr},
        {"present and unwanted: removed", true, false, nullptr, {"tray remove pellan"}, false, nullptr},
        // The shell may hold an icon it does not count (no tray host): it goes as well.
        {"absent and unwanted: removed all the same", false, false, nullptr, {"tray remove pellan"}, false, nullptr},
        {"the shell refuses: one error, no icon", false, true, "no tray host", {"tray add pellan"}, false,
         "Couldn't add the tray icon: no tray host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.tray_icons.clear();
        if (c.had_icon) with_tray_icon();
        shell.failures.clear();
        // Failures are keyed by the same text that the operation writes to the log.
        if (c.failure) shell.failures["tray add pellan"] = c.failure;
        shell.log.clear();
        auto done = set_tray_icon(shell, c.present);
        EXPECT_EQ(shell.log, c.log);
        EXPECT_EQ(shell.tray_icons.count("pellan") == 1, c.icon_after);
        if (c.error) {
            // Stops the test before error() is read from an answer that holds none.
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), c.error);
        } else {
            EXPECT_TRUE(done);
        }
    }
}

TEST_F(TrayTest, TheShowInSettingDecidesTheIcon) {
    struct Case {
        const char* name;
        ShowIn from;
        ShowIn to;
        bool icon_before;
        bool icon_after;
        bool skip_taskbar;
        bool tray_touched;
    };
    // An icon is wanted for menubar and both, a taskbar button for dock and both. Between menubar
    // and both only the button changes, so the icon must not be touched: removing and adding it
    // again would show up in the log.
    const Case cases[] = {
        {"dock to menubar adds it", ShowIn::dock, ShowIn::menubar, false, true, true, true},
        {"menubar back to dock removes it", ShowIn::menubar, ShowIn::dock, true, false, false, true},
        {"both to menubar leaves it", ShowIn::both, ShowIn::menubar, true, true, true, false},
        {"menubar to both leaves it", ShowIn::menubar, ShowIn::both, true, true, false, false},
        {"both to dock removes it", ShowIn::both, ShowIn::dock, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.tray_icons.clear();
        if (c.icon_before) with_tray_icon();
        // The window is on screen, so only its taskbar flag is at stake; what happens to a hidden
        // one is checked in the next test.
        main->visible = true;
        Settings old_settings;
        old_settings.showIn = c.from;
        // The two settings differ in showIn alone, so the log shows the effects of that change.
        Settings new_settings = old_settings;
        new_settings.showIn = c.to;
        shell.log.clear();
        EXPECT_TRUE(apply_changed_effects(shell, old_settings, new_settings));
        EXPECT_EQ(shell.tray_icons.count("pellan") == 1, c.icon_after);
        EXPECT_EQ(main->desc.skip_taskbar, c.skip_taskbar);
        bool touched = false;
        // The prefix matches adds and removals alike and passes over the lines of the windows.
        for (const auto& line : shell.log) touched = touched || line.starts_with("tray ");
        EXPECT_EQ(touched, c.tray_touched);
    }
}

TEST_F(TrayTest, SwitchingToDockWhileHiddenLeavesTheMainWindowMinimized) {
    with_tray_icon();
    Settings old_settings;
    Settings new_settings;
    new_settings.showIn = ShowIn::dock;
    EXPECT_TRUE(apply_changed_effects(shell, old_settings, new_settings));
    // The fixture's window starts hidden, and the icon that could bring it back goes away. It
    // therefore becomes visible but minimized, which gives it a taskbar button without putting it
    // in front of the user.
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->minimized);
}

// Without a tray host the icon is nowhere on screen: the taskbar button stays whatever
// `showIn` says, and follows a host that starts or goes away.
TEST_F(TrayTest, TheTaskbarButtonFollowsTheTrayHost) {
    struct Case {
        const char* name;
        ShowIn show_in;
        bool host_at_start;
        bool skip_at_start;
        bool skip_after_host_changed;
    };
    // Only menubar changes with the host. Started with one, it has no button (true) and gets it
    // when the host goes (false); started without one, it goes the other way.
    const Case cases[] = {
        {"menubar with a host: no button until the host goes", ShowIn::menubar, true, true, false},
        {"menubar without a host: a button until a host comes", ShowIn::menubar, false, false, true},
        {"both keeps its button either way", ShowIn::both, true, false, false},
        {"dock keeps its button either way", ShowIn::dock, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = default_settings("/data/sheets");
        settings.showIn = c.show_in;
        // The settings are also put in the managed state, because the host change below passes on
        // just whether there is a host. The state is replaced for each case, so the handler
        // follows this case's showIn.
        shell.manage(std::make_shared<AppState>("/config", settings, false));
        shell.tray_icons.clear();
        shell.tray_host = c.host_at_start;
        main->visible = true;
        main->minimized = false;
        ASSERT_TRUE(apply_menu_bar_icon(shell, settings));
        EXPECT_EQ(main->desc.skip_taskbar, c.skip_at_start);

        // Turns the host into the opposite of what the case started with, so the same table covers
        // a host that comes and one that goes.
        shell.tray_host_changes(!c.host_at_start);
        EXPECT_EQ(main->desc.skip_taskbar, c.skip_after_host_changed);
        EXPECT_TRUE(main->visible);
        EXPECT_FALSE(main->minimized) << "a window on screen stays as it is";
    }
}

TEST_F(TrayTest, AHiddenMainWindowStaysReachableWhenTheTrayHostGoes) {
    Settings settings = default_settings("/data/sheets");
    settings.showIn = ShowIn::menubar;
    shell.manage(std::make_shared<AppState>("/config", settings, false));
    ASSERT_TRUE(apply_menu_bar_icon(shell, settings));
    // With the icon on a host, hiding takes the window off screen entirely; the check below makes
    // sure of that before the host goes.
    hide_main(shell, *main);
    ASSERT_FALSE(main->visible);

    // The window was reachable through the icon alone. It must come back as a minimized window
    // with a button, all without a menu choice or key press.
    shell.tray_host_changes(false);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->minimized);
    EXPECT_FALSE(main->desc.skip_taskbar);

    // Hidden again without a host: minimized, its button the way back.
    main->minimized = false;
    // The same call as above now ends differently: without a host it minimizes and leaves the
    // window visible.
    hide_main(shell, *main);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->minimized);
}

TEST_F(TrayTest, AFailedAddRollsTheSettingBack) {
    Settings old_settings;
    old_settings.showIn = ShowIn::dock;
    Settings new_settings;
    new_settings.showIn = ShowIn::menubar;
    shell.failures["tray add pellan"] = "no tray host";
    auto done = apply_changed_effects(shell, old_settings, new_settings);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Couldn't add the tray icon: no tray host");
    EXPECT_TRUE(shell.tray_icons.empty());
    // The taskbar button must survive a failed add. Were it dropped, the window would have neither
    // an icon nor a button.
    EXPECT_FALSE(main->desc.skip_taskbar);
}

TEST_F(TrayTest, MenuChoices) {
    // The update check finds a download under way, so it needs no server.
    auto state = std::make_shared<AppState>("/config", default_settings("/data/sheets"), false);
    *state->updates.status.lock() = UpdateStatus{UpdateState::downloading, "0.3.0", {}, {}, {}};
    shell.manage(state);
    struct Case {
        const char* id;
        std::vector<std::string> at_once;     // what the choice itself asks of the shell
        std::vector<std::string> from_tasks;  // and what its tasks ask afterwards
    };
    const std::vector<std::string> show{"main: unminimize", "main: show", "main: focus"};
    // `a` is taken by value, so adding to it leaves the shared `show` list as it was for the other
    // cases.
    auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Settings and cheatsheet ask nothing at once, since handle_menu_event only spawns their
    // tasks. The update check shows the main window first and leaves its message to the task. The
    // empty id is the one that separators and the About entry carry; ids are matched with case, so
    // "Show" does nothing.
    const Case cases[] = {
        {"show", show, {}},
        {"new-sheet", then(show, {"emit new-sheet-requested to main"}), {}},
        {"cheatsheet", {}, {"create cheatsheet", "cheatsheet: focus"}},
        {"settings", {}, {"create settings", "settings: focus"}},
        {"check-updates", show, {"message Pellan 0.3.0 is downloading\u2026"}},
        {"quit", {"exit 0"}, {}},
        {"", {}, {}},
        {"about", {}, {}},
        {"Show", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Closed before the log is cleared, so each round starts without these windows and its log
        // holds neither the closing nor anything older.
        for (const char* label : {"cheatsheet", "settings"})
            if (auto open = shell.window(label)) open->close();
        main->visible = false;
        shell.exit_code.reset();
        shell.log.clear();
        shell.choose_menu(c.id);
        // Checked before the tasks run, so this is the work done on the main thread itself.
        EXPECT_EQ(shell.log, c.at_once);
        shell.log.clear();
        shell.tasks.run_until_idle();
        EXPECT_EQ(shell.log, c.from_tasks);
    }
}

TEST_F(TrayTest, NewSheetAsksThePageOnlyAfterShowingTheWindow) {
    // handle_menu_event discards the outcome of the emit, so a page that cannot be reached must
    // neither undo the showing of the window nor end the program.
    shell.failures["emit new-sheet-requested to main"] = "the page is gone";
    shell.choose_menu("new-sheet");
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    EXPECT_FALSE(shell.exit_code);
}

TEST_F(TrayTest, QuickCalcAlwaysShowsThePanel) {
    // Unlike the quick shortcut, which toggles, the menu choice must leave an open panel open and
    // give it the focus.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "already open" : "hidden");
        quick->visible = open;
        quick->focused = false;
        // The pointer at x = 2500 is on the second monitor, which covers x from 1920 to 3839.
        shell.cursor = shell::PhysicalPoint{2500, 100};
        shell.monitor_list = std::vector<shell::Monitor>{{0, 0, 1920, 1080, 1.0, true}, {1920, 0, 1920, 1080, 1.0, false}};
        // Forgets the place from the round before, which would otherwise pass the check below even
        // if the panel was not placed again.
        quick->position.reset();
        shell.choose_menu("quick");
        EXPECT_TRUE(quick->visible);
        EXPECT_TRUE(quick->focused);
        ASSERT_TRUE(quick->position);
        EXPECT_GE(quick->position->first, 1920) << "placed on the monitor under the pointer";
    }
}

TEST_F(TrayTest, AFailedWindowTaskIsPrinted) {
    struct Case {
        const char* id;
        const char* op;
        const char* line;
    };
    const Case cases[] = {
        {"settings", "create settings", "pellan: Couldn't open Settings: out of windows\n"},
        {"cheatsheet", "create cheatsheet", "pellan: Couldn't open the cheatsheet: out of windows\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        shell.failures[c.op] = "out of windows";
        // This only queues the task, so capturing may start after it: the failure is printed when
        // the task runs.
        shell.choose_menu(c.id);
        ::testing::internal::CaptureStderr();
        shell.tasks.run_until_idle();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        // A window that fails to open costs one line on standard error; the program keeps running.
        EXPECT_FALSE(shell.exit_code);
    }
}

TEST_F(TrayTest, TheProgramHandsMenuChoicesToTheMenuHandler) {
    // Uses the program's own builder in place of the fixture's hand-made connections. "quit" suits
    // this check because its branch needs no window and no managed state, just exit(0).
    FakeShell program(app_builder({}));
    program.choose_menu("quit");
    EXPECT_EQ(program.exit_code, 0);
}

}  // namespace
}  // namespace pellan
