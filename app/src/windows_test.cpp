// The main window's reachability, its close, and the cheatsheet window, against the
// shell's recording fake.
#include "app/src/windows.h"

#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"
#include "app/src/state.h"

namespace pellan {
namespace {

using shell::FakeShell;
using shell::FakeWindow;

// Drives the window functions against a fake shell that logs calls as text such as "main: show",
// so a test can compare their order as well as the outcome. The constructor routes window events
// to `handle_window_event`, which `user_closes` relies on, and creates a hidden main window. Tests
// then steer the fake through its tray icons, its failures and the window's own fields before they
// act.
class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() {
        shell.builder.on_window_event = [this](shell::Window& window, shell::WindowEvent& event) {
            handle_window_event(shell, window, event);
        };
        shell::WindowDesc desc;
        desc.label = "main";
        desc.visible = false;
        main = std::dynamic_pointer_cast<FakeWindow>(*shell.create_window(desc));
        // Drops what creating the main window logged, so each test starts from an empty log.
        // `shell.created` is not cleared and still counts that window.
        shell.log.clear();
    }

    // The id is spelled out rather than taken from `tray_icon_id`, so changing the constant alone
    // makes the tray tests fail.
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
    // The last case sets `visible` to true and still expects a minimized window, which shows that
    // the failed query decides and not the value behind it.
    const Case cases[] = {
        {"a visible window stays as it is", true, false, false, {"main: is_visible"}},
        {"hidden without a tray icon: shown minimized", false, false, false,
         {"main: is_visible", "main: show", "main: minimize"}},
        {"hidden with a tray icon: stays hidden", false, true, false, {"main: is_visible"}},
        {"visibility unknown without a tray icon: shown minimized", true, false, true,
         {"main: is_visible", "main: show", "main: minimize"}},
    };
    // The cases share one fixture, so visibility, tray icons, failures and log are all set anew
    // each round; a leftover tray icon would change the next case's branch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->visible = c.visible;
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
    shell.open_windows.clear();
    show_main(shell);
    keep_main_reachable(shell);
    EXPECT_TRUE(shell.log.empty());
}

TEST_F(WindowsTest, ClosingTheMainWindowWithoutATrayIconQuits) {
    main->visible = true;
    shell.user_closes("main");
    EXPECT_EQ(shell.exit_code, 0);
    // Quitting goes through the exit code alone; the prevented close leaves the window in place.
    EXPECT_FALSE(main->destroyed);
}

TEST_F(WindowsTest, ClosingTheMainWindowWithATrayIconHidesIt) {
    main->visible = true;
    with_tray_icon();
    shell.user_closes("main");
    // No value means `exit` was not called, unlike the 0 of a normal quit.
    EXPECT_EQ(shell.exit_code, std::nullopt);
    EXPECT_FALSE(main->destroyed);
    EXPECT_FALSE(main->visible);
}

TEST_F(WindowsTest, OtherWindowsCloseAsUsual) {
    ASSERT_TRUE(open_cheatsheet_window(shell));
    shell.user_closes("cheatsheet");
    // The handler leaves other labels alone, so the close goes through and the lookup no longer
    // finds the window.
    EXPECT_FALSE(shell.window("cheatsheet"));
    EXPECT_EQ(shell.exit_code, std::nullopt);
}

TEST_F(WindowsTest, AnOpenCheatsheetIsBroughtForwardNotBuiltAgain) {
    ASSERT_TRUE(open_cheatsheet_window(shell));
    auto cheatsheet = std::dynamic_pointer_cast<FakeWindow>(shell.window("cheatsheet"));
    cheatsheet->minimize();
    shell.log.clear();
    ASSERT_TRUE(open_cheatsheet_window(shell));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"cheatsheet: unminimize", "cheatsheet: show", "cheatsheet: focus"}));
    // Two windows in all: the fixture's main window and the first cheatsheet. A third would mean
    // the second call built another.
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
        // Without this close the next round would only bring the open cheatsheet forward, and
        // `created.back()` would still show the previous case's theme.
        shell.user_closes("cheatsheet");
    }
}

TEST_F(WindowsTest, ACheatsheetThatCannotBeBuiltSaysWhy) {
    // The fake fails the call logged under this key, and its text must come back behind the fixed
    // prefix.
    shell.failures["create cheatsheet"] = "out of windows";
    auto status = open_cheatsheet_window(shell);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Couldn't open the cheatsheet: out of windows");
}

}  // namespace
}  // namespace pellan
