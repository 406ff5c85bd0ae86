// The main window's reachability, toggling and close, the settings and cheatsheet windows,
// the quick panel's focus loss and hide-on-blur, against the shell's recording fake.
#include "app/src/desktop/windows.h"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"
#include "app/src/desktop/effects.h"
#include "app/src/desktop/quick_panel.h"
#include "app/src/sheets/state.h"

namespace pellan {
namespace {

using shell::FakeShell;
using shell::FakeWindow;

// Runs the window functions against a FakeShell. User actions such as `user_closes` and
// `focus_moves_to` reach `handle_window_event` through the builder's callback, and the tests read
// the result from the log, the created descriptions, the exit code or the window's own flags. A
// test starts with a hidden main window and no tray icon, so one that depends on the icon or on
// settings must add them before it acts. FocusTest extends this with a managed AppState and the
// other three windows, and moves time by advancing the shell's tasks.
class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() {
        // Captures `this`, so the handler works on the fixture's own shell. The shell holds the
        // handler and is itself a member, so the captured pointer does not outlive the fixture.
        shell.builder.on_window_event = [this](shell::Window& window, shell::WindowEvent& event) {
            handle_window_event(shell, window, event);
        };
        shell::WindowDesc desc;
        desc.label = "main";
        desc.visible = false;
        // The cast gives the tests the fake's flags (`visible`, `focused`, `minimized`,
        // `destroyed`) to set and read directly. The shared pointer keeps the object readable even
        // when the shell no longer lists the window.
        main = std::dynamic_pointer_cast<FakeWindow>(*shell.create_window(desc));
        // Several tests compare the whole log, so it starts empty. `created` is not cleared: the
        // main window stays its first entry, which is why later tests expect a size of 2 after
        // opening one more window.
        shell.log.clear();
    }

    // The key is the same text as `tray_icon_id`. Tests take the icon away again with
    // `tray_icons.clear()`.
    void with_tray_icon() { shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"}; }

    FakeShell shell;
    std::shared_ptr<FakeWindow> main;
};

TEST_F(WindowsTest, KeepingTheMainWindowReachable) {
    struct Case {
        const char* name;
        bool visible;
        bool tray;
        bool visibility_unreadable;
        std::vector<std::string> log;
    };
    // The expected logs include the query, so the first row also proves that nothing follows it.
    // The last row leaves `visible` true while the query fails: the window is shown minimized
    // because the failure counts as hidden, whatever the flag holds.
    const Case cases[] = {
        {"a visible window stays as it is", true, false, false, {"main: is_visible"}},
        {"hidden without a tray icon: shown minimized", false, false, false,
         {"main: is_visible", "main: show", "main: minimize"}},
        {"hidden with a tray icon: stays hidden", false, true, false, {"main: is_visible"}},
        {"visibility unknown without a tray icon: shown minimized", true, false, true,
         {"main: is_visible", "main: show", "main: minimize"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->visible = c.visible;
        // The rows share one shell, so the icon and the failures are reset each time. Without this
        // the last row would inherit the tray icon of the row before it and expect the wrong log.
        shell.tray_icons.clear();
        if (c.tray) with_tray_icon();
        shell.failures.clear();
        if (c.visibility_unreadable) shell.failures["main: is_visible"] = "no answer";
        shell.log.clear();
        keep_main_reachable(shell);
        EXPECT_EQ(shell.log, c.log);
    }
}

TEST_F(WindowsTest, WithoutAMainWindowNothingIsAsked) {
    // The functions find the main window through the shell, so emptying its list is enough,
    // although the fixture still holds the window object.
    shell.open_windows.clear();
    show_main(shell);
    keep_main_reachable(shell);
    EXPECT_TRUE(shell.log.empty());
}

TEST_F(WindowsTest, ClosingTheMainWindowWithoutATrayIconQuits) {
    main->visible = true;
    shell.user_closes("main");
    EXPECT_EQ(shell.exit_code, 0);
    // Quitting goes through the exit request with code 0; the close itself must not destroy the
    // window.
    EXPECT_FALSE(main->destroyed);
}

TEST_F(WindowsTest, ClosingTheMainWindowWithATrayIconHidesIt) {
    main->visible = true;
    with_tray_icon();
    shell.user_closes("main");
    // An empty exit code means that no exit was requested.
    EXPECT_EQ(shell.exit_code, std::nullopt);
    EXPECT_FALSE(main->destroyed);
    EXPECT_FALSE(main->visible);
}

TEST_F(WindowsTest, OtherWindowsCloseAsUsual) {
    ASSERT_TRUE(open_cheatsheet_window(shell));
    shell.user_closes("cheatsheet");
    EXPECT_FALSE(shell.window("cheatsheet"));
    // The main window is hidden and there is no tray icon here, yet closing another window must
    // not end the program.
    EXPECT_EQ(shell.exit_code, std::nullopt);
}

TEST_F(WindowsTest, AnOpenCheatsheetIsBroughtForwardNotBuiltAgain) {
    ASSERT_TRUE(open_cheatsheet_window(shell));
    auto cheatsheet = std::dynamic_pointer_cast<FakeWindow>(shell.window("cheatsheet"));
    cheatsheet->minimize();
    shell.log.clear();
    ASSERT_TRUE(open_cheatsheet_window(shell));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"cheatsheet: unminimize", "cheatsheet: show", "cheatsheet: focus"}));
    // One entry is the fixture's main window and one the first cheatsheet; a rebuilt cheatsheet
    // would make three.
    EXPECT_EQ(shell.created.size(), 2u);
}

TEST_F(WindowsTest, TheCheatsheetTakesTheThemeSetting) {
    const std::pair<Theme, std::optional<shell::Theme>> cases[] = {
        {Theme::system, std::nullopt}, {Theme::light, shell::Theme::light}, {Theme::dark, shell::Theme::dark}};
    for (const auto& [theme, frame] : cases) {
        SCOPED_TRACE(to_text(theme));
        Settings settings = default_settings("/tmp/sheets");
        settings.theme = theme;
        shell.manage(std::make_shared<AppState>("/tmp/config", settings, false));
        ASSERT_TRUE(open_cheatsheet_window(shell));
        EXPECT_EQ(shell.created.back().theme, frame);
        // The cheatsheet must be gone before the next theme. Otherwise opening it would bring the
        // old window forward, and `created.back()` would still carry the previous theme.
        shell.user_closes("cheatsheet");
    }
}

TEST_F(WindowsTest, ACheatsheetThatCannotBeBuiltSaysWhy) {
    // Failures are keyed by the operation and the window's label; the text given here must come
    // back at the end of the error message.
    shell.failures["create cheatsheet"] = "out of windows";
    auto status = open_cheatsheet_window(shell);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Couldn't open the cheatsheet: out of windows");
}

TEST_F(WindowsTest, TogglingTheMainWindow) {
    struct Case {
        const char* name;
        bool visible;
        bool focused;
        bool tray;
        const char* failing;  // a query that fails, or ""
        std::vector<std::string> after_queries;
    };
    const std::vector<std::string> shows{"main: unminimize", "main: show", "main: focus"};
    // Both unreadable rows set the window visible and focused with a tray icon, which in the first
    // row leads to hiding. They expect showing, so they would fail if a failed query were taken as
    // yes.
    const Case cases[] = {
        {"visible and focused with a tray icon: hidden", true, true, true, "", {"main: hide"}},
        {"visible and focused without one: minimized", true, true, false, "", {"main: show", "main: minimize"}},
        {"visible behind another window: comes forward", true, false, true, "", shows},
        {"hidden: shown", false, false, true, "", shows},
        {"unreadable visibility: shown", true, true, true, "main: is_visible", shows},
        {"unreadable focus: shown", true, true, true, "main: is_focused", shows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->visible = c.visible;
        main->focused = c.focused;
        shell.tray_icons.clear();
        if (c.tray) with_tray_icon();
        shell.failures.clear();
        if (*c.failing) shell.failures[c.failing] = "unreadable";
        shell.log.clear();
        toggle_main(shell);
        std::vector<std::string> actions;
        // Queries are left out of the comparison, so the test fixes what is done to the window but
        // not how many queries are made or in which order.
        for (const auto& entry : shell.log)
            if (entry != "main: is_visible" && entry != "main: is_focused") actions.push_back(entry);
        EXPECT_EQ(actions, c.after_queries);
    }
}

TEST_F(WindowsTest, TogglingWithoutAMainWindowDoesNothing) {
    shell.open_windows.clear();
    toggle_main(shell);
    EXPECT_TRUE(shell.log.empty());
}

TEST_F(WindowsTest, TheSettingsWindowIsBuiltCentredFocusedAndFixedInSize) {
    Settings settings = default_settings("/tmp/sheets");
    settings.theme = Theme::dark;
    // The state is managed before the window opens, because the frame theme is fixed from the
    // settings when the window is built.
    shell.manage(std::make_shared<AppState>("/tmp/config", settings, false));
    ASSERT_TRUE(open_settings_window(shell));
    ASSERT_EQ(shell.created.size(), 2u);
    const auto& desc = shell.created.back();
    EXPECT_EQ(desc.label, "settings");
    EXPECT_EQ(desc.page, "settings.html");
    EXPECT_EQ(desc.title, "Pellan Settings");
    EXPECT_EQ(desc.width, 720);
    EXPECT_EQ(desc.height, 640);
    EXPECT_FALSE(desc.resizable || desc.minimizable || desc.maximizable);
    EXPECT_TRUE(desc.center && desc.focus && desc.visible && desc.decorations);
    EXPECT_EQ(desc.theme, shell::Theme::dark);
    // Focus is requested as the last step even though the description already asks for it.
    EXPECT_EQ(shell.log.back(), "settings: focus");
}

TEST_F(WindowsTest, AMinimizedSettingsWindowIsRestoredNotBuiltAgain) {
    ASSERT_TRUE(open_settings_window(shell));
    (void)shell.window("settings")->minimize();
    shell.log.clear();
    ASSERT_TRUE(open_settings_window(shell));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"settings: unminimize", "settings: show", "settings: focus"}));
    EXPECT_EQ(shell.created.size(), 2u);
}

// A window kept on top covers one that is not: Settings and the cheatsheet would open
// behind the pinned main window, out of the user's reach.
TEST_F(WindowsTest, SettingsAndTheCheatsheetStandAboveTheMainWindowWhileItIsKeptOnTop) {
    for (bool keep_on_top : {false, true}) {
        SCOPED_TRACE(keep_on_top ? "kept on top" : "not kept on top");
        Settings settings = default_settings("/tmp/sheets");
        settings.keepOnTop = keep_on_top;
        shell.manage(std::make_shared<AppState>("/tmp/config", settings, false));
        ASSERT_TRUE(open_settings_window(shell));
        EXPECT_EQ(shell.created.back().always_on_top, keep_on_top);
        ASSERT_TRUE(open_cheatsheet_window(shell));
        EXPECT_EQ(shell.created.back().always_on_top, keep_on_top);

        // Pinned or unpinned while they are open, they follow the main window.
        shell.log.clear();
        // The setting is flipped while both windows are open: the round that built them with false
        // now expects "on", the other "off".
        settings.keepOnTop = !keep_on_top;
        ASSERT_TRUE(apply_keep_on_top(shell, settings));
        const std::string now = keep_on_top ? "off" : "on";
        // The order is that of `kept_on_top_together`, and the comparison is exact, so a change to
        // that array shows up here.
        EXPECT_EQ(shell.log, (std::vector<std::string>{"main: always_on_top " + now, "settings: always_on_top " + now,
                                                       "cheatsheet: always_on_top " + now}));
        // Both windows are closed so that the second round builds them anew with the other value
        // instead of bringing the old ones forward.
        shell.user_closes("settings");
        shell.user_closes("cheatsheet");
    }
}

TEST_F(WindowsTest, WindowsThatCannotBeBuiltSayWhich) {
    // Both builds fail with the same reason, so the messages can differ just by the window they
    // name.
    shell.failures["create settings"] = "out of windows";
    shell.failures["create cheatsheet"] = "out of windows";
    auto settings = open_settings_window(shell);
    auto cheatsheet = open_cheatsheet_window(shell);
    ASSERT_FALSE(settings);
    ASSERT_FALSE(cheatsheet);
    EXPECT_EQ(settings.error(), "Couldn't open Settings: out of windows");
    EXPECT_EQ(cheatsheet.error(), "Couldn't open the cheatsheet: out of windows");
}

// The four windows, the main one focused, with `hideOnBlur` as given.
class FocusTest : public WindowsTest {
protected:
    FocusTest() {
        settings.hideOnBlur = true;
        state = std::make_shared<AppState>("/tmp/config", settings, false);
        shell.manage(state);
        // A constructor cannot use the ASSERT macros, which return from the function, so failures
        // here are recorded with EXPECT and the setup goes on.
        EXPECT_TRUE(create_quick_panel(shell));
        EXPECT_TRUE(open_settings_window(shell));
        EXPECT_TRUE(open_cheatsheet_window(shell));
        (void)shell.window("settings")->hide();
        (void)shell.window("cheatsheet")->hide();
        // Shown last, after the other windows are hidden, so each test begins with the focus on
        // the main window.
        show_main(shell);
        // With the icon present, hiding takes the window off screen; without it the window would
        // end up minimized and `main_hidden` would stay false.
        with_tray_icon();
        shell.log.clear();
    }

    // Changes the managed state under its lock, which is held until the end of the statement. The
    // fixture's `settings` member served to build the state and is not touched.
    void set_hide_on_blur(bool on) { state->settings.lock()->hideOnBlur = on; }
    // A minimized window still has `visible` set, so it does not count as hidden here.
    bool main_hidden() const { return !main->visible; }

    Settings settings = default_settings("/tmp/sheets");
    std::shared_ptr<AppState> state;
};

TEST_F(FocusTest, TheQuickPanelHidesAsSoonAsItLosesFocus) {
    // The panel hides whether the focus goes to a window of the program or to another application.
    // The tasks are not advanced, so the hiding must happen within the focus event itself.
    for (const char* taker : {"main", "settings", ""}) {
        SCOPED_TRACE(taker);
        show_quick_panel(shell);
        ASSERT_TRUE(shell.window("quick")->is_focused().value());
        shell.focus_moves_to(taker);
        EXPECT_FALSE(shell.window("quick")->is_visible().value());
    }
}

// Alt+F4 on the panel: it is put away, not destroyed, so the quick shortcut still finds it.
TEST_F(FocusTest, ClosingTheQuickPanelHidesItAndTheShortcutBringsItBack) {
    show_quick_panel(shell);
    shell.user_closes("quick");
    auto panel = std::dynamic_pointer_cast<FakeWindow>(shell.window("quick"));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->destroyed);
    EXPECT_FALSE(panel->visible);
    EXPECT_EQ(shell.exit_code, std::nullopt);
    toggle_quick_panel(shell);
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(panel->focused);
}

TEST_F(FocusTest, TheMainWindowHidesOnBlurOnlyAfterTheDelay) {
    shell.focus_moves_to("");
    // After 149 ms the window must still be there; the next millisecond reaches the full 150 and
    // the check runs.
    shell.tasks.advance(hide_on_blur_delay - std::chrono::milliseconds(1));
    EXPECT_FALSE(main_hidden());
    shell.tasks.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(main_hidden());
}

TEST_F(FocusTest, HideOnBlur) {
    struct Case {
        const char* name;
        // Runs between the focus loss and the moment the check is due, so it sets what the check
        // will find.
        std::function<void()> within_the_delay;
        bool hides;
    };
    // The check judges the situation at the end of the delay, not at the focus loss. In the last
    // row the quick panel's focus query fails; that counts as not focused, so the main window
    // hides all the same.
    const Case cases[] = {
        {"focus goes to another application", [] {}, true},
        {"focus goes to the quick panel", [this] { show_quick_panel(shell); }, false},
        {"focus goes to the settings window", [this] { (void)open_settings_window(shell); }, false},
        {"focus goes to the cheatsheet", [this] { (void)open_cheatsheet_window(shell); }, false},
        {"focus comes back to the main window", [this] { shell.focus_moves_to("main"); }, false},
        {"hideOnBlur is turned off meanwhile", [this] { set_hide_on_blur(false); }, false},
        {"the sheets-folder picker is open", [this] { state->folder_dialog_open = true; }, false},
        {"a window's focus cannot be read", [this] { shell.failures["quick: is_focused"] = "gone"; },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back the focus that the coming loss needs, since earlier rows leave the main
        // window hidden or unfocused. The setting, the picker flag and the failures are reset for
        // the same reason.
        show_main(shell);
        set_hide_on_blur(true);
        state->folder_dialog_open = false;
        shell.failures.clear();
        shell.focus_moves_to("");
        c.within_the_delay();
        shell.tasks.advance(hide_on_blur_delay);
        EXPECT_EQ(main_hidden(), c.hides);
        // What took the focus lets go of it again, so the next case starts alike.
        for (const auto& label : {"quick", "settings", "cheatsheet"}) (void)shell.window(label)->hide();
    }
}

TEST_F(FocusTest, HideOnBlurOffStartsNoCheck) {
    set_hide_on_blur(false);
    shell.focus_moves_to("");
    // The setting is already consulted at the focus loss, so no task is queued. The case that
    // turns it off during the delay covers the second look.
    EXPECT_EQ(shell.tasks.pending(), 0u);
    shell.tasks.advance(hide_on_blur_delay);
    EXPECT_FALSE(main_hidden());
}

TEST_F(FocusTest, WithoutATrayIconHideOnBlurLeavesTheMainWindowMinimized) {
    shell.tray_icons.clear();
    shell.focus_moves_to("");
    shell.tasks.advance(hide_on_blur_delay);
    // Without the icon the window must stay reachable from the taskbar, so it remains visible and
    // is minimized.
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->minimized);
}

TEST_F(FocusTest, EachFocusLossChecksOnItsOwn) {
    // Lost, regained at once, lost again 100 ms later: the first check finds the window
    // unfocused too and hides it before the second one is due.
    shell.focus_moves_to("");
    // Regaining the focus does not cancel the check already started.
    shell.focus_moves_to("main");
    shell.tasks.advance(std::chrono::milliseconds(100));
    shell.focus_moves_to("");
    // The clock now stands at 150 ms. The first check, started at 0, is due and finds the window
    // unfocused; the second, started at 100, would be due at 250.
    shell.tasks.advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(main_hidden());
}

}  // namespace
}  // namespace pellan
