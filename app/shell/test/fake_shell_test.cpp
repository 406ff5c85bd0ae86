// The fake shell behaves like the real one where the backend relies on it.
#include "app/shell/fake_shell.h"

#include <gtest/gtest.h>

using namespace pellan::shell;
using namespace std::chrono_literals;

// Checks the test doubles that replace the event loop and the desktop: ManualRuntime holds tasks
// and timers until a test advances its clock, and FakeShell keeps windows, events, dialogs and
// hotkeys in memory. Tests set callbacks, failures or held hotkeys first, then act as the user or
// the page and read the records. Nothing here waits on real time, so orders and counts can be
// compared exactly.
TEST(ManualRuntime, RunsNothingUntilAskedAndTimersFollowTheFakeClock) {
    ManualRuntime rt;
    std::vector<std::string> order;
    rt.spawn([&] {
        order.push_back("task");
        rt.spawn([&] { order.push_back("queued by task"); });
    });
    rt.run_on_main([&] { order.push_back("main"); });
    Timer late = rt.after(100ms, [&] { order.push_back("100ms"); });
    Timer cancelled = rt.after(50ms, [&] { order.push_back("cancelled"); });
    Timer tick = rt.every(40ms, [&] { order.push_back("tick"); });
    EXPECT_TRUE(order.empty());
    // Only the task and the main-thread call count as pending; the three timers do not.
    EXPECT_EQ(rt.pending(), 2u);
    cancelled.cancel();
    rt.advance(100ms);
    tick.cancel();
    rt.advance(1s);
    // Main-thread work comes before tasks even though it was queued later. Within the first 100 ms
    // the 40 ms timer fires at 40 and 80; the next tick, at 120, is cancelled before the clock
    // moves again.
    EXPECT_EQ(order, (std::vector<std::string>{"main", "task", "queued by task", "tick", "tick", "100ms"}));
    EXPECT_FALSE(late.active());
}

TEST(FakeShell, RecordsWindowsEventsAndScriptedFailures) {
    FakeShell shell;
    shell.config.windows.push_back({.label = "main", .page = "index.html", .visible = false});
    std::vector<std::string> seen;
    // Only the main window's close request is prevented, so the two closes below take different
    // paths.
    shell.builder.on_window_event = [&](Window& w, WindowEvent& e) {
        seen.push_back(w.label() + (e.kind == WindowEventKind::close_requested ? " close" : " other"));
        if (w.label() == "main" && e.kind == WindowEventKind::close_requested) e.close_prevented = true;
    };
    shell.builder.on_setup = [&](AppHandle& app) -> Status {
        EXPECT_TRUE(app.window("main"));
        return Ok{};
    };
    ASSERT_TRUE(shell.start());

    auto main = shell.window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(*main->is_visible());
    // The key is the window label and the operation, so show on the same window still succeeds.
    shell.failures["main: focus"] = "no focus here";
    EXPECT_TRUE(main->show());
    auto focused = main->focus();
    ASSERT_FALSE(focused);
    EXPECT_EQ(focused.error(), "no focus here");

    shell.user_closes("main");  // prevented: the window stays
    EXPECT_TRUE(shell.window("main"));
    ASSERT_TRUE(shell.create_window({.label = "settings"}));
    shell.user_closes("settings");
    EXPECT_FALSE(shell.window("settings"));
    // A close that goes through gives a second event after the request; the prevented one gives
    // none.
    EXPECT_EQ(seen, (std::vector<std::string>{"main close", "settings close", "settings other"}));

    EXPECT_TRUE(shell.emit_to("main", "append-line", R"({"id":"a","line":"1"})"));
    // A payload that is not valid JSON is refused and leaves no record, hence the single event
    // below.
    EXPECT_FALSE(shell.emit_all("settings-changed", "{broken"));
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].target, "main");
}

TEST(FakeShell, AnUnhandledCallIsRefusedWithTheShellsText) {
    FakeShell shell;
    shell.builder.on_command = [](AppHandle&, Request& r) {
        // Returning false marks the command as not handled, and the shell then answers with its
        // own error. The comparison is exact, so "Evaluate" is not "evaluate".
        if (r.command != "evaluate") return false;
        r.reply->resolve(R"([])");
        return true;
    };
    EXPECT_EQ(*shell.call("main", "evaluate")->value, "[]");
    EXPECT_EQ(*shell.call("main", "Evaluate")->error, "Command Evaluate not found");
}

TEST(FakeShell, DialogsWaitForTheTestsAnswer) {
    FakeShell shell;
    // The starting path tells a callback that has not run from one that ran without a folder: the
    // first leaves "/unset", the second empties the optional.
    std::optional<std::filesystem::path> picked = "/unset";
    shell.pick_folder("settings", "Choose", [&](FolderPick folder) { picked = *folder; });
    EXPECT_EQ(*picked, "/unset");
    shell.answer_folder_picker(std::nullopt);
    EXPECT_FALSE(picked);
    // 9 is no index of the two buttons, so the 1 for "Later" can only come from the callback.
    std::size_t button = 9;
    shell.show_message({.title = "Update", .buttons = {"Restart", "Later"}}, [&](std::size_t b) { button = b; });
    shell.answer_message(1);
    EXPECT_EQ(button, 1u);
}

TEST(FakeShell, HotkeysHeldElsewhereAreRefused) {
    FakeShell shell;
    Hotkey show{Hotkey::control | Hotkey::alt, "space"};
    Hotkey quick{Hotkey::control | Hotkey::alt | Hotkey::shift, "space"};
    EXPECT_NE(show.id(), quick.id());
    // The id depends on which modifiers are set, not on the order they are written in.
    EXPECT_EQ(show.id(), (Hotkey{Hotkey::alt | Hotkey::control, "space"}.id()));
    shell.held[show.id()] = "held by another program";
    EXPECT_EQ(shell.register_hotkey(show).error(), "held by another program");
    EXPECT_TRUE(shell.register_hotkey(quick));
    EXPECT_EQ(shell.hotkeys.size(), 1u);
}
